// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/PortName.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <system_error>

namespace kvqor {

namespace {

// The cast to unsigned char keeps std::tolower defined for characters with the high bit set, which
// a plain char may hold as a negative value.
char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Only the text's characters are lowered, so the prefix must already be lowercase: "Tcp:x:1"
// matches "tcp:", but a prefix of "TCP:" would match nothing.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(),
                                                      [](char p, char t) { return p == Lower(t); });
}

constexpr std::size_t kMaxHostName = 253;

// "HOST:PORT" after the scheme; the port is split off at the last ':', and an IPv6 host must be
// bracketed so that its own colons are not taken for the separator.
Result<PortAddress> ParseHostPort(PortKind kind, std::string_view rest) {
    PortAddress a;
    a.kind = kind;
    // The last colon splits off the port, so "[::1]:2000" gives the host "[::1]" and the port
    // "2000".
    const auto colon = rest.rfind(':');
    if (colon == std::string_view::npos) {
        return Error{"no port number after the host (HOST:PORT)", {}};
    }
    std::string_view host = rest.substr(0, colon);
    const std::string_view port = rest.substr(colon + 1);
    if (!host.empty() && host.front() == '[') {
        // The size check turns down "[]" and a lone "["; "[x]" is the shortest form kept, and it
        // leaves the host "x".
        if (host.size() < 3 || host.back() != ']') {
            return Error{"an unclosed '[' around the address", {}};
        }
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string_view::npos) {
        return Error{"an IPv6 address goes in brackets, as tcp:[::1]:2000", {}};
    }
    if (host.empty()) {
        return Error{"no host before the port number (HOST:PORT)", {}};
    }
    // The longest name DNS can carry.
    if (host.size() > kMaxHostName) {
        return Error{"a host name is at most " + std::to_string(kMaxHostName) + " characters", {}};
    }
    unsigned number = 0;
    // The end check turns down trailing characters ("2000x"), a leading sign fails the parse, and
    // a value too large for unsigned sets ec, so each of these reaches the one message below.
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (port.empty() || ec != std::errc() || end != port.data() + port.size() || number == 0 ||
        number > 65535) {
        return Error{"the port number must be 1 to 65535", {}};
    }
    a.host = std::string(host);
    a.port = static_cast<std::uint16_t>(number);
    return a;
}

}  // namespace

std::string PortAddress::HostPort() const {
    // Only a bracketed host can hold a colon after ParseHostPort, so a colon here means IPv6 and
    // the brackets go back on.
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

Result<PortAddress> ParsePortName(std::string_view name) {
    if (name.empty()) {
        return Error{"no port named", {}};
    }
    // The network prefixes are tested first, and the substr drops exactly the matched prefix, so
    // "tcp:" is cut to leave "HOST:PORT".
    if (StartsWithNoCase(name, "tcp:"))
        return ParseHostPort(PortKind::Tcp, name.substr(4));
    if (StartsWithNoCase(name, "rfc2217:"))
        return ParseHostPort(PortKind::Rfc2217, name.substr(8));
    PortAddress a;
    // The length check sends "simX" on to the serial path as /dev/simX instead of taking it for
    // the simulator.
    if (name.size() == 3 && StartsWithNoCase(name, "sim")) {
        a.kind = PortKind::Sim;
        return a;
    }
    a.path = SystemPortPath(name);
    return a;
}

int ComNumber(std::string_view name) {
    if (name.size() != 4 || !StartsWithNoCase(name, "com"))
        return 0;
    // Only digits 1 to 4 count, so "Com5" is 0 here and becomes the device /dev/Com5.
    if (name[3] < '1' || name[3] > '4')
        return 0;
    return name[3] - '0';
}

std::string SystemPortPath(std::string_view name) {
    if (const int n = ComNumber(name); n != 0)
        return "/dev/ttyS" + std::to_string(n - 1);
    if (name.empty() || name.front() == '/')
        return std::string(name);
    // A name with no slash is a system name: "ttyUSB0" gives /dev/ttyUSB0.
    if (name.find('/') == std::string_view::npos)
        return "/dev/" + std::string(name);
    std::error_code ec;
    // A relative path with a slash ("dev/../ttyUSB0") is made absolute from the current folder and
    // normalized; if that fails, the name is used unchanged.
    const std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(name), ec);
    return ec ? std::string(name) : absolute.lexically_normal().string();
}

std::string PortLabel(std::string_view name) {
    if (const int n = ComNumber(name); n != 0)
        return "Com" + std::to_string(n);
    return std::string(name);
}

std::string PortKey(std::string_view name) {
    const auto a = ParsePortName(name);
    // An unparsable name is its own key, so it matches only itself.
    if (!a)
        return std::string(name);
    switch (a->kind) {
        case PortKind::Serial: {
            std::error_code ec;
            const auto canonical = std::filesystem::weakly_canonical(a->path, ec);
            // If canonicalizing fails, the path as parsed serves as the key.
            return ec ? a->path : canonical.string();
        }
        case PortKind::Sim:
            return std::string(name);  // every simulated programmer is a line of its own
        case PortKind::Tcp:
        case PortKind::Rfc2217: {
            std::string host = a->host;
            // The host is lowered and both network kinds share the "net:" prefix, so
            // "tcp:Host:2000" and "rfc2217:host:2000" get the same key, "net:host:2000".
            std::transform(host.begin(), host.end(), host.begin(), Lower);
            return "net:" + host + ":" + std::to_string(a->port);
        }
    }
    return std::string(name);
}

}  // namespace kvqor
