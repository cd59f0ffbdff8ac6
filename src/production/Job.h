// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A job: what an engineer sets up once for a production line and an operator then runs without
// being able to change it by mistake. It holds the part, the command, the firmware image itself
// (so the firmware file is never read again), the production settings and who made it, and is
// kept as a JSON file (.kvqor) whose content is sealed by a SHA-256. This is the one place that
// reads and writes it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "link/Result.h"

namespace kvqor::production {

// The version this program writes and the only one it reads. A change that an older program
// would misread takes a new version.
inline constexpr int kJobFormatVersion = 1;
// What the "format" field holds.
inline constexpr std::string_view kJobFormatName = "kvqor-job";

// Why a job file is refused: the error's code in this category says which.
enum class JobFault {
    Damaged = 1,     // not JSON, not a job, or a field missing or of the wrong kind
    Truncated,       // the file ends before its JSON does
    HashMismatch,    // the content (or the image) is not what its SHA-256 says
    UnknownVersion,  // a format version this program does not read
};
const std::error_category& JobFaultCategory();
std::error_code make_error_code(JobFault fault);

// The firmware file as it was when the job was saved.
struct JobImage {
    std::string name;      // the file's own name, without its folder
    std::string bytes;     // its whole content
    std::string sha256;    // of `bytes`
    std::string checksum;  // the buffer checksum once loaded for the part ("F800H")
    std::string format;    // "ihex", "srec", "bin" when the format was given, else empty
};

// A salted hash of the password that leaves operator mode: PBKDF2-HMAC-SHA256.
struct JobPassword {
    int iterations = 0;
    std::string salt;  // hex
    std::string hash;  // hex
};

struct Job {
    std::string command;           // as on the command line: "auto", "fuse-write"
    std::string part;              // "AT89C51"
    std::optional<int> lockLevel;  // auto: the lock bits its last step programs
    std::optional<JobImage> image;
    std::vector<std::string> ports;  // where given; a job made on another PC may name none
    // The slots' labels, one per port ("" for the port's own name), or none at all: a job without
    // labels is written without the field, byte for byte as before it existed.
    std::vector<std::string> labels;
    // Every further setting as the command line's own option name and value ("--fuse2",
    // "enable"; a flag has an empty value), in the order given: the fuses, serial numbers, the
    // pass record, and options added later, without a change of format.
    std::vector<std::pair<std::string, std::string>> options;
    std::string note;       // for the operator
    std::string createdBy;  // user@host
    std::string createdAt;  // UTC ISO 8601
    std::string madeWith;   // the program's version
    std::optional<JobPassword> password;

    // Keeps a salted hash of `password`, never the password itself; fails only when the system
    // gives no random bytes for the salt.
    Result<void> SetPassword(std::string_view password);
    // Whether `password` is the job's; true for a job without one.
    bool CheckPassword(std::string_view password) const;

    // The value of an option the job sets, if it sets it.
    std::optional<std::string> Option(std::string_view name) const;
};

// The file's text, with its format version and its SHA-256.
std::string JobText(const Job& job);

// Reads a job's text; a refusal's code is a JobFault and its message says what is wrong.
Result<Job> ParseJob(std::string_view text);

// Reads the file at `path` (refused beyond `limit` bytes, so a device that never ends is not read
// forever), with the system's reason when it cannot be read.
Result<std::string> ReadFileBytes(const std::filesystem::path& path, std::uintmax_t limit);

// The largest job file read: the largest firmware file, base64 encoded, and room for the rest.
inline constexpr std::uintmax_t kMaxJobFileBytes = 24 * 1024 * 1024;

}  // namespace kvqor::production

template <>
struct std::is_error_code_enum<kvqor::production::JobFault> : std::true_type {};
