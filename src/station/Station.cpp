// SPDX-License-Identifier: GPL-3.0-or-later
#include "station/Station.h"

#include <fcntl.h>
#include <unistd.h>

#include "wire/OpenPort.h"

namespace kvqor::station {

Port::Port(std::size_t index, std::string name) : index_(index), name_(std::move(name)) {
    // Opened on the constructing thread; on failure wire_ stays null and error_ keeps the reason.
    auto opened = OpenPort(name_);
    if (opened) {
        wire_ = std::move(*opened);
    } else {
        error_ = opened.Failure().message;
    }
}

void Port::Post(std::function<void()> task) {
    // Queued: the caller returns at once, and the task runs in the event loop of the thread that
    // constructed the Port, which owns context_.
    QMetaObject::invokeMethod(&context_, std::move(task), Qt::QueuedConnection);
}

Station::Station() {
    if (::pipe2(ended_, O_CLOEXEC | O_NONBLOCK) != 0)
        ended_[0] = ended_[1] = -1;
}

Station::~Station() {
    // Joins every thread first, since each one writes to ended_[1] as it ends.
    Wait();
    for (int fd : ended_) {
        if (fd >= 0)
            ::close(fd);
    }
}

void Station::Start(const std::vector<std::string>& ports, Job job) {
    for (std::size_t i = 0; i < ports.size(); ++i) {
        // QThread gives the thread an event loop of its own, which the port's waits sleep in.
        threads_.emplace_back(QThread::create([this, i, name = ports[i], job] {
            {
                Port port(i, name);
                job(port);
            }
            // Counted before the byte is written, so a reader woken by EndedFd() already sees it
            // in AllEnded().
            ++finished_;
            const char b = 0;
            [[maybe_unused]] const ssize_t n = ::write(ended_[1], &b, 1);
        }));
        threads_.back()->start();
    }
}

void Station::Wait() {
    for (const std::unique_ptr<QThread>& t : threads_)
        t->wait();
}

}  // namespace kvqor::station
