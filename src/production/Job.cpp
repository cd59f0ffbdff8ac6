// SPDX-License-Identifier: GPL-3.0-or-later
#include "production/Job.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>

#include "production/Sha256.h"

namespace kvqor::production {

namespace {

using Json = nlohmann::json;             // keys sorted: the form the hash is taken over
using Written = nlohmann::ordered_json;  // the file's own order, for people reading it

// PBKDF2 rounds: a few tenths of a second on a line PC, once per attempt.
constexpr int kPasswordIterations = 200'000;
// More than this would keep the window waiting for minutes at every attempt.
constexpr int kMaxPasswordIterations = 10'000'000;
// Salt and hash are kept as lower-case hex, so a stored password has a 32-character salt and a
// 64-character hash, as ReadPassword checks.
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

// Lets JobFault values travel in std::error_code. message() falls back to a generic text for any
// value the switch does not name.
class JobFaultCategoryImpl : public std::error_category {
public:
    const char* name() const noexcept override { return "kvqor-job"; }
    std::string message(int fault) const override {
        switch (static_cast<JobFault>(fault)) {
            case JobFault::Damaged:
                return "damaged";
            case JobFault::Truncated:
                return "truncated";
            case JobFault::HashMismatch:
                return "does not match its SHA-256";
            case JobFault::UnknownVersion:
                return "unknown format version";
        }
        return "job fault";
    }
};

// Pairs the readable message with the JobFault code, so callers can branch on the kind of fault
// without parsing the text.
Error Fault(JobFault fault, std::string message) {
    return {std::move(message), make_error_code(fault)};
}

std::string Base64(std::string_view bytes) {
    // EVP_EncodeBlock writes 4 characters per started 3 bytes plus a terminating NUL, hence the
    // extra byte. For 5 bytes that is 8 characters plus 1, and the resize drops the NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

// The bytes `text` encodes, which must be `size` long; empty when it is not base64 of that size.
std::optional<std::string> FromBase64(const std::string& text, std::size_t size) {
    // The length must match exactly the encoding of `size` bytes. For a size of 5 the text must be
    // 8 characters, which decode to 6 bytes before the resize trims them to 5. A size of 0 needs
    // empty text, and the decode is skipped.
    if (text.size() % 4 != 0 || text.size() != 4 * ((size + 2) / 3))
        return std::nullopt;
    std::string out(text.size() / 4 * 3, '\0');
    if (!text.empty() && EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                         reinterpret_cast<const unsigned char*>(text.data()),
                                         static_cast<int>(text.size())) < 0)
        return std::nullopt;
    // The padding decodes as zero bytes past the real end.
    out.resize(size);
    return out;
}

std::string DerivePassword(std::string_view password, const std::string& saltHex, int iterations) {
    // Turns each pair of hex digits into one salt byte. Salts read from a job have already been
    // checked by ReadPassword to be exactly 32 lower-case hex digits.
    std::string salt;
    for (std::size_t i = 0; i + 1 < saltHex.size(); i += 2)
        salt.push_back(static_cast<char>(std::stoi(saltHex.substr(i, 2), nullptr, 16)));
    unsigned char hash[kHashBytes];
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                      reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                      iterations, EVP_sha256(), sizeof hash, hash);
    return LowerHex(hash, sizeof hash);
}

// The text a job's content is hashed as: every field but the hash, keys sorted, no spaces.
std::string HashedForm(Json document) {
    // Parsing into Json sorts keys, so the hash does not depend on the order of fields in the
    // file. The sha256 field is removed because it cannot cover itself.
    document.erase("sha256");
    return document.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool IsHex(const std::string& text, std::size_t size) {
    return text.size() == size && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Reads the fields of a document whose hash matched; the first that is missing or of the wrong
// kind makes the job damaged.
class FieldReader {
public:
    explicit FieldReader(const Json& object, std::string where = {})
        : object_(object), where_(std::move(where)) {}

    // A missing or mistyped field yields an empty value and records a problem, so reading goes on
    // and only the first problem is reported.
    std::string Text(const char* name, bool required = true) {
        const auto it = object_.find(name);
        if (it == object_.end()) {
            if (required)
                Missing(name);
            return {};
        }
        if (!it->is_string()) {
            Wrong(name, "text");
            return {};
        }
        return it->get<std::string>();
    }

    std::optional<std::int64_t> Number(const char* name, bool required) {
        const auto it = object_.find(name);
        if (it == object_.end()) {
            if (required)
                Missing(name);
            return std::nullopt;
        }
        if (!it->is_number_integer()) {
            Wrong(name, "a whole number");
            return std::nullopt;
        }
        return it->get<std::int64_t>();
    }

    const Json* Child(const char* name, bool required, Json::value_t type) {
        const auto it = object_.find(name);
        if (it == object_.end()) {
            if (required)
                Missing(name);
            return nullptr;
        }
        if (it->type() != type) {
            Wrong(name, type == Json::value_t::array ? "a list" : "an object");
            return nullptr;
        }
        return &*it;
    }

    // Keeps only the first problem. An empty `why` leaves the reader unchanged, which lets
    // ReadPassword pass on a nested reader's result unconditionally.
    void Fail(std::string why) {
        if (problem_.empty())
            problem_ = std::move(why);
    }
    const std::string& Problem() const { return problem_; }
    // Gives the dotted path of a field, such as "image.size", when the reader has a prefix.
    std::string Where(const char* name) const { return where_.empty() ? name : where_ + "." + name; }

private:
    void Missing(const char* name) { Fail("it has no field \"" + Where(name) + "\""); }
    void Wrong(const char* name, const char* kind) {
        Fail("its field \"" + Where(name) + "\" is not " + kind);
    }

    const Json& object_;
    std::string where_;
    std::string problem_;
};

// Fails on the first item that is not a string. An empty list gives an empty vector.
std::optional<std::vector<std::string>> TextList(const Json& list) {
    std::vector<std::string> out;
    for (const Json& item : list) {
        if (!item.is_string())
            return std::nullopt;
        out.push_back(item.get<std::string>());
    }
    return out;
}

}  // namespace

// A single function-local instance, since std::error_code compares categories by address.
const std::error_category& JobFaultCategory() {
    static const JobFaultCategoryImpl category;
    return category;
}

std::error_code make_error_code(JobFault fault) {
    return {static_cast<int>(fault), JobFaultCategory()};
}

Result<void> Job::SetPassword(std::string_view text) {
    unsigned char salt[kSaltBytes];
    // Fresh random salt for every call, so two jobs with the same password store different hashes.
    if (RAND_bytes(salt, sizeof salt) != 1)
        return Error{"no random bytes for the password's salt", {}};
    JobPassword p;
    p.iterations = kPasswordIterations;
    p.salt = LowerHex(salt, sizeof salt);
    p.hash = DerivePassword(text, p.salt, p.iterations);
    password = std::move(p);
    return {};
}

bool Job::CheckPassword(std::string_view text) const {
    // A job without a password accepts any text.
    if (!password)
        return true;
    const std::string hash = DerivePassword(text, password->salt, password->iterations);
    // CRYPTO_memcmp takes the same time wherever the bytes differ, so the comparison does not
    // reveal how much of the hash matched.
    return hash.size() == password->hash.size() &&
           CRYPTO_memcmp(hash.data(), password->hash.data(), hash.size()) == 0;
}

std::optional<std::string> Job::Option(std::string_view name) const {
    // Returns the first option with that name. An option given without a value comes back as an
    // empty string.
    for (const auto& [n, value] : options) {
        if (n == name)
            return value;
    }
    return std::nullopt;
}

std::string JobText(const Job& job) {
    Written doc;
    doc["format"] = kJobFormatName;
    doc["version"] = kJobFormatVersion;
    // Writes an empty placeholder first so that sha256 keeps its place near the top in the written
    // file's order.
    doc["sha256"] = "";
    doc["command"] = job.command;
    doc["part"] = job.part;
    if (job.lockLevel)
        doc["lockLevel"] = *job.lockLevel;
    doc["ports"] = job.ports;
    if (std::any_of(job.labels.begin(), job.labels.end(), [](const std::string& l) { return !l.empty(); }))
        doc["labels"] = job.labels;
    Written options = Written::array();
    for (const auto& [name, value] : job.options)
        options.push_back(value.empty() ? Written::array({name}) : Written::array({name, value}));
    doc["options"] = std::move(options);
    doc["note"] = job.note;
    doc["createdBy"] = job.createdBy;
    doc["createdAt"] = job.createdAt;
    doc["madeWith"] = job.madeWith;
    if (job.password) {
        doc["password"] = {{"kdf", "pbkdf2-hmac-sha256"},
                           {"iterations", job.password->iterations},
                           {"salt", job.password->salt},
                           {"hash", job.password->hash}};
    }
    if (job.image) {
        const JobImage& image = *job.image;
        Written i;
        i["name"] = image.name;
        if (!image.format.empty())
            i["format"] = image.format;
        i["size"] = image.bytes.size();
        i["sha256"] = image.sha256;
        i["checksum"] = image.checksum;
        i["base64"] = Base64(image.bytes);
        doc["image"] = std::move(i);
    }
    // Text that is not UTF-8 is written with replacement characters, and hashed as written.
    const auto text = [](const Written& d, int indent) {
        return d.dump(indent, ' ', false, Written::error_handler_t::replace);
    };
    // The document is dumped compactly and parsed back into sorted Json before hashing. Any
    // replacement characters are therefore applied first, and the hash covers the same text that
    // ParseJob will parse.
    doc["sha256"] = Sha256Hex(HashedForm(Json::parse(text(doc, -1))));
    return text(doc, 2) + "\n";
}

namespace {

// The job's document, once it is a kvqor job of this format version whose content matches its
// SHA-256.
Result<Json> SealedDocument(std::string_view text) {
    Json doc;
    try {
        doc = Json::parse(text);
    } catch (const Json::parse_error& e) {
        // The reader got to the end and wanted more: the file was cut short.
        if (e.byte >= text.size() || text.find_first_not_of(" \t\r\n") == std::string_view::npos)
            return Fault(JobFault::Truncated, "it is truncated: it ends in the middle of its content");
        return Fault(JobFault::Damaged, "it is damaged: not JSON at byte " + std::to_string(e.byte));
    }
    const auto format = doc.is_object() ? doc.find("format") : doc.end();
    if (!doc.is_object() || format == doc.end() || !format->is_string() ||
        format->get<std::string>() != kJobFormatName)
        return Fault(JobFault::Damaged, "it is damaged: not a kvqor job");
    const auto version = doc.find("version");
    if (version == doc.end() || !version->is_number_integer())
        return Fault(JobFault::Damaged, "it is damaged: no format version");
    // The version is checked before the hash, so a job of another version is reported as
    // UnknownVersion rather than as a hash mismatch.
    if (*version != kJobFormatVersion) {
        return Fault(JobFault::UnknownVersion, "it is of job format version " + version->dump() +
                                                   "; this kvqor reads version " +
                                                   std::to_string(kJobFormatVersion));
    }
    const auto sealed = doc.find("sha256");
    if (sealed == doc.end() || !sealed->is_string())
        return Fault(JobFault::Damaged, "it is damaged: it has no SHA-256");
    // Recomputes the hash over the parsed document in the same sorted, compact form that JobText
    // hashed.
    if (Sha256Hex(HashedForm(doc)) != sealed->get<std::string>())
        return Fault(JobFault::HashMismatch,
                     "its content does not match its SHA-256: it was changed after it was saved");
    return doc;
}

// The ports and the options; a list that is not what it should be is told to `fields`.
void ReadLists(FieldReader& fields, Job& job) {
    if (const Json* ports = fields.Child("ports", true, Json::value_t::array)) {
        if (auto list = TextList(*ports))
            job.ports = std::move(*list);
        else
            fields.Fail("its field \"ports\" is not a list of text");
    }
    // Optional: the slots are named by their ports where the job gives no labels.
    if (const Json* labels = fields.Child("labels", false, Json::value_t::array)) {
        if (auto list = TextList(*labels))
            job.labels = std::move(*list);
        else
            fields.Fail("its field \"labels\" is not a list of text");
        // Labels are compared with ports only when nothing has failed yet, since a failed ports
        // list would leave the count at zero.
        if (fields.Problem().empty() && job.labels.size() != job.ports.size())
            fields.Fail("its field \"labels\" has " + std::to_string(job.labels.size()) + " labels for " +
                        std::to_string(job.ports.size()) + " ports");
    }
    if (const Json* options = fields.Child("options", true, Json::value_t::array)) {
        for (const Json& option : *options) {
            const auto pair = option.is_array() ? TextList(option) : std::nullopt;
            // Each option must be a list of one or two strings whose first starts with "--".
            // Reading stops at the first bad option.
            if (!pair || pair->empty() || pair->size() > 2 || !(*pair)[0].starts_with("--")) {
                fields.Fail("its option " + option.dump() + " is not a name and a value");
                break;
            }
            job.options.emplace_back((*pair)[0], pair->size() == 2 ? (*pair)[1] : std::string());
        }
    }
}

JobPassword ReadPassword(const Json& password, FieldReader& fields) {
    FieldReader p(password, "password");
    JobPassword value;
    const std::string kdf = p.Text("kdf");
    // A missing iterations field becomes 0, which the range check below rejects.
    value.iterations = static_cast<int>(p.Number("iterations", true).value_or(0));
    value.salt = p.Text("salt");
    value.hash = p.Text("hash");
    if (p.Problem().empty() &&
        (kdf != "pbkdf2-hmac-sha256" || value.iterations < 1 || value.iterations > kMaxPasswordIterations ||
         !IsHex(value.salt, 2 * kSaltBytes) || !IsHex(value.hash, 2 * kHashBytes)))
        p.Fail("its password is not a PBKDF2-HMAC-SHA256 hash");
    // Problems in the password object become the job's problem, reported through ParseJob along
    // with any other field problem.
    fields.Fail(p.Problem());
    return value;
}

// The firmware image, its bytes checked against its SHA-256.
Result<JobImage> ReadImage(const Json& image) {
    FieldReader i(image, "image");
    JobImage value;
    value.name = i.Text("name");
    value.format = i.Text("format", false);
    const auto size = i.Number("size", true);
    value.sha256 = i.Text("sha256");
    value.checksum = i.Text("checksum");
    const std::string base64 = i.Text("base64");
    // Base64 is decoded only when every field was read. A missing or negative size also leads to
    // the "not base64" message.
    if (i.Problem().empty()) {
        auto bytes = size && *size >= 0 ? FromBase64(base64, static_cast<std::size_t>(*size)) : std::nullopt;
        if (!bytes)
            i.Fail("its image is not base64 of " + (size ? std::to_string(*size) : std::string()) + " bytes");
        else
            value.bytes = std::move(*bytes);
    }
    // Structural problems are reported as Damaged. A decoded image whose bytes differ from its
    // stated SHA-256 is reported separately as HashMismatch.
    if (!i.Problem().empty())
        return Fault(JobFault::Damaged, "it is damaged: " + i.Problem());
    if (Sha256Hex(value.bytes) != value.sha256)
        return Fault(JobFault::HashMismatch, "its firmware image does not match the image's SHA-256");
    return value;
}

}  // namespace

Result<Job> ParseJob(std::string_view text) {
    const Result<Json> doc = SealedDocument(text);
    if (!doc)
        return doc.Failure();
    Job job;
    FieldReader fields(*doc);
    job.command = fields.Text("command");
    job.part = fields.Text("part");
    if (const auto level = fields.Number("lockLevel", false))
        job.lockLevel = static_cast<int>(*level);
    ReadLists(fields, job);
    job.note = fields.Text("note");
    job.createdBy = fields.Text("createdBy");
    job.createdAt = fields.Text("createdAt");
    job.madeWith = fields.Text("madeWith");
    if (const Json* password = fields.Child("password", false, Json::value_t::object))
        job.password = ReadPassword(*password, fields);
    // An image failure is returned at once, ahead of any problem already recorded for the other
    // fields. Otherwise the first field problem is reported as damage.
    if (const Json* image = fields.Child("image", false, Json::value_t::object)) {
        Result<JobImage> value = ReadImage(*image);
        if (!value)
            return value.Failure();
        job.image = std::move(*value);
    }
    if (!fields.Problem().empty())
        return Fault(JobFault::Damaged, "it is damaged: " + fields.Problem());
    return job;
}

Result<std::string> ReadFileBytes(const std::filesystem::path& path, std::uintmax_t limit) {
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer. It is cleared again
    // before reading, so that reads block normally.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return Error::FromErrno(errno);
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        return Error::FromErrno(EISDIR);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::string bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            return Error::FromErrno(error);
        }
        if (got == 0)
            break;
        bytes.append(chunk, static_cast<std::size_t>(got));
        // The limit is checked after each chunk, so a file of exactly `limit` bytes is accepted,
        // and at most one chunk beyond the limit is read before EFBIG.
        if (bytes.size() > limit) {
            ::close(fd);
            return Error::FromErrno(EFBIG);
        }
    }
    ::close(fd);
    return bytes;
}

}  // namespace kvqor::production
