// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the main window holds about the part and the code buffer, and the rules that connect
// them: choosing a part, loading and saving Intel HEX, the viewer's rows, a passing read.
// One Workspace per programmer window. Nothing here shows anything: what is to be shown comes
// back as Notices, in the order the front end shows them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/Catalogue.h"
#include "device/CodeBuffer.h"
#include "device/ImageFile.h"
#include "device/Notice.h"
#include "link/Result.h"

namespace kvqor {

// The entries of the Device menu, in menu order.
enum class DeviceEntry { Erase, Blank, Program, Verify, Lock1, Lock2, Lock3, Fuse, Read, Auto };
inline constexpr std::size_t kDeviceEntryCount = 10;

struct DeviceEntryInfo {
    std::string_view caption;  // e.g. "Erase"
};
inline constexpr std::array<DeviceEntryInfo, kDeviceEntryCount> kDeviceEntries{{
    {"Erase"},
    {"Blank"},
    {"Program"},
    {"Verify"},
    {"Lock1"},
    {"Lock2"},
    {"Lock3"},
    {"Fuse"},
    {"Read"},
    {"Auto"},
}};
constexpr const DeviceEntryInfo& InfoOf(DeviceEntry entry) {
    return kDeviceEntries[static_cast<std::size_t>(entry)];
}

// Texts the workspace hands out.
inline constexpr std::string_view kBufferOverEnd = "End Buffer Over End Device";
inline constexpr std::string_view kAdapterPart = "AT90S8535";
inline constexpr std::string_view kAdapterCaption = "This Device Used With Adapter AT90S8535";
inline constexpr std::string_view kOpenFileError = "Open File Error!!!";
inline constexpr std::string_view kFormatIntelHexError = "Format Intel-Hex...Error";
inline constexpr std::string_view kReadFileError = "Read File Error!!!";
inline constexpr std::string_view kSaveFileError = "Save File Error!!!";
inline constexpr std::string_view kFormatSRecordError = "Format S-Record...Error";
inline constexpr std::string_view kFormatElfError = "Format ELF...Error";
inline constexpr std::string_view kBinaryOver64K = "Binary File Over 64K";
inline constexpr std::string_view kUnknownFileFormat = "Unknown File Format";
// A file of records that has no end record: it may have been cut at a line end.
inline constexpr std::string_view kNoEndRecord = "No End Record, File May Be Cut Short";

// "Data Over FFFFH In Line 12": an extended address that would put data above FFFFh.
std::string DataOverFFFFText(std::size_t line);

// Status-line text for records with a wrong checksum ("3 Records With Wrong Checksum"); empty for 0.
std::string BadChecksumText(std::size_t count);

// Status-line text for records cut short and left out ("1 Record Cut Short, Not Loaded"); empty for 0.
std::string ShortRecordsText(std::size_t count);

// The file name after the last '\' or '/': what SelectFileName shows for a chosen file.
std::string BareFileName(std::string_view chosen);

enum class LoadOutcome {
    Loaded,      // the whole file was read
    Stopped,     // a bad line stopped reading; the records before it are loaded
    OpenFailed,  // nothing changed but SelectFileName
    ReadFailed,  // the file could not be read to its end; nothing changed but SelectFileName
    Refused,     // not a file the buffer can take (bad S-record, ELF or binary, no known format);
                 // nothing changed but SelectFileName
};

struct LoadReport {
    LoadOutcome outcome = LoadOutcome::Loaded;
    Notices notices;                             // in the order to show them
    std::size_t badChecksums = 0;                // records loaded although their checksum is wrong
    std::size_t stopLine = 0;                    // for Stopped: the line, counting from 1
    ImageFormat format = ImageFormat::IntelHex;  // what the file was read as
    std::string leftOut;           // one line naming data in the file the buffer does not take (ELF)
    std::size_t firstBadLine = 0;  // the line of the first of them, counting from 1
    std::size_t shortRecords = 0;  // Intel HEX records cut short, which were not stored
    std::size_t firstShortLine = 0;
    bool noEndRecord = false;  // records were read but no end record: the file may be cut short
    // Why the file was not loaded (OpenFailed, ReadFailed, Refused): the error box's text, and the
    // system's reason when there was one ("Open File Error!!!" alone names none).
    Error failure;
};

class Workspace {
public:
    CodeBuffer Buffer;

