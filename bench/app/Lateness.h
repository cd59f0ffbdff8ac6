// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The GUI thread's lateness, for the benchmarks of the windows.

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <vector>

namespace kvqor::bench {

inline double MsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

// The GUI thread's lateness: a 10 ms timer, started again at each firing, and how long after its
// due time each firing came. A thread blocked for 4 s fires once, 4 s late, where a free one fires
// 400 times: so each firing also counts the firings it held up (late by 3990, 3980, ... ms), or a
// long freeze would hide in the 99th percentile. The firing due when the measure ends counts
// too, as late as it is by then (0 if not yet due), so a thread blocked to the end is not missed.
class Lateness {
public:
    Lateness() {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            Record(MsSince(due_));
            Arm();
        });
    }
    void Start() {
        late_.clear();
        Arm();
    }
    std::vector<double> Stop() {
        timer_.stop();
        Record(MsSince(due_));
        return late_;
    }

private:
    static constexpr int kPeriodMs = 10;
    void Record(double lateMs) {
        late_.push_back(std::max(0.0, lateMs));
        for (double held = lateMs - kPeriodMs; held > 0; held -= kPeriodMs)
            late_.push_back(held);
    }
    void Arm() {
        due_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeriodMs);
        timer_.start(kPeriodMs);
    }
    QTimer timer_;
    std::chrono::steady_clock::time_point due_;
    std::vector<double> late_;
};

// The 99th percentile of `late`, sorted in place; 0 for none.
inline double Percentile99(std::vector<double>& late) {
    if (late.empty())
        return 0;
    std::sort(late.begin(), late.end());
    return late[late.size() * 99 / 100];
}

}  // namespace kvqor::bench
