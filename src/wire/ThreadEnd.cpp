// SPDX-License-Identifier: GPL-3.0-or-later
#include "wire/ThreadEnd.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QThread>
#include <mutex>
#include <unordered_map>

namespace kvqor {

namespace {

// One mutex guards the descriptor map; as a function-local static it exists before any thread's
// first use.
std::mutex& Lock() {
    static std::mutex lock;
    return lock;
}

// The end descriptors of the threads that have one.
std::unordered_map<const QThread*, int>& Descriptors() {
    static std::unordered_map<const QThread*, int> descriptors;
    return descriptors;
}

// Adds one to the eventfd's counter, which makes it readable for poll; the write's result is not
// checked.
void Signal(int fd) {
    const eventfd_t one = 1;
    [[maybe_unused]] const int written = ::eventfd_write(fd, one);
}

// The calling thread's descriptor, given back when the thread ends.
class ThreadDescriptor {
public:
    // Makes a non-blocking eventfd and registers it under the lock for the calling thread; if
    // eventfd fails, fd_ stays -1 and nothing is registered.
    ThreadDescriptor() : thread_(QThread::currentThread()), fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (fd_ < 0)
            return;
        const std::lock_guard hold(Lock());
        Descriptors()[thread_] = fd_;
        // Asked before the descriptor was there.
        if (thread_->isInterruptionRequested())
            Signal(fd_);
    }
    // Unregisters under the lock before closing, so EndThread never signals a descriptor number
    // already closed.
    ~ThreadDescriptor() {
        if (fd_ < 0)
            return;
        {
            const std::lock_guard hold(Lock());
            Descriptors().erase(thread_);
        }
        ::close(fd_);
    }
    ThreadDescriptor(const ThreadDescriptor&) = delete;
    ThreadDescriptor& operator=(const ThreadDescriptor&) = delete;

    int Fd() const { return fd_; }

private:
    const QThread* thread_;
    int fd_;
};

}  // namespace

int ThreadEndFd() {
    // thread_local: made on the thread's first call and destroyed when that thread exits.
    thread_local const ThreadDescriptor descriptor;
    return descriptor.Fd();
}

// The interruption is requested before the lock is taken, so a descriptor made meanwhile sees the
// flag in its constructor and signals itself.
void EndThread(QThread& thread) {
    thread.requestInterruption();
    const std::lock_guard hold(Lock());
    if (const auto found = Descriptors().find(&thread); found != Descriptors().end())
        Signal(found->second);
}

}  // namespace kvqor
