// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/SessionRunner.h"

#include <QThread>
#include <QTimer>
#include <array>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "link/PortName.h"
#include "ops/Session.h"
#include "wire/QtEventHost.h"
#include "wire/ThreadEnd.h"

namespace kvqor::station {

namespace {

// During a pass on a thread of its own, the result lines and the gauge change with every
// character; each change sent on would wake the window's thread for it. They are sent on at most
// this often (the newest of each), and at once before anything else the session shows.
constexpr Millis kPassShowMs = 200;

QString ToQ(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The real-time waits of the session's thread; the questions and boxes go through the runner.
class ThreadWaits final : public QtEventHost {
public:
    bool Confirm(std::string_view) override { return true; }
    void Message(MessageKind, std::string_view) override {}
    void ShowStatus(std::string_view) override {}
};

}  // namespace

// The session's Host: time and waits from `inner`, the questions, boxes and status line as the
// runner's signals, each waited for in the session thread's own event loop.
class SessionRunner::RunnerHost final : public Host {
public:
    RunnerHost(SessionRunner& runner, Host& inner) : runner_(runner), inner_(inner) {}

    Millis Now() override { return inner_.Now(); }
    void PumpEvents(Millis wakeAt) override { inner_.PumpEvents(wakeAt); }
    void Pause(Millis ms) override { inner_.Pause(ms); }
    bool Confirm(std::string_view text) override {
        answer_.reset();
        emit runner_.StopQuestion(ToQ(text));
        while (!answer_ && !runner_.ending_)
            inner_.PumpEvents(kForever);
        // A close under the question ends the transfer as Yes would.
        return answer_.value_or(true);
    }
    void Message(MessageKind kind, std::string_view text) override {
        const unsigned shown = ++boxesShown_;
        emit runner_.MessageShown(kind, ToQ(text));
        while (boxesClosed_ < shown && !runner_.ending_)
            inner_.PumpEvents(kForever);
    }
    void ShowStatus(std::string_view text) override { emit runner_.StatusText(ToQ(text)); }

    void Answer(bool yes) { answer_ = yes; }
    void BoxClosed() { ++boxesClosed_; }

private:
    SessionRunner& runner_;
    Host& inner_;
    std::optional<bool> answer_;
    unsigned boxesShown_ = 0;
    unsigned boxesClosed_ = 0;
};

// The session's side of the runner, made and used on the session's thread only.
class SessionRunner::Core final : public Display, public PassHooks {
public:
    // `pace`: the pass's lines and gauge are sent on at most every kPassShowMs (a runner on a
    // thread of its own); otherwise each change at once.
    Core(SessionRunner& runner, Host& inner, Opener opener, bool pace)
        : runner_(runner), host_(runner, inner), opener_(std::move(opener)) {
        if (pace) {
            showTimer_ = std::make_unique<QTimer>();
            showTimer_->setSingleShot(true);
            QObject::connect(showTimer_.get(), &QTimer::timeout, [this] { ShowHeld(); });
        }
    }
    ~Core() override { session_.AttachWire(nullptr, {}); }

    Session& GetSession() { return session_; }
    RunnerHost& GetHost() { return host_; }
    bool Finished() const { return finished_; }
    void Finish() { finished_ = true; }

    // Runs `work` as the one exchange of the moment; dropped while another runs or after EndAll.
    template <class Work>
    void Exchange(bool operation, Work work) {
        if (depth_ > 0 || runner_.ending_)
            return;
        ++depth_;
        operation_ = operation;
        emit runner_.Busy(true);
        work();
        ShowHeld();
        // A line that opened and then went away (one that failed to open left none).
        if (wire_ != nullptr && !session_.GetLink().IsOpen()) {
            // The programmer went with its line: no code, no Device command believing in it. The
            // entry is kept, so that Connect or the same entry opens it again.
            session_.PortOpenFailed();
            wire_.reset();
            emit runner_.LineLost();
        }
        operation_ = false;
        --depth_;
        emit runner_.Busy(false);
    }