    // The file name field: what SelectFileName shows, blank at start.
    std::string SelectFileName;

    // Whether a part was chosen: false until the first choice, never cleared afterwards.
    bool DeviceSelected() const { return part_ != nullptr; }

    // The current part's catalogue values; empty until the first choice of a part.
    std::string CurName() const;
    std::string CurLockBits() const;
    std::string CurEnd() const;
    std::string CurCode() const;

    // Texts of the main window's fields, derived from the part and the buffer; all blank at start.
    std::string Device_Algo() const;
    std::string Device_Vpp() const;
    std::string Device_End() const;  // "07FFH"
    std::string Buffer_End() const;  // "07FFH" once a file with data was loaded or a read passed
    std::string Buffer_Sum() const;  // the checksum ShowBufferSum last took, "F800H"

    // The last address every device operation covers; 0 before a choice.
    std::uint16_t DeviceEnd() const { return deviceEnd_; }
    // The number of lock bits the part has; 0 before a choice.
    int LockBits() const { return lockBits_; }

    // Whether the Device menu entry is enabled as far as the part and the buffer allow (the run
    // cycle disables the whole menu on top of this while an operation runs).
    bool IsEnabled(DeviceEntry entry) const { return enabled_[static_cast<std::size_t>(entry)]; }

    // The device box changed: `index` 0 to 13 picks that catalogue entry; anything else (-1 for
    // text typed into the box) keeps the current part and re-applies its rules.
    Notices SelectDeviceChange(int index);

    // The warning when the device end lies below the buffer's data: BufferEndAddr, or the highest
    // address the file loaded where its records came out of address order.
    std::optional<Notice> CheckBufferOverEnd() const;

    // Takes the checksum of 0000h to `end` for Buffer_Sum and returns it.
    std::uint16_t ShowBufferSum(std::uint16_t end);

    // File > Open: SelectFileName becomes `bareName`, then `path` is read. The buffer changes
    // only when the file was opened and read to its end (or to a bad line).
    LoadReport OpenHexFile(const std::filesystem::path& path, std::string_view bareName);

    // File > Open in every format: `format` if given, else a name ending in .bin is a raw binary
    // and any other file is told by its content (ELF magic, ':' records, 'S' records); content of
    // no known format is read by the extension's format, and refused under any other name. An
    // Intel HEX file loads exactly as OpenHexFile loads it. A file of another format that is
    // faulty anywhere is refused whole.
    LoadReport OpenImageFile(const std::filesystem::path& path, std::string_view bareName,
                             std::optional<ImageFormat> format = std::nullopt);

    // File > Save: the buffer from 0000h to the device end as Intel HEX. Whether to overwrite an
    // existing file is the front end's question, asked before. A failure's message is the error
    // box's text ("Save File Error!!!", the path and the system's reason), with the reason's code.
    // With `replace` false a file under the name is never replaced, even one that appears while
    // the new one is written.
    Result<void> SaveHexFile(const std::filesystem::path& path, bool replace = true) const;
    std::string SaveHexText() const;

    // File > Save in `format`, or in the one the name stands for (SaveFormatFor); saved as
    // SaveHexFile saves, through a temporary file renamed over the target.
    Result<void> SaveImageFile(const std::filesystem::path& path,
                               std::optional<ImageFormat> format = std::nullopt, bool replace = true) const;

    // The viewer: rows up to the device end once a part is chosen, else up to BufferEndAddr.
    std::uint16_t ViewerEnd() const;
    std::vector<std::string> ShowHexData() const;

    // A device read passed: the buffer now holds the part's content from 0000h to its end.
    void ReadPassed();

private:
    void Enable(DeviceEntry entry, bool on) { enabled_[static_cast<std::size_t>(entry)] = on; }
    // Program, Verify and Auto need both a part and something in the buffer; once on they stay on.
    void EnableBufferEntries();

    std::array<bool, kDeviceEntryCount> enabled_{};
    const StructureDevice* part_ = nullptr;
    std::uint16_t deviceEnd_ = 0;
    int lockBits_ = 0;
    bool bufferEndShown_ = false;       // Buffer_End shows Buffer.BufferEndAddr
    std::optional<std::uint16_t> sum_;  // what Buffer_Sum shows
};

}  // namespace kvqor
