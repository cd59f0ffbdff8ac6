// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Programmers side by side: one port per thread of its own. On its thread a port's line is opened
// (Qt objects belong to the thread that made them), its session's waits sleep until the line or
// a posted task wakes them, and its job runs to the end. Other threads reach a port only by
// posting a task to it (Port::Post), which blocks neither side. Qt Core only: front ends host
// their sessions here and stay free to watch their own input meanwhile.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QThread>

#include "link/Wire.h"

namespace kvqor::station {

// One port as its job sees it, on the port's thread.
class Port {
public:
    Port(std::size_t index, std::string name);
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;

    std::size_t Index() const { return index_; }
    const std::string& Name() const { return name_; }
    // The open line; nullptr when the port could not be opened (OpenError() says why).
    Wire* GetWire() { return wire_.get(); }
    const std::string& OpenError() const { return error_; }
    // Runs `task` on the port's thread, inside one of its waits. May be called from any thread.
    void Post(std::function<void()> task);

private:
    std::size_t index_;
    std::string name_;
    std::unique_ptr<Wire> wire_;
    std::string error_;
    QObject context_;  // lives on the port's thread: posted tasks run in its event loop
};

class Station {
public:
    using Job = std::function<void(Port&)>;

    Station();
    // Waits for every port's job to end.
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // False when the station could not be set up (the system gave no pipe); start nothing then.
    bool Ready() const { return ended_[0] >= 0; }
    // Starts `job` for each of `ports` on a thread of its own, after opening the port there.
    void Start(const std::vector<std::string>& ports, Job job);
    // Readable each time a port's job has ended; for the caller's own wait loop.
    int EndedFd() const { return ended_[0]; }
    bool AllEnded() const { return finished_.load() == threads_.size(); }
    // Waits for every port's job to end.
    void Wait();

private:
    int ended_[2] = {-1, -1};
    std::atomic<std::size_t> finished_{0};
    std::vector<std::unique_ptr<QThread>> threads_;
};

}  // namespace kvqor::station
