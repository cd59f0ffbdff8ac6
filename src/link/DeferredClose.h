// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Closing a window once its running handler has returned. A handler that runs an exchange keeps
// the event loop turning (waits, message boxes), so a close can arrive while the handler is still
// on the call stack; closing then would pull the window out from under it. Each handler holds a
// Scope; a close asked for meanwhile is kept and carried out when the outermost Scope ends.

#include <functional>
#include <utility>

namespace kvqor {

class DeferredClose {
public:
    // `close` closes the window; it runs when a kept close falls due.
    explicit DeferredClose(std::function<void()> close) : close_(std::move(close)) {}
    DeferredClose(const DeferredClose&) = delete;
    DeferredClose& operator=(const DeferredClose&) = delete;

    // Marks a handler as running for its lifetime.
    class Scope {
    public:
        explicit Scope(DeferredClose& guard) : guard_(guard) { ++guard_.depth_; }
        ~Scope() {
            if (--guard_.depth_ == 0 && guard_.pending_) {
                guard_.pending_ = false;
                guard_.close_();
            }
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        DeferredClose& guard_;
    };

    // A handler is on the call stack.
    bool HandlerRunning() const { return depth_ > 0; }
    // Keeps a close for the end of the outermost running handler.
    void Keep() { pending_ = true; }

private:
    std::function<void()> close_;
    int depth_ = 0;
    bool pending_ = false;
};

}  // namespace kvqor
