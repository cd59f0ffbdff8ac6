// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SHA-256 of a file's bytes, so a pass record names the image by its content rather than its path.
// The digest itself is OpenSSL's (libcrypto).

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "link/Result.h"

struct evp_md_ctx_st;

namespace kvqor::production {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Update(const void* data, std::size_t size);
    void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
    // The digest as 64 lower-case hex digits; the object is spent afterwards.
    std::string HexDigest();

private:
    evp_md_ctx_st* context_;
};

std::string Sha256Hex(std::string_view bytes);

// Bytes as lower-case hex digits, two a byte, as digests are written.
std::string LowerHex(const unsigned char* bytes, std::size_t size);

// The digest of the file at `path`, or why it cannot be read.
Result<std::string> Sha256OfFile(const std::string& path);

}  // namespace kvqor::production
