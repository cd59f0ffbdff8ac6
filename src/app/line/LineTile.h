// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One programmer of the line window: its slot label (the operator's name for the socket, which
// they can change), the programmer's code, its state in colour and words, the step's progress,
// the last chip's serial number, the last failure, its counters and a log of its recent passes.
// The tile only shows and tells; the line window decides what a click does.

#include <QElapsedTimer>
#include <QFrame>
#include <QString>
#include <cstdint>
#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QHBoxLayout;
class QToolButton;

namespace kvqor::app {

enum class TileState { Idle, Running, Pass, Fail, Stopped, NoProgrammer, LineLost };

// The state's words; `step` is the running step's name ("Program").
QString TileStateText(TileState state, const QString& step = {});
// The state's colour: grey idle, blue running, green pass, red fail, amber stopped, dark without
// a programmer or its line.
QColor TileStateColour(TileState state);

// "75%"; "-" before the first chip.
QString YieldText(int passes, int failures);

class LineTile : public QFrame {
    Q_OBJECT
public:
    // Recent result lines kept in the tile's log.
    static constexpr int kLogLines = 50;
    // How often a moving step's bar is repainted at most: two dozen of them move at once.
    static constexpr int kGaugeMs = 500;

    LineTile(const QString& port, const QString& slotLabel, int number, QWidget* parent = nullptr);

    const QString& Port() const { return port_; }
    QString SlotLabel() const;
    void SetSlotLabel(const QString& label);
    // The number key that starts the tile (1 to 9), shown on its Start; 0 for none.
    void SetNumber(int number);

    void SetCode(const QString& code);
    void SetState(TileState state, const QString& step = {});
    TileState State() const { return state_; }
    void ShowProgress(int max);
    void SetProgress(int value);
    void HideProgress();
    void SetSerial(std::optional<std::uint64_t> serial);
    void SetFailure(const QString& step, const QString& report);
    void SetCounts(int passes, int failures);
    void AddLogLine(const QString& line);

    bool Included() const;
    void SetIncluded(bool included);
    // While the tile runs its button stops it; otherwise it starts it.
    void SetRunning(bool running);
    // Whether the port may be taken off the line (not while it runs, nor while a job fixes it).
    void SetRemovable(bool removable);

signals:
    void StartClicked();
    void StopClicked();
    void AcknowledgeClicked();
    void RemoveClicked();
    void SlotLabelEdited(const QString& label);
    void IncludedChanged(bool included);

private:
    // The slot's name with the include box and the remove button; the state with its OK.
    QHBoxLayout* BuildNameRow(const QString& slotLabel);
    QHBoxLayout* BuildStateRow();

    QString port_;
    TileState state_ = TileState::Idle;
    bool running_ = false;
    bool removable_ = true;
    QElapsedTimer gaugeSet_;  // since the bar was last set

    QLineEdit* SlotName = nullptr;
    QLabel* ProgrammerCode = nullptr;
    QCheckBox* Include = nullptr;
    QToolButton* Remove = nullptr;
    QLabel* TileState_ = nullptr;
    QPushButton* Acknowledge = nullptr;
    QProgressBar* StepProgress = nullptr;
    QLabel* LastSerial = nullptr;
    QLabel* Counts = nullptr;
    QLabel* LastFailure = nullptr;
    QListWidget* TileLog = nullptr;
    QPushButton* Start = nullptr;
};

}  // namespace kvqor::app
