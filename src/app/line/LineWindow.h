// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The line window: several programmers at one station, one tile each, every tile running on its
// own so that an operator reloads one socket while the others program. The header shows what
// every tile programs (part, operation, file, its SHA-256 and checksum) and how the line does
// (next serial number, pass record, totals, yield, chips per hour). Serial numbers and the pass
// record are the main window's: one allocator for every tile, so no two chips get one number.
// Its parts live in files of their own: LineWindowHeader.cpp, LineWindowImage.cpp (part,
// operation, image, the main window's job), LineWindowPorts.cpp and LineWindowRun.cpp.

#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "app/RecentFiles.h"
#include "app/line/LineSetup.h"
#include "app/line/LineTile.h"
#include "app/line/TileRun.h"
#include "device/Workspace.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace kvqor::production {
class ProductionLine;
}
namespace kvqor::station {
class SessionRunner;
}

namespace kvqor::app {

class Dialogs;
class FileWatch;
class JobActions;
class OperatorMode;
enum class JobLock;
class PortOpener;

inline const QString kLineCaption = QStringLiteral("Line");
inline const QString kNoProgrammerAnswered =
    QStringLiteral("No listed serial port has a programmer that answers");
inline const QString kPortListed = QStringLiteral("%1 is on the line already");
inline const QString kPortsAdded = QStringLiteral("%1 programmers added");
inline const QString kNoPartChosen = QStringLiteral("Choose the part first");
inline const QString kNoFileLoaded = QStringLiteral("Open the firmware file first");
inline const QString kJobNotForLine =
    QStringLiteral("The line runs the Device commands; run this job in the main window");
inline const QString kGangWaits = QStringLiteral("Gang: Start All waits until every tile has ended");

class LineWindow : public QMainWindow {
    Q_OBJECT
public:
    // `production` is the main window's serial numbers and pass record (nullptr: none). Neither
    // `dialogs` nor `ports` nor `production` is owned.
    LineWindow(Dialogs& dialogs, PortOpener& ports, production::ProductionLine* production,
               QWidget* parent = nullptr);
    ~LineWindow() override;

    // Sets the part, the operation and the file of every tile at once (the remembered line, the
    // operator's choice). False, with a box saying why, when the part is unknown or the file cannot be
    // loaded; what could be taken is kept.
    bool UseSetup(const LineSetup& setup);
    LineSetup Setup() const;
    // Runs the main window's jobs: the job open there now and every one opened later sets up the
    // line and puts it in operator mode, which ends when the main window leaves it.
    void FollowJobs(JobActions& jobs);

    // Adds a port by any name the port box takes; false (with a box) for a name it does not take
    // or one already on the line.
    bool AddPort(const QString& port, const QString& label = {});
    // Adds every listed serial port whose programmer answers identification, once all have been
    // asked; the ports on the line already are left out.
    void AddAllClick();
    void RemovePort(int index);
    int TileCount() const { return static_cast<int>(tiles_.size()); }
    LineTile* Tile(int index) { return tiles_.at(static_cast<std::size_t>(index)).tile; }

    // Starts tile `index` for one chip (its Start, its number key); false when it cannot start.
    bool StartTile(int index);
    // Starts every included tile that is idle (not running, not failed and unacknowledged);
    // in gang mode only once every tile has ended. How many started.
    int StartAllClick();
    void StopTile(int index);
    void StopAllClick();
    void AcknowledgeTile(int index);
    bool AnyRunning() const;
    // Whether a tile runs or Add all is asking the ports: a job's set-up waits until neither.
    bool Busy() const { return AnyRunning() || probesLeft_ > 0; }

    // The line as the settings keep it, and from them.
    LineMemory Memory() const;
    void Restore(const LineMemory& line);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct TileSlot {
        LineTile* tile = nullptr;
        QString port;
        TileRun* run = nullptr;  // a child of the window
    };

    // Ends every tile's work and Add all's identifications at once, as a close does.
    void EndEverything();
    void BuildWindow();
    QWidget* BuildHeader();
    // The header's part, operation and file choices.
    void BuildSetupChoices(QWidget* header);
    QWidget* BuildControls();
    void LayOutTiles();
    int MinimumTileWidth() const;
    int IndexOf(const LineTile* tile) const;

    void PartChanged(int index);
    void OperationChanged(int index);
    void FileOpenClick();
    // Loads `path` as the main window's File > Open does; false with the reason shown.
    bool LoadFile(const QString& path);
    void FillRecentMenu();
    void AddPortClick();
    void FillPortBox();
    void ShowHeader();
    void SaveLine();
    // Before a chip gets the buffer: a changed file is offered for loading again, a vanished one
    // is said so. False when nothing may start: it was to be loaded again and could not be.
    bool CheckLoadedFile();
    // Whether the line may start chips at all: a part and, for the operations that send or
    // compare it, a file; production that can go on. Says why not in the status bar.
    bool ReadyToStart();
    // A serial number over bytes the image uses goes there only once the operator said so.
    bool SerialAllowedOverImage();
    // The session of one tile asks the Stop question: asked once for every tile stopping now.
    void StopAsked();
    void EnterPressed();
    void TileEnded();
    void ApplyControls();
    // The job open in the main window now (none: operator mode has ended).
    void UseJob(const std::optional<LineJob>& job);
    bool Locks(JobLock what) const;

    Dialogs& dialogs_;
    PortOpener& ports_;
    production::ProductionLine* production_;
    Workspace workspace_;
    QString filePath_;   // the firmware file on disk; empty for a job's image
    QString imageName_;  // the image's file name, shown; empty: no image
    QString fileSha256_;
    const OperatorMode* mode_ = nullptr;  // the main window's, when the line follows its jobs
    std::optional<LineJob> job_;          // the job open now
    FileWatch* watch_ = nullptr;
    RecentFiles recent_;
    std::vector<TileSlot> tiles_;
    bool restoring_ = false;
    // The Stop question: open now, and the answer given for the tiles stopping now.
    bool questionOpen_ = false;
    std::optional<bool> stopAnswer_;
    // Add all: the probes under way, and the ports they found.
    std::vector<std::unique_ptr<station::SessionRunner>> probes_;
    int probesLeft_ = 0;
    QStringList probeFound_;
    QElapsedTimer running_;      // since the first chip of this window
    QString productionError_;    // production cannot go on: no chip starts
    QString overCodeConfirmed_;  // the image and field the operator let the number go over

    QLabel* LineJobPanel = nullptr;
    QComboBox* LinePart = nullptr;
    QComboBox* LineOperation = nullptr;
    QLabel* LineFile = nullptr;
    QPushButton* LineOpen = nullptr;
    QToolButton* LineRecent = nullptr;
    QMenu* recentMenu_ = nullptr;
    QLabel* LineSha256 = nullptr;
    QLabel* LineChecksum = nullptr;
    QLabel* LineSerial = nullptr;
    QLabel* LineRecord = nullptr;
    QLabel* LineTotals = nullptr;
    QLabel* LineYield = nullptr;
    QLabel* LineRate = nullptr;
    QComboBox* LinePort = nullptr;
    QPushButton* LineAdd = nullptr;
    QPushButton* LineAddAll = nullptr;
    QPushButton* StartAll = nullptr;
    QPushButton* StopAll = nullptr;
    QCheckBox* GangMode = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* grid_ = nullptr;
    QGridLayout* gridLayout_ = nullptr;
    int columns_ = 0;
};

// How many columns a grid of `tiles` tiles has, so that 24 fit a 1280x1024 screen.
int LineColumns(int tiles);

}  // namespace kvqor::app
