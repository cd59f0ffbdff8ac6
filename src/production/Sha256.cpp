// SPDX-License-Identifier: GPL-3.0-or-later
#include "production/Sha256.h"

#include <openssl/evp.h>

#include <cerrno>
#include <fstream>
#include <new>

namespace kvqor::production {

// Initialising the context only fails when memory runs out; Update and Final on a sound context
// with SHA-256 do not fail at all.
Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    if (context_ == nullptr || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(context_);
}

void Sha256::Update(const void* data, std::size_t size) {
    EVP_DigestUpdate(context_, data, size);
}

std::string Sha256::HexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // Finalising leaves the context spent, so the object gives one digest only; for SHA-256 `size`
    // comes back as 32 bytes, hence 64 hex digits.
    EVP_DigestFinal_ex(context_, digest, &size);
    return LowerHex(digest, size);
}

std::string LowerHex(const unsigned char* bytes, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        // The high nibble comes first, so the byte 0x3C becomes "3c"; a size of zero gives an
        // empty string.
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0xF]);
    }
    return out;
}

std::string Sha256Hex(std::string_view bytes) {
    Sha256 sha;
    sha.Update(bytes);
    return sha.HexDigest();
}

Result<std::string> Sha256OfFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Error::FromErrno(errno);
    Sha256 sha;
    char chunk[65536];
    // The last read, which reaches end of file, sets failbit but still reports its partial count
    // in gcount(), so that tail is hashed before the loop ends.
    while (in) {
        in.read(chunk, sizeof chunk);
        sha.Update(chunk, static_cast<std::size_t>(in.gcount()));
    }
    // Only badbit marks a real read error; eof and fail are the normal end of the loop.
    if (in.bad())
        return Error{"read error", std::make_error_code(std::errc::io_error)};
    return sha.HexDigest();
}

}  // namespace kvqor::production
