// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/line/TileRun.h"

#include <QTime>

#include "app/Dialogs.h"
#include "ops/Session.h"
#include "station/SessionRunner.h"
#include "wire/OpenPort.h"

namespace kvqor::app {

namespace {

// Shown on the tile and in its log when an identification ends with no open error and no session
// message recorded.
const QString kNoAnswer = QStringLiteral("The programmer did not answer its identification");

// Upper-cases only the first character of an operation or step name, so "program" becomes
// "Program". An empty word comes back empty.
QString Capitalised(const std::string& word) {
    QString text = QString::fromStdString(word);
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

}  // namespace

// The runner opens its port through kvqor::OpenPort. Once this object is set as the runner's pass
// hooks, the session calls PassStarting, ImageSending and PassFinished below.
TileRun::TileRun(LineTile& tile, const QString& port, QObject* parent)
    : QObject(parent),
      tile_(tile),
      port_(port),
      runner_(std::make_unique<station::SessionRunner>(
          [](const std::string& entry) { return kvqor::OpenPort(entry); })) {
    Connect();
    runner_->SetPassHooks(this);
}

TileRun::~TileRun() {
    // The session ends its pass as a confirmed stop would (the closing CAN goes out) before the
    // hooks and the tracker it reports to go.
    runner_.reset();
}

void TileRun::Connect() {
    using station::SessionRunner;
    SessionRunner* r = runner_.get();
    connect(r, &SessionRunner::Identified, this, &TileRun::Identified);
    // The reason is prefixed with this tile's port so the Identify failure in ExchangeOver names
    // it. The signal's first argument is not used.
    connect(r, &SessionRunner::OpenFailed, this, [this](const QString&, const QString& reason) {
        openError_ = port_ + QStringLiteral(": ") + reason;
    });
    // A lost line forgets the programmer, so the next Start identifies it again instead of going
    // straight to the operation.
    connect(r, &SessionRunner::LineLost, this, [this] {
        lineLost_ = true;
        found_ = false;
    });
    // The end of each exchange is what moves the tile on: ExchangeOver decides from phase_ what
    // follows.
    connect(r, &SessionRunner::Busy, this, [this](bool busy) {
        if (!busy)
            ExchangeOver();
    });
    connect(r, &SessionRunner::RunStateChanged, this,
            [this](RunState state, const QString&) { RunStateChanged(state); });
    connect(r, &SessionRunner::LineChanged, this, &TileRun::LineChanged);
    // A passed chip re-arms Run for the next one: Exit instead, one chip per Start.
    connect(r, &SessionRunner::PassEnded, this, [this](bool passed) {
        if (passed && phase_ == Phase::Operation)
            runner_->PressStop();
    });
    connect(r, &SessionRunner::GaugeShown, this, [this](int max) { tile_.ShowProgress(max); });
    connect(r, &SessionRunner::ProgressChanged, this, [this](int value) { tile_.SetProgress(value); });
    // asking_ is set before StopAsked goes out, so Asking() is already true for its handlers and
    // AnswerStop will forward their answer.
    connect(r, &SessionRunner::StopQuestion, this, [this] {
        asking_ = true;
        emit StopAsked();
    });
    // A box of one programmer must not hold up the line: its text goes to the tile's log, and
    // the box counts as closed at once.
    connect(r, &SessionRunner::MessageShown, this, [this](MessageKind, const QString& text) {
        tile_.AddLogLine(text);
        // While a chip has no outcome yet, the message becomes the reason shown if the exchange
        // ends without a pass result. After PassFinished it only reaches the log.
        if (phase_ != Phase::Idle && !outcome_)
            openError_ = text;
        runner_->MessageClosed();
    });
}

// The job's workspace is copied into workspace_, so the chip keeps its image whatever the caller
// does later. All per-chip state is reset here, while passes_ and failures_ carry on as the tile's
// totals.
bool TileRun::Start(const ChipJob& job) {
    if (Running())
        return false;
    workspace_ = job.workspace;
    operation_ = job.operation;
    file_ = job.file;
    fileSha256_ = job.fileSha256;
    slotLabel_ = job.slotLabel;
    production_ = job.production;
    outcome_.reset();
    lines_ = {};
    runPressed_ = passOver_ = lineLost_ = stopped_ = false;
    // A stop that reached the session only after the identification it was meant for had ended
    // must not cut this chip's exchanges short.
    runner_->RunOnSession([](Session& session) { session.Flags().ForceServed(); });
    openError_.clear();
    tracker_.reset();
    // A tracker exists only when the line hands out serial numbers or keeps a record. Without one,
    // PassStarting lets every pass through.
    if (production_ != nullptr && (production_->serial || production_->database)) {
        // The row names the slot as the operator knows it, and the port behind it.
        const QString portText =
            slotLabel_ == port_ ? port_ : QStringLiteral("%1 (%2)").arg(slotLabel_, port_);
        tracker_ = std::make_unique<production::PassTracker>(
            *production_, production::PortInfo{portText.toStdString(),
                                               {},
                                               code_.toStdString(),
                                               workspace_->CurName(),
                                               std::string(InfoOf(operation_).name)});
        tracker_->UseFile(file_.toStdString());
        tracker_->UseImage({fileSha256_.toStdString(), workspace_->Buffer_Sum()});
    }
    tile_.SetRunning(true);
    tile_.HideProgress();
    // A programmer identified on an earlier chip is used at once. Otherwise the port is opened and
    // the operation waits for Identified and the end of that exchange.
    if (found_) {
        BeginOperation();
    } else {
        phase_ = Phase::Identifying;
        tile_.SetState(TileState::Running, QStringLiteral("Identify"));
        runner_->OpenPort(port_);
    }
    return true;
}

// In Idle there is nothing to stop, and the call does nothing.
void TileRun::Stop() {
    if (phase_ == Phase::Operation)
        runner_->PressStop();
    else if (phase_ == Phase::Identifying)
        CutIdentificationShort();
}

// The session is aborted first, and then a pending Stop question is answered yes. AnswerStop
// ignores this when no question is pending.
void TileRun::End() {
    if (phase_ == Phase::Identifying) {
        CutIdentificationShort();
    } else if (phase_ == Phase::Operation) {
        runner_->RunOnSession([](Session& session) { session.AbortForClose(); });
        AnswerStop(true);
    }
}

void TileRun::CutIdentificationShort() {
    // An identification asks no Stop question: its wait ends now as a confirmed stop would, and
    // it sends its closing CAN. Without this a Stop waited for the programmer's answer (or its
    // time-out) and then programmed the chip all the same.
    stopped_ = true;
    runner_->RunOnSession([](Session& session) { session.Flags().Force(); });
}

// Without a pending question the answer is dropped, so a second answer, or one after Finish, never
// reaches the runner.
void TileRun::AnswerStop(bool yes) {
    if (!asking_)
        return;
    asking_ = false;
    runner_->AnswerStop(yes);
}

QString TileRun::ProductionError() const {
    return tracker_ ? QString::fromStdString(tracker_->Error()) : QString();
}

// The code is cleared when nothing answered, so neither the tile nor a later pass record shows a
// stale programmer.
void TileRun::Identified(bool found, const QString& code) {
    found_ = found;
    code_ = found ? code : QString();
    tile_.SetCode(code_);
}

void TileRun::ExchangeOver() {
    switch (phase_) {
        case Phase::Idle:
            return;
        case Phase::Identifying:
            // A stop during identification wins even over a programmer that did answer, so no chip
            // is programmed.
            if (stopped_) {
                Finish(TileState::Stopped);
                return;
            }
            if (found_) {
                BeginOperation();
                return;
            }
            // The failure names openError_ when one was recorded, otherwise kNoAnswer. A lost line
            // ends as LineLost rather than NoProgrammer.
            tile_.SetFailure(QStringLiteral("Identify"), openError_.isEmpty() ? kNoAnswer : openError_);
            tile_.AddLogLine(QTime::currentTime().toString(QStringLiteral("HH:mm:ss ")) +
                             (openError_.isEmpty() ? kNoAnswer : openError_));
            Finish(lineLost_ ? TileState::LineLost : TileState::NoProgrammer);
            return;
        case Phase::Operation:
            // The operation is over: the pass ended, or it never began (production refused it).
            if (lineLost_) {
                Finish(TileState::LineLost);
            } else if (outcome_) {
                Finish(*outcome_);
            } else {
                // Here PassStarting was refused, or a session message ended the operation early.
                // openError_ holds the reason.
                if (!openError_.isEmpty())
                    tile_.SetFailure(QString(), openError_);
                Finish(TileState::Stopped);
            }
            return;
    }
}

void TileRun::BeginOperation() {
    // The phase is set first because RunStateChanged, LineChanged and PassEnded only act in
    // Operation.
    phase_ = Phase::Operation;
    tile_.SetState(TileState::Running, Capitalised(std::string(InfoOf(operation_).name)));
    runner_->SetWorkspace(*workspace_);
    runner_->RunOperation(operation_);
}

void TileRun::RunStateChanged(RunState state) {
    // runPressed_ limits Run to one press per chip. When a passed chip re-arms Run, the PassEnded
    // handler presses Stop instead of starting another pass.
    if (phase_ == Phase::Operation && state == RunState::WaitingForRun && !runPressed_) {
        runPressed_ = true;
        runner_->PressRun();
    }
}

void TileRun::LineChanged(int line, const QString& text) {
    if (line < 1 || line > kResultLines)
        return;
    lines_[static_cast<std::size_t>(line - 1)] = text;
    // Each non-empty line names the current step on the tile until the pass is over. Later lines
    // are still stored for the log.
    if (phase_ == Phase::Operation && !passOver_ && !text.isEmpty()) {
        const std::string name(InfoOf(operation_).name);
        tile_.SetState(TileState::Running, Capitalised(production::StepName(operation_, name, line)));
    }
}

bool TileRun::PassStarting(Operation op, Workspace& workspace) {
    if (!tracker_)
        return true;
    // The tracker was built in Start, possibly before identification gave code_, so the programmer
    // is set here for each pass.
    tracker_->Port().programmer = code_.toStdString();
    if (tracker_->PassStarting(op, workspace))
        return true;
    // The refusal reason is kept for ExchangeOver, which then ends the chip Stopped with that
    // failure shown.
    openError_ = ProductionError();
    return false;
}

void TileRun::ImageSending(std::uint32_t first, std::uint32_t count) {
    if (tracker_)
        tracker_->ImageSending(first, count);
}

// passOver_ freezes the tile's step text. outcome_ is always set here, so ExchangeOver finishes
// with it unless the line was lost.
void TileRun::PassFinished(PassResult result, const PassFailure& failed) {
    passOver_ = true;
    if (tracker_) {
        tracker_->PassFinished(result, failed);
        tile_.SetSerial(tracker_->LastSerial());
    }
    const QString failure = QString::fromStdString(failed.report);
    switch (result) {
        case PassResult::Pass:
            outcome_ = TileState::Pass;
            ++passes_;
            break;
        case PassResult::Fail:
            outcome_ = TileState::Fail;
            ++failures_;
            tile_.SetFailure(Capitalised(production::StepName(
                                 operation_, std::string(InfoOf(operation_).name), failed.line)),
                             failure);
            break;
        case PassResult::Stop:
            outcome_ = TileState::Stopped;
            break;
    }
    tile_.SetCounts(passes_, failures_);
    QString head = QTime::currentTime().toString(QStringLiteral("HH:mm:ss ")) + TileStateText(*outcome_);
    // A serial number is logged only when the tracker reports it spent on this pass.
    if (tracker_ && tracker_->LastSerial() && tracker_->LastSerialSpent())
        head += QStringLiteral(" S/N %1").arg(*tracker_->LastSerial());
    tile_.AddLogLine(head);
    for (const QString& line : lines_) {
        if (!line.isEmpty())
            tile_.AddLogLine(QStringLiteral("  ") + line.trimmed());
    }
    if (!ProductionError().isEmpty())
        tile_.AddLogLine(ProductionError());
}

// phase_ is Idle before Ended is emitted, so a handler of Ended can call Start for the next chip.
void TileRun::Finish(TileState state) {
    phase_ = Phase::Idle;
    asking_ = false;
    tile_.HideProgress();
    tile_.SetRunning(false);
    tile_.SetState(state);
    emit Ended();
}

}  // namespace kvqor::app