    void OpenAndIdentify(const std::string& entry) {
        Exchange(false, [&] {
            if (entry != openEntry_ || !wire_ || !wire_->IsOpen()) {
                session_.AttachWire(nullptr, {});
                wire_.reset();
                openEntry_.clear();
                Result<std::unique_ptr<Wire>> opened = opener_(entry);
                if (!opened) {
                    session_.PortOpenFailed();
                    emit runner_.OpenFailed(ToQ(entry), ToQ(opened.Failure().message));
                    return;
                }
                wire_ = std::move(*opened);
                openEntry_ = entry;
            }
            session_.AttachWire(wire_.get(), PortLabel(entry));
            session_.ReadVersion();
            emit runner_.Identified(session_.HardwareFound(), ToQ(session_.QorCode()));
        });
    }

    void Connect() {
        if (!wire_ && !openEntry_.empty()) {
            OpenAndIdentify(std::string(openEntry_));  // the line was lost: the named port again
            return;
        }
        Exchange(false, [&] {
            session_.CheckQORClick();
            emit runner_.Identified(session_.HardwareFound(), ToQ(session_.QorCode()));
        });
    }

    void ClosePort() {
        if (depth_ > 0)
            return;
        session_.AttachWire(nullptr, {});
        wire_.reset();
        openEntry_.clear();
    }

    void SetWorkspace(const Workspace& workspace) {
        // Between passes the run cycle does not touch the workspace; during a pass, an
        // identification or a hook it may.
        const bool free =
            depth_ == 0 || (operation_ && session_.State() == RunState::WaitingForRun && !inHook_);
        if (free)
            session_.GetWorkspace() = workspace;
    }

    void SetPassHooks(PassHooks* hooks) {
        hooks_ = hooks;
        sent_.clear();
        session_.SetPassHooks(hooks != nullptr ? this : nullptr);
    }

    // --- Display
    void ApplyRunState(RunState state, std::string_view title) override {
        ShowHeld();
        emit runner_.RunStateChanged(state, ToQ(title));
    }
    void SetLine(int line, std::string_view text) override {
        if (Holding()) {
            heldLines_[static_cast<std::size_t>(line - 1)] = std::string(text);
            ShowWhenDue();
            return;
        }
        ShowHeld();
        emit runner_.LineChanged(line, ToQ(text));
    }
    void ShowGauge(std::uint16_t max) override {
        ShowHeld();
        emit runner_.GaugeShown(max);
    }
    void SetProgress(std::uint16_t value) override {
        if (Holding()) {
            heldProgress_ = value;
            ShowWhenDue();
            return;
        }
        ShowHeld();
        emit runner_.ProgressChanged(value);
    }
    void HideGauge() override {
        ShowHeld();
        emit runner_.GaugeHidden();
    }
    void ShowCounters(std::uint8_t passTotal, std::uint8_t failTotal) override {
        ShowHeld();
        emit runner_.CountersChanged(passTotal, failTotal);
    }
    void WorkspaceChanged() override {
        ShowHeld();
        emit runner_.WorkspaceChanged(std::make_shared<const Workspace>(session_.GetWorkspace()));
    }
    void PassEnded(bool passed) override {
        ShowHeld();
        emit runner_.PassEnded(passed);
    }

