// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>

#include "link/PortName.h"

namespace kvqor {
namespace {

// `kind`, `pathOrHost` and `port` are checked only for valid rows; invalid rows need only a
// failure message. `port` is checked only for network names.
struct NameCase {
    const char* label;
    const char* name;
    bool valid;
    PortKind kind;
    const char* pathOrHost;  // the device path, or the host of a network name
    std::uint16_t port;
};

// Parameter values print as their label, so a failing row is named in the output.
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.label;
}

class PortNameGrammar : public ::testing::TestWithParam<NameCase> {};

// A name that fails to parse must carry a non-empty message. A Sim name is checked for its kind
// alone.
TEST_P(PortNameGrammar, ParsesAsExpected) {
    const NameCase& c = GetParam();
    const auto a = ParsePortName(c.name);
    ASSERT_EQ(a.HasValue(), c.valid);
    if (!c.valid) {
        EXPECT_FALSE(a.Failure().message.empty());
        return;
    }
    EXPECT_EQ(a->kind, c.kind);
    if (a->kind == PortKind::Tcp || a->kind == PortKind::Rfc2217) {
        EXPECT_EQ(a->host, c.pathOrHost);
        EXPECT_EQ(a->port, c.port);
    } else if (a->kind == PortKind::Serial) {
        EXPECT_EQ(a->path, c.pathOrHost);
    }
}

// The tcp and rfc2217 prefixes are case-insensitive. A port must be 1 to 65535 and the host
// non-empty. An IPv6 host must be bracketed, and the brackets are stripped. Com5 and beyond are
// plain device names under /dev.
INSTANTIATE_TEST_SUITE_P(
    Names, PortNameGrammar,
    ::testing::Values(NameCase{"Com1", "Com1", true, PortKind::Serial, "/dev/ttyS0", 0},
                      NameCase{"Com4UpperCase", "COM4", true, PortKind::Serial, "/dev/ttyS3", 0},
                      NameCase{"Com5IsASystemName", "Com5", true, PortKind::Serial, "/dev/Com5", 0},
                      NameCase{"BareSystemName", "ttyUSB0", true, PortKind::Serial, "/dev/ttyUSB0", 0},
                      NameCase{"ByIdPath", "/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0", true,
                               PortKind::Serial, "/dev/serial/by-id/usb-FTDI_FT232R_A1-if00-port0", 0},
                      NameCase{"Sim", "sim", true, PortKind::Sim, "", 0},
                      NameCase{"SimAnyCase", "Sim", true, PortKind::Sim, "", 0},
                      NameCase{"Tcp", "tcp:127.0.0.1:2000", true, PortKind::Tcp, "127.0.0.1", 2000},
                      NameCase{"TcpHostName", "TCP:bench-3.lab:27001", true, PortKind::Tcp, "bench-3.lab",
                               27001},
                      NameCase{"TcpIpv6", "tcp:[::1]:2000", true, PortKind::Tcp, "::1", 2000},
                      NameCase{"Rfc2217", "rfc2217:pi4:3000", true, PortKind::Rfc2217, "pi4", 3000},
                      NameCase{"TcpHighestPort", "tcp:h:65535", true, PortKind::Tcp, "h", 65535},
                      NameCase{"Empty", "", false, PortKind::Serial, "", 0},
                      NameCase{"TcpNoPort", "tcp:127.0.0.1", false, PortKind::Tcp, "", 0},
                      NameCase{"TcpEmptyPort", "tcp:host:", false, PortKind::Tcp, "", 0},
                      NameCase{"TcpPortZero", "tcp:host:0", false, PortKind::Tcp, "", 0},
                      NameCase{"TcpPortTooHigh", "tcp:host:65536", false, PortKind::Tcp, "", 0},
                      NameCase{"TcpPortNotANumber", "tcp:host:http", false, PortKind::Tcp, "", 0},
                      NameCase{"TcpNoHost", "tcp::2000", false, PortKind::Tcp, "", 0},
                      NameCase{"Ipv6WithoutBrackets", "tcp:::1:2000", false, PortKind::Tcp, "", 0},
                      NameCase{"UnclosedBracket", "rfc2217:[::1:2000", false, PortKind::Rfc2217, "", 0}),
    [](const ::testing::TestParamInfo<NameCase>& p) { return std::string(p.param.label); });

// "./" and "../" are resolved against the current folder into an absolute path.
TEST(PortNameGrammar, RelativePathsAreTakenFromTheCurrentFolder) {
    const auto a = ParsePortName("./ttyKVQOR");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->path, (std::filesystem::current_path() / "ttyKVQOR").string());
    EXPECT_EQ(ParsePortName("../x/tty")->path,
              (std::filesystem::current_path().parent_path() / "x" / "tty").string());
}

// A key ignores the protocol prefix and the host's case but not the port, and Com1 keys the same
// as /dev/ttyS0. HostPort puts brackets back around an IPv6 host.
TEST(PortNameGrammar, KeysAndAddressesNameTheLine) {
    EXPECT_EQ(PortKey("tcp:Bench:2000"), PortKey("rfc2217:bench:2000"));
    EXPECT_NE(PortKey("tcp:bench:2000"), PortKey("tcp:bench:2001"));
    EXPECT_EQ(PortKey("Com1"), PortKey("/dev/ttyS0"));
    EXPECT_EQ(ParsePortName("tcp:[::1]:7")->HostPort(), "[::1]:7");
    EXPECT_EQ(ParsePortName("tcp:10.0.0.2:7")->HostPort(), "10.0.0.2:7");
}

}  // namespace
}  // namespace kvqor
