// SPDX-License-Identifier: GPL-3.0-or-later
// SHA-256 against the published test vectors, including inputs that end exactly at and just past
// the padding boundary.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "production/Sha256.h"
#include "tests/support/Ok.h"

#include "tests/support/TestFolder.h"

namespace kvqor::production {
namespace {

// One published case; the name is the suffix gtest gives the instance and the only thing PrintTo
// shows.
struct Vector {
    const char* name;
    std::string input;
    const char* digest;
};

// gtest finds this by argument lookup, so a failing case is reported by its name rather than by
// printing a million-byte input.
void PrintTo(const Vector& c, std::ostream* os) {
    *os << c.name;
}

class Sha256Vectors : public ::testing::TestWithParam<Vector> {};

TEST_P(Sha256Vectors, MatchesThePublishedDigest) {
    EXPECT_EQ(Sha256Hex(GetParam().input), GetParam().digest);
    // Fed in odd pieces the result is the same.
    Sha256 pieces;
    // Seven does not divide the 64-byte block, so pieces straddle block edges; substr clamps the
    // last piece, e.g. 56 bytes give eight pieces of 7. For the empty input the loop never runs,
    // so a digest with no Update must equal the empty-string digest.
    for (std::size_t at = 0; at < GetParam().input.size(); at += 7)
        pieces.Update(std::string_view(GetParam().input).substr(at, 7));
    EXPECT_EQ(pieces.HexDigest(), GetParam().digest);
}

INSTANTIATE_TEST_SUITE_P(
    Published, Sha256Vectors,
    ::testing::Values(Vector{"Empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
                      Vector{"Abc", "abc",
                             "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
                      Vector{"TwoBlocks448Bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                             "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
                      Vector{"MillionA", std::string(1'000'000, 'a'),
                             "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(Sha256File, DigestsTheFileAndReportsAMissingOne) {
    const auto path = test::OwnTestFolder("kvqor-sha256") / "abc.bin";
    // The temporary stream is closed at the end of the statement, so the three bytes are on disk
    // before the file is read back.
    std::ofstream(path, std::ios::binary) << "abc";
    const auto digest = Sha256OfFile(path.string());
    ASSERT_TRUE(digest) << digest.Failure().message;
    EXPECT_EQ(*digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A missing file yields a failure whose message and std::errc code are compared together.
    const auto missing = Sha256OfFile(path.string() + ".missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.Failure(), (Error{"No such file or directory",
                                        std::make_error_code(std::errc::no_such_file_or_directory)}));
}

}  // namespace
}  // namespace kvqor::production
