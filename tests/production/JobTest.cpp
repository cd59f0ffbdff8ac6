// SPDX-License-Identifier: GPL-3.0-or-later
// Job files: what is saved comes back whole, and a file that was changed, cut short, damaged or
// written by a later version is refused with its reason.

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "production/Job.h"
#include "production/Sha256.h"
#include "tests/support/CaseName.h"
#include "tests/support/Ok.h"

namespace kvqor::production {
namespace {

using test::PrintTo;

// The hash is taken from `bytes` before the string is moved into the image, so the image's own
// SHA-256 always agrees with its content. Name, checksum and format are fixed values that a round
// trip only has to return unchanged.
JobImage ImageOf(std::string bytes) {
    JobImage image;
    image.name = "blink.bin";
    image.sha256 = Sha256Hex(bytes);
    image.bytes = std::move(bytes);
    image.checksum = "1234H";
    image.format = "bin";
    return image;
}

// Every field is filled with text that the written form must carry through unchanged: quotes
// inside a label and the note, a non-ASCII dash, an empty label, an option with an empty value,
// and ports of two kinds. No password is set.
Job SampleJob() {
    Job job;
    job.command = "auto";
    job.part = "AT89C51";
    job.lockLevel = 3;
    // Every byte value, and a size that leaves base64 padding.
    std::string bytes;
    // The loop runs 513 times, and the cast to char wraps at 256, so each byte value 0 to 255
    // appears twice, followed by one more zero byte.
    for (int i = 0; i < 256 * 2 + 1; ++i)
        bytes.push_back(static_cast<char>(i));
    job.image = ImageOf(bytes);
    // There are two ports, so any labels written for this job must number exactly two.
    job.ports = {"ttyUSB0", "tcp:127.0.0.1:3001"};
    // Labels pair with ports by position, and an empty label is allowed among them.
    job.labels = {"", "Slot B \"left\""};
    // Options are ordered key/value pairs, and a flag keeps its empty value as an empty string.
    job.options = {{"--serial", "7F0,1000,format=bcd"}, {"--db", "line 3.db"}, {"--some-flag", ""}};
    job.note = "Board rev. C \"blue\" — check the crystal";
    job.createdBy = "eng@line3";
    job.createdAt = "2026-12-13T04:00:00.000Z";
    job.madeWith = "1.2.3";
    return job;
}

TEST(JobFile, KeepsEveryFieldThroughItsText) {
    const Job saved = SampleJob();
    // JobText writes the job and ParseJob reads it back; every field below is compared against the
    // job that was written.
    const Result<Job> read = ParseJob(JobText(saved));
    ASSERT_TRUE(test::Ok(read));
    EXPECT_EQ(read->command, saved.command);
    EXPECT_EQ(read->part, saved.part);
    EXPECT_EQ(read->lockLevel, saved.lockLevel);
    // The image is optional, so its presence is asserted before any of its fields are
    // dereferenced.
    ASSERT_TRUE(read->image);
    EXPECT_EQ(read->image->bytes, saved.image->bytes);
    EXPECT_EQ(read->image->name, saved.image->name);
    EXPECT_EQ(read->image->sha256, saved.image->sha256);
    EXPECT_EQ(read->image->checksum, saved.image->checksum);
    EXPECT_EQ(read->image->format, saved.image->format);
    EXPECT_EQ(read->ports, saved.ports);
    EXPECT_EQ(read->labels, saved.labels);
    EXPECT_EQ(read->options, saved.options);
    EXPECT_EQ(read->note, saved.note);
    EXPECT_EQ(read->createdBy, saved.createdBy);
    EXPECT_EQ(read->createdAt, saved.createdAt);
    EXPECT_EQ(read->madeWith, saved.madeWith);
    // No password was set, so none is written and none is read back.
    EXPECT_FALSE(read->password);
    // Option looks a key up among the pairs; a key that is not present yields nullopt rather than
    // an empty string.
    EXPECT_EQ(read->Option("--db"), "line 3.db");
    EXPECT_EQ(read->Option("--port"), std::nullopt);

    // A job without an image (erase) and without a lock level stays without them.
    Job erase;
    erase.command = "erase";
    erase.part = "AT89C2051";
    const Result<Job> readErase = ParseJob(JobText(erase));
    ASSERT_TRUE(test::Ok(readErase));
    EXPECT_FALSE(readErase->image);
    EXPECT_FALSE(readErase->lockLevel);

    // Labels that are all the ports' own names are not written: such a job is byte for byte the
    // one without labels, which an older kvqor reads too.
    Job unlabelled = SampleJob();
    unlabelled.labels.clear();
    const std::string withoutLabels = JobText(unlabelled);
    EXPECT_EQ(withoutLabels.find("\"labels\""), std::string::npos);
    unlabelled.labels = {"", ""};
    EXPECT_EQ(JobText(unlabelled), withoutLabels);
    // Reading that text gives an empty list, not two empty strings.
    const Result<Job> readUnlabelled = ParseJob(withoutLabels);
    ASSERT_TRUE(test::Ok(readUnlabelled));
    EXPECT_TRUE(readUnlabelled->labels.empty());
}

TEST(JobFile, KeepsASaltedPasswordHashThatTellsTheRightPassword) {
    Job job = SampleJob();
    // SetPassword returns a Result, so setting the password can itself fail.
    ASSERT_TRUE(test::Ok(job.SetPassword("line 3 secret")));
    const std::string text = JobText(job);
    // Only a salted hash is written; the password itself appears nowhere in the text.
    EXPECT_EQ(text.find("line 3 secret"), std::string::npos);
    const Result<Job> read = ParseJob(text);
    ASSERT_TRUE(test::Ok(read));
    EXPECT_TRUE(read->CheckPassword("line 3 secret"));
    // Changing the case of one letter is enough for the password to be refused, and so is an empty
    // one.
    EXPECT_FALSE(read->CheckPassword("line 3 secreT"));
    EXPECT_FALSE(read->CheckPassword(""));
    // The same password in another job is hashed with another salt.
    Job other = SampleJob();
    ASSERT_TRUE(test::Ok(other.SetPassword("line 3 secret")));
    // Two SetPassword calls with the same password draw different salts, and so produce different
    // hashes.
    EXPECT_NE(other.password->salt, read->password->salt);
    EXPECT_NE(other.password->hash, read->password->hash);
    // A job without a password accepts any password at all.
    EXPECT_TRUE(SampleJob().CheckPassword("anything"));
}

// Each case has a name, an edit applied to a sealed job's text, the JobFault code ParseJob must
// report, and a phrase its message must contain.
struct FaultCase {
    const char* name;
    std::function<std::string(std::string)> change;
    JobFault fault;
    const char* says;
};

// Only the first occurrence of `from` is replaced. If `from` is absent, a non-fatal failure is
// recorded and the text is returned unchanged, so the case still runs.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// One base64 character in the middle of the image changed to another.
std::string ImageByteChanged(std::string text) {
    // The searched prefix `"base64": "` is 11 characters long, and 40 more steps land inside the
    // encoded image itself.
    const auto at = text.find("\"base64\": \"") + 11 + 40;
    // Swapping A and B always changes the character and keeps it a valid base64 letter, so the
    // text is still readable and only the hash check can catch the change.
    text[at] = text[at] == 'A' ? 'B' : 'A';
    return text;
}

// The first three edits keep the text valid JSON and must be caught by the seal. Cuts and the
// empty text count as Truncated, not Damaged. The other cases change the version, break the
// syntax, replace the job with a foreign document, or rename the first "sha256" key.
const FaultCase kFaults[] = {
    {"ImageByteChanged", ImageByteChanged, JobFault::HashMismatch, "does not match its SHA-256"},
    {"PartChanged", [](std::string t) { return Replaced(t, "AT89C51", "AT89C52"); }, JobFault::HashMismatch,
     "does not match its SHA-256"},
    {"NoteChanged", [](std::string t) { return Replaced(t, "rev. C", "rev. D"); }, JobFault::HashMismatch,
     "does not match its SHA-256"},
    {"Truncated", [](std::string t) { return t.substr(0, t.size() / 2); }, JobFault::Truncated, "truncated"},
    {"CutBeforeTheLastBrace", [](std::string t) { return t.substr(0, t.rfind('}')); }, JobFault::Truncated,
     "truncated"},
    {"Empty", [](std::string) { return std::string(); }, JobFault::Truncated, "truncated"},
    {"FutureVersion", [](std::string t) { return Replaced(t, "\"version\": 1,", "\"version\": 2,"); },
     JobFault::UnknownVersion, "version 2; this kvqor reads version 1"},
    {"NotJson", [](std::string t) { return Replaced(t, "\"ports\":", "\"ports\"="); }, JobFault::Damaged,
     "damaged: not JSON"},
    {"NotAJob", [](std::string) { return std::string(R"({"format": "something else", "version": 1})"); },
     JobFault::Damaged, "damaged: not a kvqor job"},
    {"NoHash", [](std::string t) { return Replaced(t, "\"sha256\": \"", "\"sha255\": \""); },
     JobFault::Damaged, "damaged: it has no SHA-256"},
};

class JobFileFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(JobFileFault, IsRefusedWithItsReason) {
    // Each case edits the text of the same sample job before parsing it.
    const std::string text = GetParam().change(JobText(SampleJob()));
    const Result<Job> read = ParseJob(text);
    ASSERT_FALSE(read);
    // On a mismatch the failure's message is printed, to show what ParseJob actually said.
    EXPECT_EQ(read.Failure().code, GetParam().fault) << read.Failure().message;
    EXPECT_NE(read.Failure().message.find(GetParam().says), std::string::npos) << read.Failure().message;
}

INSTANTIATE_TEST_SUITE_P(Changed, JobFileFault, ::testing::ValuesIn(kFaults), test::CaseName{});

// The job's text with its labels replaced and sealed again, as a program that wrote them so would.
std::string WithLabels(const nlohmann::json& labels) {
    // The sample's text is parsed, its labels are replaced, and the seal is recomputed over the
    // compact dump of the document without its sha256 key. The seal still holds, so the refusal
    // must come from the labels check itself.
    nlohmann::json doc = nlohmann::json::parse(JobText(SampleJob()));
    doc["labels"] = labels;
    nlohmann::json hashed = doc;
    hashed.erase("sha256");
    doc["sha256"] = Sha256Hex(hashed.dump());
    // The result is written with an indent of 2, while the seal was computed on the compact dump;
    // ParseJob must still accept that seal.
    return doc.dump(2);
}

struct LabelCase {
    const char* name;
    nlohmann::json labels;
    const char* says;
};

// The sample has two ports. The cases are a plain string, a list holding a number, one label, and
// three labels.
const LabelCase kBadLabels[] = {
    {"Text", "Slot A", "its field \"labels\" is not a list"},
    {"NumberInTheList", nlohmann::json::array({"Slot A", 2}), "its field \"labels\" is not a list of text"},
    {"FewerThanPorts", nlohmann::json::array({"Slot A"}), "its field \"labels\" has 1 labels for 2 ports"},
    {"MoreThanPorts", nlohmann::json::array({"A", "B", "C"}), "has 3 labels for 2 ports"},
};

class JobFileLabels : public ::testing::TestWithParam<LabelCase> {};

TEST_P(JobFileLabels, ThatDoNotNameEachPortAreRefusedAsDamaged) {
    const Result<Job> read = ParseJob(WithLabels(GetParam().labels));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.Failure().code, JobFault::Damaged) << read.Failure().message;
    EXPECT_NE(read.Failure().message.find(GetParam().says), std::string::npos) << read.Failure().message;
}

INSTANTIATE_TEST_SUITE_P(Sealed, JobFileLabels, ::testing::ValuesIn(kBadLabels), test::CaseName{});

// JobText seals the job after the image's hash has been changed, so the whole-file seal still
// matches and only the image's own check can fail.
TEST(JobFile, RefusesAnImageThatDoesNotMatchItsOwnHash) {
    // Sealed as a whole, but the image's own SHA-256 names other bytes.
    Job job = SampleJob();
    job.image->sha256 = Sha256Hex("other bytes");
    const Result<Job> read = ParseJob(JobText(job));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.Failure().code, JobFault::HashMismatch);
    // The message names the firmware image, which tells this failure apart from a failure of the
    // whole-file seal.
    EXPECT_NE(read.Failure().message.find("firmware image"), std::string::npos) << read.Failure().message;
}

}  // namespace
}  // namespace kvqor::production
