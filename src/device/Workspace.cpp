// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/Workspace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "device/Catalogue.h"
#include "device/ElfImage.h"
#include "device/FuseLayout.h"
#include "device/HexDump.h"
#include "device/IntelHex.h"
#include "device/SRecord.h"
#include "device/SafeWrite.h"
#include "link/Hex.h"

namespace kvqor {

namespace {

// Reads one text member of the catalogue entry through a pointer to that member, so every
// catalogue getter shares this one check; with no part chosen the result is an empty string.
std::string TextOf(const StructureDevice* part, std::string_view StructureDevice::*field) {
    return part != nullptr ? std::string(part->*field) : std::string();
}

// The error's text is the title, a line break, then "path: reason", where the reason is the
// message of the errno value. The code travels with it so a caller can tell the reason apart
// without parsing the text.
Error FileError(std::string_view title, const std::filesystem::path& path, int error) {
    const std::error_code code(error, std::generic_category());
    return {std::string(title) + "\n" + path.string() + ": " + code.message(), code};
}

// Closes the descriptor on every way out of OpenImageFile.
class FileDescriptor {
public:
    // Takes ownership of whatever open returned, including -1 on failure. The destructor then
    // skips the close, and copying is deleted so the descriptor is closed exactly once.
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int Get() const { return fd_; }

private:
    int fd_;
};

// "a FIFO", "a character device": what a file that is not a regular one is.
const char* FileKindName(mode_t mode) {
    // Only names the kinds OpenImageFile refuses; regular files and directories are sorted out
    // before this is called.
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "another kind of file";
}

}  // namespace

std::string DataOverFFFFText(std::size_t line) {
    return "Data Over FFFFH In Line " + std::to_string(line);
}

// Zero gives an empty string so the status line stays blank; 1 takes the singular, e.g. 1 gives "1
// Record With Wrong Checksum".
std::string BadChecksumText(std::size_t count) {
    if (count == 0)
        return {};
    return std::to_string(count) +
           (count == 1 ? " Record With Wrong Checksum" : " Records With Wrong Checksum");
}

std::string ShortRecordsText(std::size_t count) {
    if (count == 0)
        return {};
    return std::to_string(count) +
           (count == 1 ? " Record Cut Short, Not Loaded" : " Records Cut Short, Not Loaded");
}

// Either separator counts, so "C:\fw\a.hex" and "fw/a.hex" both give "a.hex". A name without one
// comes back whole, and one ending in a separator gives an empty string.
std::string BareFileName(std::string_view chosen) {
    const auto slash = chosen.find_last_of("\\/");
    return std::string(slash == std::string_view::npos ? chosen : chosen.substr(slash + 1));
}

std::string Workspace::CurName() const {
    return TextOf(part_, &StructureDevice::DeviceName);
}

std::string Workspace::CurLockBits() const {
    return TextOf(part_, &StructureDevice::DeviceLockBits);
}

std::string Workspace::CurEnd() const {
    return TextOf(part_, &StructureDevice::DeviceEnd);
}

std::string Workspace::CurCode() const {
    return TextOf(part_, &StructureDevice::DeviceCode);
}

std::string Workspace::Device_Algo() const {
    return TextOf(part_, &StructureDevice::DeviceAlgo);
}

std::string Workspace::Device_Vpp() const {
    return TextOf(part_, &StructureDevice::DeviceVpp);
}

// Shows deviceEnd_, the value parsed when the part was chosen, formatted again by HexWordToStr4H
// rather than copied from the catalogue text.
std::string Workspace::Device_End() const {
    return part_ != nullptr ? HexWordToStr4H(deviceEnd_) : std::string();
}

// Stays blank until a load that had data, or a passing read, sets bufferEndShown_.
std::string Workspace::Buffer_End() const {
    return bufferEndShown_ ? HexWordToStr4H(Buffer.BufferEndAddr) : std::string();
}

std::string Workspace::Buffer_Sum() const {
    return sum_ ? HexWordToStr4H(*sum_) : std::string();
}

// Only ever turns entries on; nothing in this class turns Program, Verify or Auto off again.
void Workspace::EnableBufferEntries() {
    Enable(DeviceEntry::Program, true);
    Enable(DeviceEntry::Verify, true);
    Enable(DeviceEntry::Auto, true);
}

// A valid index replaces the part and parses its end and lock-bit count from the catalogue's hex
// text. Lock1 to Lock3 and Fuse are switched off here so the rules below switch them on fresh for
// the new part. Erase, Blank and Read need nothing but a part.
Notices Workspace::SelectDeviceChange(int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < DeviceTable.size()) {
        part_ = &DeviceTable[static_cast<std::size_t>(index)];
        deviceEnd_ = HexStr4ToWord(part_->DeviceEnd);
        lockBits_ = HexStr4ToWord(part_->DeviceLockBits);
        for (DeviceEntry entry :
             {DeviceEntry::Lock1, DeviceEntry::Lock2, DeviceEntry::Lock3, DeviceEntry::Fuse}) {
            Enable(entry, false);
        }
        Enable(DeviceEntry::Erase, true);
        Enable(DeviceEntry::Blank, true);
        Enable(DeviceEntry::Read, true);
        if (Buffer.FileLoaded)
            EnableBufferEntries();
    }
    // Text typed into the box: the rules below run again on the part chosen before (if any).
    ShowBufferSum(DeviceEnd());
    // Fuse is offered only when a fuse layout exists for the part's code.
    if (part_ != nullptr && FindFuseLayout(part_->DeviceCode) != nullptr)
        Enable(DeviceEntry::Fuse, true);
    // One lock entry for each lock bit.
    const int locks = LockBits();
    if (locks >= 1)
        Enable(DeviceEntry::Lock1, true);
    if (locks >= 2)
        Enable(DeviceEntry::Lock2, true);
    if (locks >= 3)
        Enable(DeviceEntry::Lock3, true);

