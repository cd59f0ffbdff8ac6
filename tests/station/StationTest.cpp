// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <poll.h>

#include <mutex>
#include <set>
#include <thread>

#include "link/Identify.h"
#include "station/Station.h"
#include "wire/QtEventHost.h"

namespace kvqor {
namespace {

class QuietHost : public QtEventHost {
public:
    bool Confirm(std::string_view) override { return true; }
    void Message(MessageKind, std::string_view) override {}
    void ShowStatus(std::string_view) override {}
};

struct PortSeen {
    std::thread::id thread;
    std::string openError;
    bool found = false;
    bool postedRanHere = false;
};

// Each port's line is opened on the port's own thread and works there; a task posted from
// another thread runs on that thread, inside a wait it wakes; a port that cannot be opened says
// why, and the others run all the same.
TEST(Station, EachPortRunsOnAThreadOfItsOwnAndTakesPostedTasks) {
    const std::vector<std::string> ports{"sim", "/nonexistent/ttyKVQOR", "sim"};
    std::vector<PortSeen> seen(ports.size());
    std::mutex lock;
    station::Station station;
    ASSERT_TRUE(station.Ready());
    station.Start(ports, [&](station::Port& port) {
        PortSeen here;
        here.thread = std::this_thread::get_id();
        here.openError = port.OpenError();
        if (port.GetWire() != nullptr) {
            QuietHost host;
            RunFlags flags;
            Link link(host, flags);
            link.SetWire(port.GetWire());
            here.found = ReadVersion(link, port.Name()).found;
            bool ran = false;
            std::thread([&port, &ran, &here] {
                port.Post([&ran, &here] {
                    ran = true;
                    here.postedRanHere = std::this_thread::get_id() == here.thread;
                });
            }).join();
            const Millis giveUp = host.Now() + 5000;  // a task that never comes fails, not hangs
            while (!ran && host.Now() < giveUp)
                host.PumpEvents(giveUp);
        }
        const std::lock_guard<std::mutex> guard(lock);
        seen[port.Index()] = here;
    });
    while (!station.AllEnded()) {
        pollfd ended{station.EndedFd(), POLLIN, 0};
        ASSERT_GE(::poll(&ended, 1, 10000), 0);
        char drain[8];
        [[maybe_unused]] const ssize_t n = ::read(station.EndedFd(), drain, sizeof drain);
    }
    station.Wait();

    std::set<std::thread::id> threads{std::this_thread::get_id()};
    for (const PortSeen& s : seen)
        threads.insert(s.thread);
    EXPECT_EQ(threads.size(), ports.size() + 1);
    for (std::size_t i : {0u, 2u}) {
        EXPECT_EQ(seen[i].openError, "") << i;
        EXPECT_TRUE(seen[i].found) << i;
        EXPECT_TRUE(seen[i].postedRanHere) << i;
    }
    EXPECT_NE(seen[1].openError, "");
    EXPECT_FALSE(seen[1].found);
}

}  // namespace
}  // namespace kvqor
