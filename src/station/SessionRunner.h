// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One programmer for a window: a Session (with its workspace, run flags and line) hosted on a
// thread of its own, so that the window never runs an exchange, never blocks and never turns its
// event loop from inside one.
//
// The contract:
// - Every call is made from the thread that made the runner (the GUI thread) and returns at once:
//   it posts a task to the session's thread. Tasks run in the order they were posted; a press
//   (Run, Stop, an answer) posted during an exchange runs inside that exchange's next wait and
//   wakes it.
// - Everything the session shows comes back as the signals below, emitted on the session's thread
//   and delivered queued to the runner's thread, in the order the session made them. A receiver
//   never reads the session: what it needs travels with the signal (the workspace as a copy).
//   On a thread of its own, the result lines and gauge of a pass are sent on paced (the newest
//   of each, at most five times a second, and always before any other signal).
//   Connect them with a receiver on the runner's thread (a functor without one would run on the
//   session's thread). What the session said just before the runner was destroyed may still
//   reach a receiver that outlives it.
// - An exchange (opening and identifying, Connect, a Device operation, a fuse exchange) runs one
//   at a time. Busy(true) comes before it and Busy(false) after it; an exchange asked for while
//   another runs is dropped (the window has its controls off then).
// - The Stop question and the message boxes: the session thread emits StopQuestion or
//   MessageShown and waits in its own event loop (posted tasks still run there) until the answer
//   is posted with AnswerStop, or the box closed with MessageClosed. The Stop question holds the
//   transfer while it is open. After EndAll the question counts as answered Yes and a box as
//   closed.
// - Pass hooks run on the runner's thread while the session waits for them, so they may show
//   boxes and read widgets. The workspace the hook is given may be read and changed there.
// - EndAll (for a close) ends whatever runs as a confirmed stop would, without asking; the
//   closing CAN still goes out. It is final: the runner takes no more exchanges. The destructor
//   does the same, then waits for the session thread, which closes the line there.
//
// Two ways to host it: on its own QThread with the real-time event host (the desktop, the
// benchmarks, real-thread tests), or inline on the caller's thread with a host the caller gives
// (the window tests on the virtual clock): then every call runs to its end before it returns and
// the signals are delivered directly, in the same order.

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "device/Workspace.h"
#include "link/Host.h"
#include "link/Result.h"
#include "link/Wire.h"
#include "ops/Display.h"
#include "ops/Operation.h"
#include "ops/PassHooks.h"

class QThread;

namespace kvqor {
class Session;
}

namespace kvqor::station {

class SessionRunner : public QObject {
    Q_OBJECT
public:
    // Opens a port entry; runs on the session's thread (the line's Qt objects belong there).
    using Opener = std::function<Result<std::unique_ptr<Wire>>(const std::string& entry)>;
    // Work on the session on its thread (a fuse exchange): gets the session, runs as one exchange.
    using Exchange = std::function<void(Session&)>;

    // On a thread of its own with the real-time host.
    explicit SessionRunner(Opener opener, QObject* parent = nullptr);
    // Inline on the caller's thread; `host` gives the clock and the waits (its Confirm, Message and
    // ShowStatus are not used: those come as signals here too). `host` must outlive the runner.
    SessionRunner(Host& host, Opener opener, QObject* parent = nullptr);
    // Ends everything as EndAll does and waits for the session's thread.
    ~SessionRunner() override;
    SessionRunner(const SessionRunner&) = delete;
    SessionRunner& operator=(const SessionRunner&) = delete;

    bool Inline() const { return thread_ == nullptr; }

    // --- the port and the programmer
    // Opens `entry` (unless it is the port already open and still open) and identifies there.
    void OpenPort(const QString& entry);
    // Connect: identifies again on the open port, opens the port again after its line was lost,
    // or the "Comport Not Found" box when none was opened.
    void Connect();
    // Lets go of the line (closed on the session's thread).
    void ClosePort();

    // --- the run cycle
    void RunOperation(Operation op);
    void PressRun();
    // The Stop/Exit button: Exit between passes, Stop during one.
    void PressStop();
    // A Stop without the button (File > Exit): a transfer waiting asks its stop question.
    void RequestStop();
    // Ends the operation after the pass that runs (production without its record).
    void RequestExit();
    void ResetCounters();
    // Production data for every pass from now on (not owned; nullptr for none). Called on the
    // runner's thread, see above.
    void SetPassHooks(PassHooks* hooks);
    // The file loaded or the part chosen: replaces the session's workspace when no pass and no
    // exchange runs (between passes it may: the next pass takes it). Dropped otherwise.
    void SetWorkspace(const Workspace& workspace);
    // Runs `exchange` on the session's thread as one exchange (Busy around it).
    void RunExchange(Exchange exchange);
    // Runs `task` on the session's thread, inside a running exchange too (a press that the
    // exchange's next wait takes, as Cancle in the fuse window).
    void RunOnSession(Exchange task);
    // From the session's thread, inside an exchange: runs `call` on the runner's thread while the
    // session waits for it (a view that only the runner's thread may touch). False when it was
    // dropped because everything ends. Inline, it simply calls.
    bool CallOnOwner(const std::function<void()>& call);

    // --- the answers
    void AnswerStop(bool yes);
    void MessageClosed();

    // --- closing
    // Ends whatever runs as a confirmed stop, at once and without asking; final.
    void EndAll();

signals:
    void RunStateChanged(kvqor::RunState state, const QString& title);
    void LineChanged(int line, const QString& text);
    void GaugeShown(int max);
    void ProgressChanged(int value);
    void GaugeHidden();
    void CountersChanged(int passTotal, int failTotal);
    // After a passing read: the workspace as the session has it now.
    void WorkspaceChanged(std::shared_ptr<const kvqor::Workspace> workspace);
    void PassEnded(bool passed);
    void StatusText(const QString& text);
    // An identification ended: whether the programmer answered, its code ("" when not).
    void Identified(bool found, const QString& code);
    // `entry` could not be opened; `reason` is the system's.
    void OpenFailed(const QString& entry, const QString& reason);
    // The open line went away during an exchange: the programmer counts as not found, and the
    // line is let go of (OpenPort with the same entry, or Connect, opens it again).
    void LineLost();
    void Busy(bool busy);
    void StopQuestion(const QString& text);
    void MessageShown(kvqor::MessageKind kind, const QString& text);

private:
    class Core;
    class RunnerHost;
    friend class Core;
    friend class RunnerHost;

    // Runs `task` on the session's thread with the session's side of the runner.
    void Post(std::function<void(Core&)> task);

    std::atomic<bool> ending_{false};
    std::unique_ptr<Core> inlineCore_;  // the inline form's session side
    QThread* thread_ = nullptr;         // the threaded form's thread
    QObject* context_ = nullptr;        // lives on the session's thread: posted tasks run there
    Core* core_ = nullptr;              // made and deleted on the session's thread
};

}  // namespace kvqor::station
