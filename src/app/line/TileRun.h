// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One tile's programmer at work: its session on a runner of its own (a thread of its own), one
// chip per Start. A Start identifies the programmer when it is not known yet, then runs the
// line's operation with Run pressed at once, and Exit once the pass has ended. What the session
// shows goes to the tile; its passes go to the line's serial numbers and pass record through a
// PassTracker of its own. Nothing here waits on the line: a tile that fails, whose programmer
// vanishes or stops answering holds up no other.

#include <QObject>
#include <QString>
#include <array>
#include <memory>
#include <optional>

#include "app/line/LineTile.h"
#include "device/Workspace.h"
#include "ops/Display.h"
#include "ops/PassHooks.h"
#include "production/ProductionLine.h"

namespace kvqor::station {
class SessionRunner;
}

namespace kvqor::app {

// The image, part and operation a chip gets, with the line's production data.
struct ChipJob {
    const Workspace& workspace;
    Operation operation;
    QString file;  // the firmware file, for the pass record
    QString fileSha256;
    production::ProductionLine* production = nullptr;  // nullptr: no serial numbers, no record
    QString slotLabel;
};

class TileRun : public QObject, private PassHooks {
    Q_OBJECT
public:
    TileRun(LineTile& tile, const QString& port, QObject* parent = nullptr);
    ~TileRun() override;

    // Starts one chip; false when the tile runs already.
    bool Start(const ChipJob& job);
    // Stop during the pass (the session asks the Stop question), Exit before it; an
    // identification under way ends at once, with its closing CAN, and no chip is programmed.
    void Stop();
    // The window closes: whatever runs ends at once as a confirmed stop, without asking.
    void End();
    void AnswerStop(bool yes);
    bool Running() const { return phase_ != Phase::Idle; }
    // Whether this tile's Stop question waits for its answer.
    bool Asking() const { return asking_; }

    int Passes() const { return passes_; }
    int Failures() const { return failures_; }
    // Why production cannot go on (a number not taken, a row not written); empty while it can.
    QString ProductionError() const;

signals:
    // The chip is done, whatever the outcome; the tile shows it.
    void Ended();
    // The session asks the Stop question.
    void StopAsked();

private:
    enum class Phase { Idle, Identifying, Operation };

    bool PassStarting(Operation op, Workspace& workspace) override;
    void ImageSending(std::uint32_t first, std::uint32_t count) override;
    void PassFinished(PassResult result, const PassFailure& failed) override;

    void Connect();
    void Identified(bool found, const QString& code);
    void ExchangeOver();
    void RunStateChanged(RunState state);
    void LineChanged(int line, const QString& text);
    void BeginOperation();
    void CutIdentificationShort();
    void Finish(TileState state);

    LineTile& tile_;
    QString port_;
    std::unique_ptr<station::SessionRunner> runner_;
    Phase phase_ = Phase::Idle;
    bool found_ = false;  // the programmer answered its identification on the open line
    QString code_;
    std::optional<Workspace> workspace_;  // for the chip under way
    Operation operation_ = Operation::Auto;
    QString file_;
    QString fileSha256_;
    QString slotLabel_;
    production::ProductionLine* production_ = nullptr;
    std::unique_ptr<production::PassTracker> tracker_;
    bool runPressed_ = false;
    bool passOver_ = false;
    bool asking_ = false;
    bool lineLost_ = false;
    bool stopped_ = false;  // stopped while the programmer was being identified
    QString openError_;
    std::optional<TileState> outcome_;
    std::array<QString, kResultLines> lines_;
    int passes_ = 0;
    int failures_ = 0;
};

}  // namespace kvqor::app
