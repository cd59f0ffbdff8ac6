// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The JSON documents kvqor-cli prints (--json), built with nlohmann-json. Keys keep the order
// they are added in, so a document reads as it always has.

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace kvqor::cli {

using Json = nlohmann::ordered_json;

// A byte string as a JSON string, each byte one character (those outside ASCII as U+0080 to
// U+00FF), so the document stays valid whatever a programmer or a file name held.
Json JsonText(std::string_view bytes);

// The document as printed: indented, ASCII only (\u00XX for the rest), ending in a newline.
std::string JsonDocument(const Json& document);

}  // namespace kvqor::cli