    // The adapter prompt goes in before the buffer warning, and the front end shows them in that
    // order.
    Notices notices;
    // The AT90S8535 only fits the socket through its adapter; ask for it on every change.
    if (part_ != nullptr && part_->DeviceName == kAdapterPart)
        notices.push_back({Notice::Kind::AdapterPrompt, std::string(kAdapterCaption)});
    // With no file loaded there is no buffer data to compare against the device end.
    if (Buffer.FileLoaded) {
        if (auto warning = CheckBufferOverEnd())
            notices.push_back(*warning);
    }
    return notices;
}

// Warns only when the data reaches strictly past the device end. For example, an end of 07FFh with
// a data end of 0FFFh warns, while equal addresses do not.
std::optional<Notice> Workspace::CheckBufferOverEnd() const {
    if (DeviceEnd() < Buffer.DataEnd())
        return Notice{Notice::Kind::Warning, std::string(kBufferOverEnd)};
    return std::nullopt;
}

// Stored in sum_ so Buffer_Sum shows this value until the next call, whichever caller made it.
std::uint16_t Workspace::ShowBufferSum(std::uint16_t end) {
    const std::uint16_t sum = Buffer.Sum(end);
    sum_ = sum;
    return sum;
}

LoadReport Workspace::OpenHexFile(const std::filesystem::path& path, std::string_view bareName) {
    return OpenImageFile(path, bareName, ImageFormat::IntelHex);
}