    // --- PassHooks: on the runner's thread, the session waiting
    bool PassStarting(Operation op, Workspace& workspace) override {
        bool go = false;
        OnOwner([&, sent = TakeSent()] {
            TellSent(sent);
            go = hooks_->PassStarting(op, workspace);
        });
        return go;
    }
    // The hooks only note which bytes went out: they hear of them with their next call, in order
    // and before it, rather than once per block, which would wake the runner's thread for each.
    void ImageSending(std::uint32_t first, std::uint32_t count) override {
        if (!sent_.empty() && sent_.back().first + sent_.back().second == first)
            sent_.back().second += count;
        else
            sent_.emplace_back(first, count);
    }
    void PassFinished(PassResult result, const PassFailure& failure) override {
        OnOwner([&, sent = TakeSent()] {
            TellSent(sent);
            hooks_->PassFinished(result, failure);
        });
    }

private:
    bool Holding() const { return showTimer_ != nullptr && session_.State() == RunState::Pass; }
    void ShowWhenDue() {
        if (host_.Now() - shownAt_ >= kPassShowMs) {
            ShowHeld();
        } else if (!showTimer_->isActive()) {
            showTimer_->start(static_cast<int>(kPassShowMs));
        }
    }
    // Sends on the lines and gauge value held back, in their order of lines then gauge.
    void ShowHeld() {
        if (showTimer_ == nullptr)
            return;
        showTimer_->stop();
        for (std::size_t i = 0; i < heldLines_.size(); ++i) {
            if (heldLines_[i]) {
                emit runner_.LineChanged(static_cast<int>(i) + 1, ToQ(*heldLines_[i]));
                heldLines_[i].reset();
            }
        }
        if (heldProgress_) {
            emit runner_.ProgressChanged(*heldProgress_);
            heldProgress_.reset();
        }
        shownAt_ = host_.Now();
    }

    using Sent = std::vector<std::pair<std::uint32_t, std::uint32_t>>;  // first, count
    Sent TakeSent() { return std::exchange(sent_, {}); }
    void TellSent(const Sent& sent) {
        for (const auto& [first, count] : sent)
            hooks_->ImageSending(first, count);
    }

    template <class Call>
    void OnOwner(Call call) {
        inHook_ = true;
        runner_.CallOnOwner(call);
        inHook_ = false;
    }

