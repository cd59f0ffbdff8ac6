// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window's Production menu: "Serial Number..." puts a serial number into every program,
// verify and auto pass, "Serial Number File..." keeps the next number in a file between runs (and
// between programs sharing it), "Pass Record..." records every pass in an SQLite database. The serial
// number and the record's state show in the status bar. "Pass Record Viewer..." shows the rows with
// charts, "Central Record..." takes the line's server: with a pass record as well, the record's rows
// go to the server on a thread of their own, and the status bar counts those still waiting. The
// specified menus stay as they are.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/CentralRecordDialog.h"
#include "app/Dialogs.h"
#include "app/PassRecordViewer.h"
#include "app/SerialDialog.h"
#include "app/line/LineWindow.h"
#include "ops/PassHooks.h"
#include "production/ProductionLine.h"
#include "production/ProductionSettings.h"

class QLabel;
class QTimer;
class QMenu;
class QAction;

namespace kvqor::app {

class PortOpener;
class TQORForm;

inline const QString kSerialOverCodeQuestion = QStringLiteral("\nPut the serial number there all the same?");

class ProductionMenu : public QObject, private PassHooks {
    Q_OBJECT
public:
    // Adds the menu to `window`'s menu bar and its fields to the status bar. `portName` gives the
    // port the session talks over now; `ports` lists the system's ports for the line window. The
    // pass hooks run on the window's thread while the session waits for them
    // (station::SessionRunner).
    ProductionMenu(TQORForm& window, Dialogs& dialogs, PortOpener& ports, std::function<QString()> portName);
    ~ProductionMenu() override;

    // The questions the two entries ask; the desktop's own boxes unless a test answers them.
    // Empty: cancelled.
    std::function<std::optional<QString>(const QString& current)> askSerial;
    std::function<QString()> askDatabase;
    std::function<QString()> askStateFile;
    std::function<QString()> askRecordToView;

    void SerialNumberClick();
    void SerialNumberFileClick();
    void PassRecordClick();
    // Opens the viewer on the pass record in use, or on a file it asks for when there is none.
    void PassRecordViewerClick();
    // Opens the viewer on the line's central record, once one is set.
    void CentralRecordViewerClick();
    void CentralRecordClick();
    const CentralSettings& Central() const { return central_; }
    // Sends the pass record's rows to the server while both are set; nullptr otherwise.
    production::CentralUploader* Uploader() const { return line_.uploader.get(); }
    // The window closes: the uploader stops (what waits goes with the next start or a sync).
    void StopUploader();
    // The viewer last opened, while it is open.
    PassRecordViewer* Viewer() const { return viewer_; }
    // A hex file was loaded from `path`: its hash goes into every row from now on.
    void FileLoaded(const QString& path);
    // The serial number field in use and the next number; empty without serial numbers.
    std::optional<production::SerialInUse> SerialInUse() const;
    // An image that comes from no file on disk (a job's) was loaded: `name` and `sha256` go into
    // every row from now on.
    void ImageLoaded(const std::string& name, const std::string& sha256);
    // With the other menus: usable only while no operation runs. Locked settings keep the
    // viewers open.
    void SetEnabled(bool enabled, bool settingsLocked = false);

    // The menu's settings, as a job keeps them.
    production::ProductionSettings Settings() const;
    // Takes every setting from a job (what it leaves empty is switched off); false, with a box
    // saying why, when one cannot be used, and then nothing changed.
    bool TakeSettings(const production::ProductionSettings& settings);
    // The job every row names from now on (its file and SHA-256); empty: none.
    void SetJob(const std::string& file, const std::string& sha256);
    // Opens the line window (once; again it comes to the front), which shares this menu's
    // serial numbers and pass record.
    LineWindow* LineClick();
    LineWindow* Line() const { return lineWindow_; }

private:
    bool PassStarting(Operation op, Workspace& workspace) override;
    void ImageSending(std::uint32_t first, std::uint32_t count) override;
    void PassFinished(PassResult result, const PassFailure& failure) override;
    void ShowStatus();
    void ShowCentral();
    // Starts, restarts or stops the uploader to match the pass record and the central settings.
    void FollowCentral();
    void ShowViewer(PassRecordViewer* viewer);
    // Takes the serial number field `text` (empty: none) with the next number kept in statePath_;
    // false, with a box saying why, when it cannot be used.
    bool UseSerial(const QString& text);
    // Whether the number may go into `field` of the loaded image: over blank bytes, or over bytes
    // the image uses once the user said so.
    bool FieldAllowedOverImage(const production::SerialField& field);
    // Whether the serial number field `text` can be used: it fits the part (a box says why not)
    // and may lie where it does (FieldAllowedOverImage).
    bool SerialAllowed(const std::string& text);
    // The numbers of the field `text` from the state file in use, past every number taken since
    // the window started; nullptr, with a box saying why, when they cannot be used.
    std::unique_ptr<production::SerialNumbers> NumbersFor(const std::string& text);
    // The part and the image the numbers go into.
    production::LineTarget Target() const;
    // Why the settings cannot be used, in a box.
    void Refuse(const std::string& why);
    // What the serial number dialog shows its preview over.
    SerialDialogContext SerialContext();

    TQORForm& window_;
    Dialogs& dialogs_;
    std::function<QString()> portName_;
    production::ProductionLine line_;
    std::unique_ptr<production::PassTracker> tracker_;
    QString serialText_;
    QString refusedSerialText_;  // the last choice refused, offered again as typed
    QString statePath_;          // the file that keeps the next number; empty: kept in memory
    CentralSettings central_;
    // The connection string and file the uploader was started with.
    std::string uploadingTo_;
    std::string uploadingFrom_;
    QPointer<PassRecordViewer> viewer_;
    PortOpener& ports_;
    QPointer<LineWindow> lineWindow_;
    // The image as the last file loaded it, before any pass wrote a number into the buffer.
    std::optional<HexImage> loadedImage_;
    bool overCodeConfirmed_ = false;  // for the loaded image and the field in use
    // The highest number taken since the window started: no later choice may go back to it.
    std::optional<std::uint64_t> highestTaken_;

    QMenu* Production1 = nullptr;
    QAction* SerialNumber1 = nullptr;
    QAction* SerialNumberFile1 = nullptr;
    QAction* PassRecord1 = nullptr;
    QAction* PassRecordViewer1 = nullptr;
    QAction* CentralRecord1 = nullptr;
    QAction* CentralRecordViewer1 = nullptr;
    QAction* Line1 = nullptr;
    QLabel* SerialNumber = nullptr;
    QLabel* PassRecord = nullptr;
    QLabel* CentralRecord = nullptr;
    QTimer* centralRefresh_ = nullptr;
};

}  // namespace kvqor::app
