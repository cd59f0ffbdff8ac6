// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Names for parameterised test cases, so ctest's listing and a failure read as the case's name
// instead of a dump of the parameter's bytes.
//
//   struct ReplyCase { const char* name; ... };
//   using kvqor::test::PrintTo;                      // in the namespace that holds ReplyCase
//   INSTANTIATE_TEST_SUITE_P(Replies, Reply, ::testing::ValuesIn(kReplies), test::CaseName{});
//
// A parameter without a `name` gets a PrintTo of its own that writes what tells its case apart.
#include <gtest/gtest.h>

#include <cctype>
#include <concepts>
#include <ostream>
#include <string>
#include <string_view>

namespace kvqor::test {

template <class T>
concept NamedCase = requires(const T& c) {
    { c.name } -> std::convertible_to<std::string_view>;
};

// gtest prints a named case (in ctest's listing and in a failure) as its name.
template <NamedCase T>
void PrintTo(const T& c, std::ostream* os) {
    *os << std::string_view(c.name);
}

// A number in upper-case hex with at least `digits` digits, for a PrintTo.
inline std::string HexDigits(unsigned value, int digits = 2) {
    std::string text;
    for (; value != 0 || digits > 0; value >>= 4, --digits)
        text.insert(text.begin(), "0123456789ABCDEF"[value & 0xF]);
    return text;
}

// A choice in a group of options for a PrintTo: its number, or "none" when nothing is chosen (-1).
inline std::string Selection(int choice) {
    return choice < 0 ? "none" : std::to_string(choice);
}

// A text made into a test name: letters and digits stay, every run of anything else becomes one
// '_', none at either end.
inline std::string TestNameOf(std::string_view text) {
    std::string name;
    for (char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)))
            name += c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    return name.empty() ? "Empty" : name;
}

// The name generator for INSTANTIATE_TEST_SUITE_P: the parameter's name, the parameter itself
// when it is a text, or else what its PrintTo writes.
struct CaseName {
    template <class P>
    std::string operator()(const ::testing::TestParamInfo<P>& info) const {
        if constexpr (NamedCase<P>)
            return TestNameOf(info.param.name);
        else if constexpr (std::convertible_to<P, std::string_view>)
            return TestNameOf(info.param);
        else
            return TestNameOf(::testing::PrintToString(info.param));
    }
};

}  // namespace kvqor::test
