// SPDX-License-Identifier: GPL-3.0-or-later
// The JSON documents stay valid, and say what was sent, whatever bytes a programmer or a file
// name holds.
#include <gtest/gtest.h>

#include <string>

#include "cli/Json.h"

namespace kvqor::cli {
namespace {

TEST(Json, AnyByteBecomesOneCharacterOfAnAsciiDocument) {
    const std::string bytes("E0\x01\"\\\x7F\x80\xE9\xFF\0", 10);
    const std::string doc = JsonDocument(Json{{"report", JsonText(bytes)}});
    EXPECT_EQ(doc, "{\n  \"report\": \"E0\\u0001\\\"\\\\\\u007f\\u0080\\u00e9\\u00ff\\u0000\"\n}\n");
    // Read back, byte N is character U+00NN.
    EXPECT_EQ(Json::parse(doc)["report"].get<std::string>(),
              std::string("E0\x01\"\\\x7F\xC2\x80\xC3\xA9\xC3\xBF\0", 13));
}

}  // namespace
}  // namespace kvqor::cli
