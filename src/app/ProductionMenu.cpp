// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ProductionMenu.h"

#include <QFileDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>

#include "app/PassRecordViewer.h"
#include "app/QORForm.h"
#include "app/SerialDialog.h"
#include "app/line/LineWindow.h"
#include "production/CentralConnection.h"
#include "production/Sha256.h"

namespace kvqor::app {

namespace {

// A message of the core as a box's sentence: "Cannot open the pass record ...".
QString Sentence(const std::string& message) {
    // An empty message stays empty; otherwise only the first character is raised, so "cannot open
    // x.db" becomes "Cannot open x.db" and the rest is left as the core wrote it.
    QString text = ToQString(message);
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

}  // namespace

ProductionMenu::ProductionMenu(TQORForm& window, Dialogs& dialogs, PortOpener& ports,
                               std::function<QString()> portName)
    : QObject(&window), window_(window), dialogs_(dialogs), portName_(std::move(portName)), ports_(ports) {
    // The defaults are set before anything else, and a test may replace any of the four
    // afterwards. Here a cancelled dialog gives nullopt, which SerialNumberClick takes as "no
    // change".
    askSerial = [this](const QString& current) -> std::optional<QString> {
        SerialDialog dialog(current, SerialContext(), &window_);
        dialogs_.ShowModal(dialog);
        return dialog.result() == QDialog::Accepted ? std::optional<QString>(dialog.Text()) : std::nullopt;
    };
    // The dialog opens on the file in use. An existing state file must be picked without an
    // overwrite question, since it is chosen to be reused for the number it keeps.
    askStateFile = [this] {
        return QFileDialog::getSaveFileName(&window_, QStringLiteral("Serial Number File"), statePath_,
                                            QStringLiteral("Serial number state (*.txt);;All files (*)"),
                                            nullptr, QFileDialog::DontConfirmOverwrite);
    };
    askRecordToView = [this] {
        return QFileDialog::getOpenFileName(&window_, QStringLiteral("Pass Record Viewer"), QString(),
                                            QStringLiteral("Pass record (*.db);;All files (*)"));
    };
    // As with the state file, naming an existing pass record asks no overwrite question;
    // OpenPassRecord then opens whatever path comes back.
    askDatabase = [this] {
        return QFileDialog::getSaveFileName(&window_, QStringLiteral("Pass Record"), QString(),
                                            QStringLiteral("Pass record (*.db);;All files (*)"), nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    };

    Production1 = window.menuBar()->addMenu(QStringLiteral("Production"));
    Production1->setObjectName(QStringLiteral("Production1"));
    Production1->menuAction()->setStatusTip(QStringLiteral("Serial numbers and the pass record"));
    SerialNumber1 =
        Production1->addAction(QStringLiteral("Serial Number..."), this, &ProductionMenu::SerialNumberClick);
    SerialNumber1->setObjectName(QStringLiteral("SerialNumber1"));
    SerialNumber1->setStatusTip(QStringLiteral("Put a serial number into every chip"));
    SerialNumberFile1 = Production1->addAction(QStringLiteral("Serial Number File..."), this,
                                               &ProductionMenu::SerialNumberFileClick);
    SerialNumberFile1->setObjectName(QStringLiteral("SerialNumberFile1"));
    SerialNumberFile1->setStatusTip(QStringLiteral("Keep the next serial number in a file between runs"));
    PassRecord1 =
        Production1->addAction(QStringLiteral("Pass Record..."), this, &ProductionMenu::PassRecordClick);
    PassRecord1->setObjectName(QStringLiteral("PassRecord1"));
    PassRecord1->setStatusTip(QStringLiteral("Record every pass in a database"));
    PassRecordViewer1 = Production1->addAction(QStringLiteral("Pass Record Viewer..."), this,
                                               &ProductionMenu::PassRecordViewerClick);
    PassRecordViewer1->setObjectName(QStringLiteral("PassRecordViewer1"));
    PassRecordViewer1->setStatusTip(QStringLiteral("Show the recorded passes, per hour and by failure"));
    CentralRecord1 = Production1->addAction(QStringLiteral("Central Record..."), this,
                                            &ProductionMenu::CentralRecordClick);
    CentralRecord1->setObjectName(QStringLiteral("CentralRecord1"));
    CentralRecord1->setStatusTip(QStringLiteral("Send the record to the line's server"));
    CentralRecordViewer1 = Production1->addAction(QStringLiteral("Central Record Viewer..."), this,
                                                  &ProductionMenu::CentralRecordViewerClick);
    CentralRecordViewer1->setObjectName(QStringLiteral("CentralRecordViewer1"));
    CentralRecordViewer1->setStatusTip(QStringLiteral("Show the passes of every station of the line"));
    // The viewer has nothing to show until a connection string is set; CentralRecordClick,
    // TakeSettings and SetEnabled enable it later.
    CentralRecordViewer1->setEnabled(false);
    Production1->addSeparator();
    Line1 = Production1->addAction(QStringLiteral("Line..."), this, &ProductionMenu::LineClick);
    Line1->setObjectName(QStringLiteral("Line1"));
    Line1->setStatusTip(QStringLiteral("Run several programmers side by side"));

    // The labels belong to the window and sit in the status bar in the order serial number, pass
    // record, central record. ShowStatus and ShowCentral fill them, and an empty text hides the
    // state.
    SerialNumber = new QLabel(&window);
    SerialNumber->setObjectName(QStringLiteral("SerialNumber"));
    PassRecord = new QLabel(&window);
    PassRecord->setObjectName(QStringLiteral("PassRecord"));
    window.statusBar()->addPermanentWidget(SerialNumber);
    window.statusBar()->addPermanentWidget(PassRecord);
    CentralRecord = new QLabel(&window);
    CentralRecord->setObjectName(QStringLiteral("CentralRecord"));
    window.statusBar()->addPermanentWidget(CentralRecord);
    // Rows go to the server between passes too: the count follows them while the uploader runs.
    centralRefresh_ = new QTimer(this);
    // ShowCentral runs once a second, but only while FollowCentral keeps the timer running, which
    // happens only while an uploader exists.
    centralRefresh_->setInterval(1000);
    connect(centralRefresh_, &QTimer::timeout, this, &ProductionMenu::ShowCentral);

    // Empty names leave the station and operator to NameStation's defaults. central_ copies the
    // result so the Central Record dialog shows the names in use.
    production::NameStation(line_.info, {}, {});
    central_.station = line_.info.station;
    central_.operatorName = line_.info.operatorName;
    line_.info.version = KVQOR_VERSION;
    // At this point there is neither a serial field nor a database, so ShowStatus creates no
    // tracker, registers no hooks and leaves the labels empty.
    ShowStatus();
}

ProductionMenu::~ProductionMenu() {
    // The line's tiles report to line_: they end before it goes.
    delete lineWindow_;
    // The runner keeps a pointer to this object as its hooks, so it is cleared before the members
    // the hooks use go away.
    window_.Runner().SetPassHooks(nullptr);
    // The uploader is stopped here, while the rest of line_ and the child timer still exist.
    line_.uploader.reset();
}

std::optional<production::SerialInUse> ProductionMenu::SerialInUse() const {
    if (!line_.serial)
        return std::nullopt;
    // Peek shows the next number without taking it, so asking does not use up a number.
    return production::SerialInUse{line_.serial->Field(), line_.serial->Peek()};
}

// The menu title follows `enabled` alone. The four entries that change settings also need the
// settings unlocked, and the central viewer needs a connection string. For example, with
// enabled=true and settingsLocked=true, those four are greyed out while the two viewers and Line
// stay usable.
void ProductionMenu::SetEnabled(bool enabled, bool settingsLocked) {
    Production1->menuAction()->setEnabled(enabled);
    for (QAction* setting : {SerialNumber1, SerialNumberFile1, PassRecord1, CentralRecord1})
        setting->setEnabled(enabled && !settingsLocked);
    CentralRecordViewer1->setEnabled(enabled && !central_.conninfo.empty());
}

SerialDialogContext ProductionMenu::SerialContext() {
    const Workspace& ws = window_.GetWorkspace();
    // With no device selected the end address is 0. The preview lambda reads the same state file
    // and taken numbers as NumbersFor, so it shows the number a pass would use next, or the
    // field's first number when the numbers cannot be opened.
    return {ws.Buffer.HexBuffer, ws.DeviceSelected() ? ws.DeviceEnd() : std::uint16_t{0},
            [this](const production::SerialField& field) {
                const auto numbers = production::NumbersFrom(field, statePath_.toStdString(), highestTaken_);
                return numbers->Open() ? numbers->Peek() : numbers->Field().first;
            }};
}

production::LineTarget ProductionMenu::Target() const {
    const Workspace& ws = window_.GetWorkspace();
    // The pointer is into loadedImage_, so it is only valid until the next ImageLoaded replaces
    // the image.
    return {ws.DeviceEnd(), ws.CurName(), loadedImage_ ? &*loadedImage_ : nullptr};
}

void ProductionMenu::Refuse(const std::string& why) {
    dialogs_.Message(MessageKind::Error, ToQString(why));
}

bool ProductionMenu::SerialAllowed(const std::string& text) {
    // The field must parse for the part before the over-image question is asked. A malformed field
    // therefore never reaches a confirm box.
    const auto field = production::SerialFieldFor(text, Target());
    if (!field) {
        Refuse(field.Failure().message);
        return false;
    }
    return FieldAllowedOverImage(*field);
}

std::unique_ptr<production::SerialNumbers> ProductionMenu::NumbersFor(const std::string& text) {
    if (!SerialAllowed(text))
        return nullptr;
    production::ProductionSettings settings;
    settings.serial = text;
    settings.serialState = statePath_.toStdString();
    // serialOverCode is set to true because the check has already been done, and any question
    // asked, by SerialAllowed; it must not be checked again here.
    settings.serialOverCode = true;  // allowed above
    production::SetUpOptions options;
    // Numbers already handed out since start-up are skipped. For example, if 42 was taken, a
    // freshly opened field will not offer 42 again.
    options.takenUpTo = highestTaken_;
    auto numbers = production::SetUpSerial(settings, Target(), options);
    if (!numbers) {
        Refuse(numbers.Failure().message);
        return nullptr;
    }
    return std::move(*numbers);
}

LineWindow* ProductionMenu::LineClick() {
    // The window is created once and shares line_. Because the pointer is a QPointer, a window
    // destroyed elsewhere is simply made again on the next click.
    if (!lineWindow_)
        lineWindow_ = new LineWindow(dialogs_, ports_, &line_, &window_);
    lineWindow_->show();
    lineWindow_->raise();
    lineWindow_->activateWindow();
    return lineWindow_;
}

void ProductionMenu::SerialNumberClick() {
    // A choice refused last time comes back as it was typed, to be mended.
    const QString offered = refusedSerialText_.isEmpty() ? serialText_ : refusedSerialText_;
    // With no asker set (as in some tests), this counts as cancelled.
    const std::optional<QString> text = askSerial ? askSerial(offered) : std::nullopt;
    if (!text)
        return;
    // Surrounding blanks are ignored, and text that is only blanks switches serial numbers off. A
    // refused text is kept so the next dialog offers it again.
    if (UseSerial(text->trimmed()))
        refusedSerialText_.clear();
    else
        refusedSerialText_ = text->trimmed();
}

void ProductionMenu::SerialNumberFileClick() {
    const QString path = askStateFile ? askStateFile() : QString();
    if (path.isEmpty())
        return;
    const QString before = statePath_;
    // statePath_ changes first because NumbersFor reads it. If the field in use cannot be opened
    // from the new file, the previous path comes back. Without a field the path is only stored
    // until one is chosen.
    statePath_ = path;
    // The number now comes from the file (FIRST only while the file does not exist yet).
    if (!serialText_.isEmpty() && !UseSerial(serialText_))
        statePath_ = before;
    ShowStatus();
}

bool ProductionMenu::UseSerial(const QString& text) {
    if (text.isEmpty()) {
        line_.serial.reset();
        serialText_.clear();
    } else {
        // The over-code answer belongs to one field, so different text asks again. The same text
        // keeps the earlier yes.
        if (text != serialText_)
            overCodeConfirmed_ = false;  // a new field gets its own question
        auto numbers = NumbersFor(text.toStdString());
        if (!numbers)
            return false;
        line_.serial = std::move(numbers);
        serialText_ = text;
    }
    // PassFinished uses tracker_ without a check, so the hooks are never left set while the
    // tracker is gone. ShowStatus then builds a new tracker over the new line_ and registers the
    // hooks again, both in one step.
    tracker_.reset();  // a new choice starts afresh
    window_.Runner().SetPassHooks(nullptr);
    ShowStatus();
    return true;
}

void ProductionMenu::PassRecordClick() {
    const QString path = askDatabase ? askDatabase() : QString();
    if (path.isEmpty())
        return;
    auto db = production::OpenPassRecord(path.toStdString());
    // If the file cannot be opened, the pass record in use stays as it was.
    if (!db) {
        dialogs_.Message(MessageKind::Error, Sentence(db.Failure().message));
        return;
    }
    line_.database = std::move(*db);
    tracker_.reset();  // a new choice starts afresh
    window_.Runner().SetPassHooks(nullptr);
    // The uploader sends rows from this file, so it has to be restarted for the new database.
    FollowCentral();
    ShowStatus();
}

void ProductionMenu::PassRecordViewerClick() {
    // The record in use wins; the file dialog appears only when there is none.
    QString path = line_.database ? ToQString(line_.database->Path()) : QString();
    if (path.isEmpty() && askRecordToView)
        path = askRecordToView();
    if (!path.isEmpty())
        ShowViewer(LocalPassRecordViewer(path, &window_));
}

void ProductionMenu::CentralRecordViewerClick() {
    if (!central_.conninfo.empty())
        ShowViewer(CentralPassRecordViewer(central_.conninfo, &window_));
}

void ProductionMenu::ShowViewer(PassRecordViewer* viewer) {
    // Only one viewer is open at a time. Closing the old one deletes it (WA_DeleteOnClose), and
    // the QPointer then drops to null.
    if (viewer_)
        viewer_->close();
    viewer_ = viewer;
    viewer_->setAttribute(Qt::WA_DeleteOnClose);
    viewer_->show();
}

void ProductionMenu::CentralRecordClick() {
    CentralRecordDialog dialog(central_, &window_);
    dialogs_.ShowModal(dialog);
    // On cancel, the central settings and the uploader stay as they were.
    if (dialog.result() != QDialog::Accepted)
        return;
    central_ = dialog.Settings();
    CentralRecordViewer1->setEnabled(!central_.conninfo.empty());
    // As on the command line: a name left empty is the host's or the user's.
    production::NameStation(line_.info, central_.station, central_.operatorName);
    FollowCentral();
}

void ProductionMenu::FollowCentral() {
    const std::string db = line_.database ? line_.database->Path() : std::string();
    // A connection string only counts with a pass record to send. For example, with conninfo set
    // and no database, conninfo becomes empty, and any uploader is stopped and not restarted.
    const std::string conninfo = db.empty() ? std::string() : central_.conninfo;
    // If the same server and file are already uploading, it returns early so that a click changing
    // nothing does not interrupt the running upload.
    if (line_.uploader && conninfo == uploadingTo_ && db == uploadingFrom_)
        return;
    // The one running stops first; a connect or query under way, even to a hung server, is cut
    // short, so this never holds the window for long.
    line_.uploader.reset();
    uploadingTo_.clear();
    uploadingFrom_.clear();
    if (!conninfo.empty()) {
        auto uploader = production::StartUploader(conninfo, db);
        // If the start fails, a box says so, the uploader stays off and central_ keeps the
        // settings; a later FollowCentral tries again.
        if (!uploader) {
            dialogs_.Message(MessageKind::Error,
                             QStringLiteral("Cannot send the pass record %1 to the central record: %2")
                                 .arg(ToQString(db), ToQString(uploader.Failure().message)));
        } else {
            line_.uploader = std::move(*uploader);
            uploadingTo_ = conninfo;
            uploadingFrom_ = db;
        }
    }
    if (line_.uploader)
        centralRefresh_->start();
    else
        centralRefresh_->stop();
    ShowCentral();
}

// Unlike FollowCentral, this stops the upload even while a server and record are set. central_ is
// kept, so the next FollowCentral starts it again.
void ProductionMenu::StopUploader() {
    line_.uploader.reset();
    uploadingTo_.clear();
    uploadingFrom_.clear();
    centralRefresh_->stop();
    ShowCentral();
}

void ProductionMenu::ShowCentral() {
    const auto waiting = line_.CentralWaiting();
    // With no count, the label and its tip are emptied, which hides the central state.
    if (!waiting) {
        CentralRecord->clear();
        CentralRecord->setToolTip(QString());
        return;
    }
    CentralRecord->setText(*waiting == production::CentralUploader::kNotCounted
                               ? QStringLiteral("Central record : waiting not counted")
                               : QStringLiteral("Central record : %1 waiting").arg(*waiting));
    // The server as the settings name it, its password masked, and why it was last out of reach.
    const auto masked = production::MaskedConnInfo(uploadingTo_);
    // If the connection string cannot be masked, the tip holds only the last error, if there is
    // one.
    QString tip = masked ? ToQString(*masked) : QString();
    if (const std::string error = line_.uploader->LastError(); !error.empty())
        tip += QStringLiteral("\n") + ToQString(error);
    CentralRecord->setToolTip(tip);
}

bool ProductionMenu::FieldAllowedOverImage(const production::SerialField& field) {
    // With no image loaded there is nothing the number could overwrite, and an earlier yes is not
    // asked again.
    if (!loadedImage_ || overCodeConfirmed_)
        return true;
    const auto blank = production::FieldOverBlank(field, *loadedImage_);
    if (blank)
        return true;
    // The answer is stored, so a yes holds until ImageLoaded or a new field text resets it. A no
    // is stored as false, so the question comes back on the next try.
    overCodeConfirmed_ = dialogs_.Confirm(ToQString(blank.Failure().message) + kSerialOverCodeQuestion);
    return overCodeConfirmed_;
}

void ProductionMenu::FileLoaded(const QString& path) {
    // A file that cannot be read leaves the digest out of the record.
    auto digest = production::Sha256OfFile(path.toStdString());
    // If the file cannot be read, the digest is empty, and the status bar then shows "no file" in
    // place of a hash.
    ImageLoaded(path.toStdString(), digest ? *digest : std::string());
}

void ProductionMenu::ImageLoaded(const std::string& name, const std::string& sha256) {
    // The buffer is copied as it stands right after loading. Passes later write numbers into the
    // live buffer, and those must not count as the image's own bytes.
    loadedImage_ = window_.GetWorkspace().Buffer.HexBuffer;
    overCodeConfirmed_ = false;
    line_.info.file = name;
    line_.info.fileSha256 = sha256;
    ShowStatus();
}

production::ProductionSettings ProductionMenu::Settings() const {
    production::ProductionSettings settings;
    settings.serial = serialText_.toStdString();
    settings.serialState = statePath_.toStdString();
    // Without a serial field, the answer is saved as false.
    settings.serialOverCode = !serialText_.isEmpty() && overCodeConfirmed_;
    settings.database = line_.database ? line_.database->Path() : std::string();
    settings.central = central_.conninfo;
    settings.station = central_.station;
    settings.operatorName = central_.operatorName;
    return settings;
}

bool ProductionMenu::TakeSettings(const production::ProductionSettings& settings) {
    // The job's maker already answered whether the number may lie over the image.
    const bool confirmed = std::exchange(overCodeConfirmed_, settings.serialOverCode);
    if (!settings.serial.empty() && !SerialAllowed(settings.serial)) {
        overCodeConfirmed_ = confirmed;
        return false;
    }
    production::ProductionSettings wanted = settings;
    wanted.serialOverCode = true;  // allowed above
    // The window starts its uploader on its own (FollowCentral): a server out of reach is told,
    // and the settings are kept.
    wanted.central.clear();
    production::SetUpOptions options;
    options.takenUpTo = highestTaken_;
    // SetUpLine builds serial numbers, database and names in one step. If it fails, none of line_
    // has been touched yet.
    auto line = production::SetUpLine(wanted, Target(), options);
    if (!line) {
        overCodeConfirmed_ = confirmed;
        dialogs_.Message(MessageKind::Error, Sentence(line.Failure().message));
        return false;
    }
    // Only these four parts come from the new line. file, job, version and checksum in line_.info
    // stay as they were. An empty serial or database in the job switches that part off.
    line_.serial = std::move((*line)->serial);
    line_.database = std::move((*line)->database);
    line_.info.station = (*line)->info.station;
    line_.info.operatorName = (*line)->info.operatorName;
    serialText_ = ToQString(settings.serial);
    statePath_ = ToQString(settings.serialState);
    // central_ keeps the job's server even though it was cleared from `wanted`; FollowCentral
    // starts the upload from it just below.
    central_ = {settings.central, settings.station, settings.operatorName};
    CentralRecordViewer1->setEnabled(!central_.conninfo.empty());
    tracker_.reset();
    window_.Runner().SetPassHooks(nullptr);
    FollowCentral();
    ShowStatus();
    return true;
}

void ProductionMenu::SetJob(const std::string& file, const std::string& sha256) {
    // Only the info written with later rows changes; the status bar shows no job, so it is not
    // refreshed.
    line_.info.job = file;
    line_.info.jobSha256 = sha256;
}

bool ProductionMenu::PassStarting(Operation op, Workspace& workspace) {
    // Without serial numbers or a pass record there is no tracker, and the pass runs untouched.
    if (!tracker_)
        return true;
    // Port, programmer, part and operation are filled again before each pass, since any of them
    // may change between passes. The checksum is taken before the tracker writes a serial number.
    production::PortInfo& port = tracker_->Port();
    port.port = portName_().toStdString();
    port.programmer = window_.QorCode();
    port.part = workspace.CurName();
    port.operation = std::string(InfoOf(op).name);
    line_.info.checksum = workspace.Buffer_Sum();
    // Only operations that use the image can put the number over code, so only they get the
    // over-image check. Returning false stops the pass.
    if (line_.serial && InfoOf(op).UsesImage() && !FieldAllowedOverImage(line_.serial->Field()))
        return false;
    if (!tracker_->PassStarting(op, workspace)) {
        dialogs_.Message(MessageKind::Error, ToQString(tracker_->Error()));
        return false;
    }
    if (const auto taken = tracker_->LastSerial())
        highestTaken_ = std::max(highestTaken_.value_or(0), *taken);
    ShowStatus();
    return true;
}

void ProductionMenu::ImageSending(std::uint32_t first, std::uint32_t count) {
    if (tracker_)
        tracker_->ImageSending(first, count);
}

void ProductionMenu::PassFinished(PassResult result, const PassFailure& failure) {
    // tracker_ is not checked because the hooks are registered only while a tracker exists.
    tracker_->PassFinished(result, failure);
    ShowStatus();
    // The tracker's error is read after the pass is recorded, so a failure to record this pass
    // also stops the run.
    if (!tracker_->Error().empty()) {
        // Production without its record does not go on to the next chip.
        window_.Runner().RequestExit();
        dialogs_.Message(MessageKind::Error, ToQString(tracker_->Error() + "; the run stops here"));
    }
}

void ProductionMenu::ShowStatus() {
    // The tracker and the hooks follow whether anything is recorded or numbered. The tracker
    // starts with an empty PortInfo, which PassStarting fills before each pass.
    const bool active = line_.serial || line_.database;
    if (active && !tracker_) {
        tracker_ = std::make_unique<production::PassTracker>(line_, production::PortInfo{});
        window_.Runner().SetPassHooks(this);
    } else if (!active && tracker_) {
        window_.Runner().SetPassHooks(nullptr);
        tracker_.reset();
    }
    QString serial;
    if (line_.serial) {
        // Once a pass has taken a number the label shows it; before that it shows the next one,
        // marked "next".
        const auto last = tracker_ ? tracker_->LastSerial() : std::nullopt;
        serial = last ? QStringLiteral("Serial : %1").arg(*last)
                      : QStringLiteral("Serial : %1 next").arg(line_.serial->Peek());
    }
    SerialNumber->setText(serial);
    QString record;
    if (line_.database) {
        // Only the first 12 characters of the digest are shown.
        const QString hash = line_.info.fileSha256.empty()
                                 ? QStringLiteral("no file")
                                 : QStringLiteral("SHA-256 %1")
                                       .arg(QString::fromStdString(line_.info.fileSha256.substr(0, 12)));
        const Result<std::int64_t> count = line_.database->Count();
        // If counting fails, the label gives the reason in place of a number, and the rest still
        // shows.
        record = count ? QStringLiteral("%1  Recorded : %2").arg(hash).arg(*count)
                       : QStringLiteral("%1  Recorded : not counted (%2)")
                             .arg(hash, ToQString(count.Failure().message));
    }
    PassRecord->setText(record);
    ShowCentral();
}

}  // namespace kvqor::app