    SessionRunner& runner_;
    RunnerHost host_;
    Opener opener_;
    std::unique_ptr<Wire> wire_;  // outlives the session, which talks over it
    Session session_{host_, *this};
    std::string openEntry_;
    PassHooks* hooks_ = nullptr;
    int depth_ = 0;
    bool operation_ = false;
    bool inHook_ = false;
    bool finished_ = false;
    std::unique_ptr<QTimer> showTimer_;  // pacing: sends on what is held when due
    std::array<std::optional<std::string>, kResultLines> heldLines_;
    std::optional<std::uint16_t> heldProgress_;
    Millis shownAt_ = 0;
    Sent sent_;  // image ranges sent that the hooks have not heard of yet, contiguous ones merged
};

SessionRunner::SessionRunner(Opener opener, QObject* parent) : QObject(parent) {
    context_ = new QObject;
    thread_ = QThread::create([this, opener = std::move(opener)]() mutable {
        // The host's timer and the line's notifiers belong to this thread: made here.
        ThreadWaits waits;
        Core core(*this, waits, std::move(opener), true);
        core_ = &core;
        while (!core.Finished())
            waits.PumpEvents(kForever);
        core_ = nullptr;
        delete context_;
    });
    thread_->setObjectName(QStringLiteral("session"));
    context_->moveToThread(thread_);
    thread_->start();
}

SessionRunner::SessionRunner(Host& host, Opener opener, QObject* parent)
    : QObject(parent), inlineCore_(std::make_unique<Core>(*this, host, std::move(opener), false)) {
    core_ = inlineCore_.get();
}

SessionRunner::~SessionRunner() {
    EndAll();
    if (thread_ != nullptr) {
        // Nothing is shown any more; what the session still says on its way out is dropped.
        disconnect(this, nullptr, nullptr, nullptr);
        Post([](Core& core) { core.Finish(); });
        thread_->wait();
        delete thread_;
    }
}

void SessionRunner::Post(std::function<void(Core&)> task) {
    if (thread_ == nullptr) {
        task(*core_);
        return;
    }
    QMetaObject::invokeMethod(
        context_, [this, task = std::move(task)] { task(*core_); }, Qt::QueuedConnection);
}

bool SessionRunner::CallOnOwner(const std::function<void()>& call) {
    if (thread_ == nullptr) {
        call();
        return true;
    }
    // The owner may run the call only while the session still waits for it: after EndAll an
    // unstarted call is dropped, a started one is waited for.
    struct State {
        std::mutex lock;
        enum { Waiting, Running, Done, Dropped } step = Waiting;
    };
    auto state = std::make_shared<State>();
    QMetaObject::invokeMethod(
        this,
        [this, state, &call] {
            {
                const std::lock_guard<std::mutex> hold(state->lock);
                if (state->step == State::Dropped)
                    return;
                state->step = State::Running;
            }
            call();
            {
                const std::lock_guard<std::mutex> hold(state->lock);
                state->step = State::Done;
            }
            Post([](Core&) {});  // wakes the session's wait
        },
        Qt::QueuedConnection);
    for (;;) {
        {
            const std::lock_guard<std::mutex> hold(state->lock);
            if (state->step == State::Done) {
                // What the call posted (an exit asked for by a hook) is taken before the session
                // goes on.
                core_->GetHost().PumpEvents(0);
                return true;
            }
            if (state->step == State::Waiting && ending_) {
                state->step = State::Dropped;
                return false;
            }
        }
        core_->GetHost().PumpEvents(kForever);
    }
}

void SessionRunner::OpenPort(const QString& entry) {
    Post([entry = entry.toStdString()](Core& core) { core.OpenAndIdentify(entry); });
}

void SessionRunner::Connect() {
    Post([](Core& core) { core.Connect(); });
}

void SessionRunner::ClosePort() {
    Post([](Core& core) { core.ClosePort(); });
}

void SessionRunner::RunOperation(Operation op) {
    Post([op](Core& core) { core.Exchange(true, [&] { core.GetSession().RunOperation(op); }); });
}

void SessionRunner::PressRun() {
    Post([](Core& core) { core.GetSession().StartRunClick(); });
}

void SessionRunner::PressStop() {
    Post([](Core& core) { core.GetSession().StopRunClick(); });
}

void SessionRunner::RequestStop() {
    Post([](Core& core) { core.GetSession().Flags().RequestStop(); });
}

void SessionRunner::RequestExit() {
    Post([](Core& core) { core.GetSession().Flags().RequestExit(); });
}

void SessionRunner::ResetCounters() {
    Post([](Core& core) { core.GetSession().ResetCountClick(); });
}

void SessionRunner::SetPassHooks(PassHooks* hooks) {
    Post([hooks](Core& core) { core.SetPassHooks(hooks); });
}

void SessionRunner::SetWorkspace(const Workspace& workspace) {
    Post([copy = std::make_shared<const Workspace>(workspace)](Core& core) { core.SetWorkspace(*copy); });
}

void SessionRunner::RunExchange(Exchange exchange) {
    Post([exchange = std::move(exchange)](Core& core) {
        core.Exchange(false, [&] { exchange(core.GetSession()); });
    });
}

void SessionRunner::RunOnSession(Exchange task) {
    Post([task = std::move(task)](Core& core) { task(core.GetSession()); });
}

void SessionRunner::AnswerStop(bool yes) {
    Post([yes](Core& core) { core.GetHost().Answer(yes); });
}

void SessionRunner::MessageClosed() {
    Post([](Core& core) { core.GetHost().BoxClosed(); });
}

void SessionRunner::EndAll() {
    if (ending_.exchange(true))
        return;
    // A connect under way (TcpWire) gives up at once rather than at its time-out.
    if (thread_ != nullptr)
        EndThread(*thread_);
    // Also wakes a session that waits for an answer or a box: it sees ending_ and goes on.
    Post([](Core& core) { core.GetSession().AbortForClose(); });
}

}  // namespace kvqor::station