LoadReport Workspace::OpenImageFile(const std::filesystem::path& path, std::string_view bareName,
                                    std::optional<ImageFormat> format) {
    // Set before anything can fail, so the file name field changes even when the load is refused
    // or fails.
    SelectFileName = std::string(bareName);
    LoadReport report;
    // Each failure path goes through here: it sets the outcome, adds an error notice carrying the
    // message, and keeps the Error. Refusals carry no system code.
    auto fail = [&](LoadOutcome outcome, Error failure) {
        report.outcome = outcome;
        report.notices.push_back({Notice::Kind::Error, failure.message});
        report.failure = std::move(failure);
        return report;
    };
    auto refuse = [&](std::string_view title, const std::string& detail) {
        return fail(LoadOutcome::Refused, {std::string(title) + "\n" + path.string() + ": " + detail, {}});
    };
    auto readFailed = [&](int error) {
        return fail(LoadOutcome::ReadFailed, FileError(kReadFileError, path, error));
    };

    // Firmware comes from regular files only: a FIFO whose writer stays silent would hang the load,
    // and a device such as /dev/zero or /dev/urandom never ends. Looked at before opening, so a
    // device is not even opened, and again on what was opened, in case the name changed between.
    auto notRegular = [&](mode_t mode) {
        return refuse(kOpenFileError, std::string("not a regular file (") + FileKindName(mode) + ")");
    };
    struct stat info {};
    // If stat fails, for example because the name does not exist, the open below reports the
    // reason. A directory passes this check and is given EISDIR after the open.
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
        return notRegular(info.st_mode);
    // Not blocking in open: should a FIFO take the name after the look, the open does not wait.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    int openError = 0;
    if (file.Get() < 0 || ::fstat(file.Get(), &info) != 0)
        openError = errno;
    else if (S_ISDIR(info.st_mode))
        openError = EISDIR;
    // An open failure's message is the title alone; the path and reason are carried only by the
    // error code.
    if (openError != 0)
        return fail(LoadOutcome::OpenFailed,
                    {std::string(kOpenFileError), {openError, std::generic_category()}});
    if (!S_ISREG(info.st_mode))
        return notRegular(info.st_mode);
    ::fcntl(file.Get(), F_SETFL, ::fcntl(file.Get(), F_GETFL) & ~O_NONBLOCK);
    const auto tooLarge = [&] { return readFailed(EFBIG); };
    // The size from fstat is checked before reading. The running total is checked again while
    // reading, because the file may grow or report a wrong size.
    if (static_cast<std::uintmax_t>(info.st_size) > kMaxFileBytes)
        return tooLarge();
    // Only a .bin name decides the format before reading; any other name waits for the content to
    // be detected.
    if (!format && FormatOfName(path.filename().string()) == ImageFormat::Binary)
        format = ImageFormat::Binary;

    // Records go into a copy first: a file that cannot be read to its end leaves the buffer as it
    // was, instead of half replaced and taken for a complete load.
    HexImage image;
    // Addresses that no record writes keep FFh.
    image.fill(0xFF);
    IntelHexReader reader(image);
    // Intel HEX is read piece by piece as it comes; the other formats, and the beginning of a
    // file whose format is not yet told, are kept whole.
    std::string kept;
    bool refuseUnknown = false;
    // Runs detection on everything kept so far. Once Intel HEX is recognised, the kept bytes go to
    // the reader and are dropped, so later chunks go straight to it. With `whole` true the end of
    // the file has been reached.
    auto decide = [&](bool whole) {
        switch (DetectFormat(kept, whole)) {
            case Detected::Undecided:
                return;
            case Detected::IntelHex:
                format = ImageFormat::IntelHex;
                break;
            case Detected::SRecord:
                format = ImageFormat::SRecord;
                break;
            case Detected::Elf:
                format = ImageFormat::Elf;
                break;
            case Detected::Unknown:
                // A file named for a format is read as one, and its reader says what is wrong.
                format = FormatOfName(path.filename().string());
                if (!format)
                    refuseUnknown = true;
                break;
        }
        if (format == ImageFormat::IntelHex) {
            reader.Feed(kept);
            kept.clear();
        }
    };
    std::array<char, 64 * 1024> chunk{};
    std::uintmax_t total = 0;
    while (true) {
        const ssize_t got = ::read(file.Get(), chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return readFailed(errno);
        }
        if (got == 0)
            break;
        total += static_cast<std::uintmax_t>(got);
        if (total > kMaxFileBytes)
            return tooLarge();  // a pipe or a device that never ends
        const std::string_view piece(chunk.data(), static_cast<std::size_t>(got));
        // A false return from Feed ends the reading early; the rest of the file stays unread, and
        // the reader's result below reports why.
        if (format == ImageFormat::IntelHex) {
            if (!reader.Feed(piece))
                break;
            continue;
        }
        // One byte more than the buffer holds is enough to refuse a binary; it is not read further.
        if (format == ImageFormat::Binary && kept.size() + piece.size() > kMaxBinarySize + 1) {
            return refuse(kBinaryOver64K, "more than " + std::to_string(kMaxBinarySize) +
                                              " bytes; the buffer holds " + std::to_string(kMaxBinarySize));
        }
        kept.append(piece);
        // While the format is unknown, detection runs again on all kept bytes after each chunk.
        if (!format) {
            decide(false);
            if (refuseUnknown)
                return refuse(kUnknownFileFormat, std::string(kExpectedFormats));
        }
    }
    // End of file with the format still unknown: detection decides on the whole content.
    if (!format) {
        decide(true);
        if (refuseUnknown)
            return refuse(kUnknownFileFormat, std::string(kExpectedFormats));
    }
    report.format = *format;

    // Both stay empty for a file without data; BufferEndAddr then keeps its earlier value.
    std::optional<std::uint16_t> lastDataEnd;
    std::optional<std::uint16_t> highest;
    switch (*format) {
        case ImageFormat::IntelHex: {
            reader.Finish();
            const RecordReadResult& result = reader.Result();
            lastDataEnd = result.lastDataEnd;
            highest = result.highestAddress;
            report.badChecksums = result.badChecksums;
            report.firstBadLine = result.firstBadLine;
            report.shortRecords = result.shortRecords;
            report.firstShortLine = result.firstShortLine;
            // Reported only when something was read and no stop occurred; a stopped read reports
            // its stop instead.
            report.noEndRecord = (result.dataRecords > 0 || result.shortRecords > 0) && !result.endRecord &&
                                 result.stop == RecordStop::None;
            // Unlike the other formats, a stopped Intel HEX read is not refused: the records
            // before the bad line replace the buffer below.
            if (result.stop != RecordStop::None) {
                report.outcome = LoadOutcome::Stopped;
                report.stopLine = result.stopLine;
                report.notices.push_back({Notice::Kind::Error, result.stop == RecordStop::FormatError
                                                                   ? std::string(kFormatIntelHexError)
                                                                   : DataOverFFFFText(result.stopLine)});
            }
            break;
        }
        case ImageFormat::SRecord: {
            // S-records are parsed only after the whole file is in memory. Any stop refuses the
            // file, leaving the buffer untouched.
            const RecordReadResult result = ReadSRecords(kept, image);
            const std::string line = "line " + std::to_string(result.stopLine);
            switch (result.stop) {
                case RecordStop::None:
                    break;
                case RecordStop::FormatError:
                    return refuse(kFormatSRecordError, line + " is not a whole S-record");
                case RecordStop::AddressAboveFFFF:
                    return refuse(DataOverFFFFText(result.stopLine), "the code memory ends at FFFFh");
                case RecordStop::WrongCount:
                    return refuse(kFormatSRecordError,
                                  line + ": the record count is not the number of data records before it (" +
                                      std::to_string(result.dataRecords) + ")");
                case RecordStop::CountWithData:
                    return refuse(kFormatSRecordError, line + ": a record count that carries data");
                case RecordStop::AfterEndRecord:
                    return refuse(kFormatSRecordError, line + " follows the end record (S7, S8 or S9)");
            }
            lastDataEnd = result.lastDataEnd;
            highest = result.highestAddress;
            report.badChecksums = result.badChecksums;
            report.firstBadLine = result.firstBadLine;
            report.noEndRecord = result.dataRecords > 0 && !result.endRecord;
            break;
        }
        case ImageFormat::Elf: {
            Result<ElfContent> result = ReadElf(kept, image);
            if (!result)
                return refuse(kFormatElfError, result.Failure().message);
            lastDataEnd = result->lastDataEnd;  // the highest segment's end, whatever their order
            highest = lastDataEnd;
            report.leftOut = std::move(result->leftOut);
            break;
        }
        // Bytes load from 0000h, so 2048 bytes give a data end of 07FFh; an empty file leaves no
        // data end.
        case ImageFormat::Binary:
            if (kept.size() > kMaxBinarySize)
                return refuse(kBinaryOver64K, std::to_string(kept.size()) + " bytes; the buffer holds " +
                                                  std::to_string(kMaxBinarySize));
            ReadBinary(kept, image);
            if (!kept.empty())
                lastDataEnd = static_cast<std::uint16_t>(kept.size() - 1);
            highest = lastDataEnd;
            break;
    }

    // The only place the buffer changes, reached after every refusal has been checked.
    Buffer.HexBuffer = std::move(image);
    Buffer.HighestLoadedAddr = highest;
    if (lastDataEnd) {
        Buffer.BufferEndAddr = *lastDataEnd;
        bufferEndShown_ = true;
    }

    // Set even when the file held no data.
    Buffer.FileLoaded = true;
    if (DeviceSelected()) {
        EnableBufferEntries();
        if (auto warning = CheckBufferOverEnd())
            report.notices.push_back(*warning);
    }
    // The sum covers 0000h to the device end once a part is chosen, else to BufferEndAddr, which
    // may still be 0 or an earlier value.
    ShowBufferSum(DeviceSelected() ? DeviceEnd() : Buffer.BufferEndAddr);
    return report;
}

