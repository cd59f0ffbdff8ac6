// SPDX-License-Identifier: GPL-3.0-or-later
// A full AT89C55 programmed by auto and read back by the real kvqor-cli through a real ser2net on
// loopback, raw TCP and RFC 2217, against the same over a pseudo-terminal: the simulated
// programmer must receive the very same bytes. The simulators answer unpaced; still about a
// minute in all, so this runs apart from the quick network tests (label "slow").

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "tests/cli/CliTestSupport.h"
#include "tests/cli/FullImage.h"
#include "tests/cli/ProgramProcess.h"
#include "tests/cli/Ser2netProcess.h"

namespace kvqor::cli {
namespace {

using namespace test;
using Kind = Ser2netProcess::Kind;

enum class Route { Pty, Tcp, Rfc2217 };

struct RouteRun {
    ProgramRun autoRun;
    ProgramRun readRun;
    std::string received;  // every byte the simulated programmer got from the PC
};

// auto, then read, of a full AT89C55 on a simulated programmer reached by `route`.
RouteRun AutoThenRead(Route route, const fs::path& folder, const std::string& image) {
    const std::string record = (folder / ("received-" + std::to_string(static_cast<int>(route)))).string();
    SimProcess sim(
        {"--unpaced", "--erase-ms", "0", "--block-ms", "0", "--part", "AT89C55", "--record", record});
    std::string port = sim.Port();
    std::unique_ptr<Ser2netProcess> server;
    if (route != Route::Pty) {
        server = std::make_unique<Ser2netProcess>(
            folder,
            std::vector<Ser2netProcess::Line>{{sim.Port(), route == Route::Tcp ? Kind::Raw : Kind::Rfc2217}});
        port = server->Name(0);
    }
    RouteRun run;
    run.autoRun = RunProgram({"-p", port, "-d", "AT89C55", "auto", image});
    run.readRun =
        RunProgram({"-p", port, "-d", "AT89C55", "read", (folder / "back.hex").string(), "--force"});
    server.reset();
    run.received = ReadText(record);
    return run;
}

TEST(Network, FullAT89C55AutoAndReadThroughSer2netSendTheSameBytesAsAPseudoTerminal) {
    const fs::path folder = TestFolder();
    const std::string image = FullAt89c55Image(folder);
    const RouteRun pty = AutoThenRead(Route::Pty, folder, image);
    ASSERT_EQ(pty.autoRun.status, 0) << pty.autoRun.err;
    ASSERT_EQ(pty.readRun.status, 0) << pty.readRun.err;
    EXPECT_GT(pty.received.size(), 2u * 320 * 130);  // program and verify send every block
    for (Route route : {Route::Tcp, Route::Rfc2217}) {
        SCOPED_TRACE(route == Route::Tcp ? "tcp" : "rfc2217");
        const RouteRun net = AutoThenRead(route, folder, image);
        EXPECT_EQ(net.autoRun.status, 0) << net.autoRun.err;
        EXPECT_EQ(net.autoRun.out, pty.autoRun.out);
        EXPECT_EQ(net.readRun.status, 0) << net.readRun.err;
        EXPECT_EQ(net.readRun.out, pty.readRun.out);
        EXPECT_TRUE(net.received == pty.received) << "the programmer received " << net.received.size()
                                                  << " bytes instead of " << pty.received.size();
    }
}

}  // namespace
}  // namespace kvqor::cli