std::string Workspace::SaveHexText() const {
    // Covers the same range as SaveImageFile: 0000h to the device end, which is 0 before a part is
    // chosen.
    return IntelHexText(Buffer.HexBuffer, DeviceEnd());
}

Result<void> Workspace::SaveHexFile(const std::filesystem::path& path, bool replace) const {
    return SaveImageFile(path, ImageFormat::IntelHex, replace);
}

Result<void> Workspace::SaveImageFile(const std::filesystem::path& path, std::optional<ImageFormat> format,
                                      bool replace) const {
    // Without an explicit format, the name's ending chooses one. A failure keeps WriteFileSafely's
    // reason and code under the save title and path.
    const ImageFormat chosen = format ? *format : SaveFormatFor(path.filename().string());
    auto written = WriteFileSafely(path, ImageText(chosen, Buffer.HexBuffer, DeviceEnd()), replace);
    if (!written) {
        const Error& why = written.Failure();
        return Error{std::string(kSaveFileError) + "\n" + path.string() + ": " + why.message, why.code};
    }
    return {};
}

std::uint16_t Workspace::ViewerEnd() const {
    // The same rule as the sum taken after a load: the device end with a part, else the buffer
    // end.
    return DeviceSelected() ? DeviceEnd() : Buffer.BufferEndAddr;
}

std::vector<std::string> Workspace::ShowHexData() const {
    return DumpRows(Buffer.HexBuffer, ViewerEnd());
}

void Workspace::ReadPassed() {
    // A read fills 0000h to the device end, so the sum, the buffer end and the highest address all
    // take that end. The file name is cleared because the content no longer comes from a file.
    ShowBufferSum(DeviceEnd());
    Buffer.BufferEndAddr = DeviceEnd();
    Buffer.HighestLoadedAddr = DeviceEnd();
    bufferEndShown_ = true;
    SelectFileName.clear();
    if (DeviceSelected())
        EnableBufferEntries();
}

}  // namespace kvqor
