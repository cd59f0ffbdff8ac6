// SPDX-License-Identifier: GPL-3.0-or-later
#include "device/SRecord.h"

#include <algorithm>
#include <array>

#include "link/Hex.h"

namespace kvqor {

namespace {

// The longest record: 'S', type, count and 255 bytes.
constexpr std::size_t kMaxBytes = 255;

struct Line {
    std::string_view text;
    std::size_t number;
};

// One record's bytes from the count to the checksum, or nothing when a digit is not hex.
bool DecodePairs(std::string_view digits, std::array<std::uint8_t, 1 + kMaxBytes>& bytes, std::size_t pairs) {
    for (std::size_t i = 0; i < pairs; ++i) {
        const int high = HexDigitValue(digits[2 * i]);
        const int low = HexDigitValue(digits[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes[i] = static_cast<std::uint8_t>(16 * high + low);
    }
    return true;
}

// Bytes of the address field, by record type; 0 for a type that does not exist.
std::size_t AddressBytes(char type) {
    switch (type) {
        case '0':
        case '1':
        case '5':
        case '9':
            return 2;
        case '2':
        case '6':
        case '8':
            return 3;
        case '3':
        case '7':
            return 4;
        default:
            return 0;  // S4 is reserved
    }
}

class Reader {
public:
    explicit Reader(HexImage& image) : image_(image) {}

    // False once the read has stopped.
    bool Take(Line line) {
        while (!line.text.empty() && (line.text.back() == ' ' || line.text.back() == '\t'))
            line.text.remove_suffix(1);
        if (line.text.empty())
            return true;
        const std::string_view t = line.text;
        // Whatever follows the end record was not meant to be loaded, or the file was put
        // together wrongly: either way not a file to program from.
        if (result_.endRecord)
            return Stop(RecordStop::AfterEndRecord, line);
        // 'S', the type, and at least the count.
        if (t.size() < 4 || (t[0] != 'S' && t[0] != 's'))
            return Stop(RecordStop::FormatError, line);
        const char type = t[1];
        const std::size_t addressBytes = AddressBytes(type);
        if (addressBytes == 0 || (t.size() - 2) % 2 != 0)
            return Stop(RecordStop::FormatError, line);
        const std::size_t pairs = (t.size() - 2) / 2;
        std::array<std::uint8_t, 1 + kMaxBytes> bytes{};
        if (pairs > bytes.size())  // longer than any record can be
            return Stop(RecordStop::FormatError, line);
        if (!DecodePairs(t.substr(2), bytes, pairs))
            return Stop(RecordStop::FormatError, line);
        const std::size_t count = bytes[0];
        // The count covers the address, the data and the checksum, and must be what the line holds.
        if (count + 1 != pairs || count < addressBytes + 1)
            return Stop(RecordStop::FormatError, line);

        unsigned sum = 0;
        for (std::size_t i = 0; i < pairs - 1; ++i)
            sum += bytes[i];
        if (static_cast<std::uint8_t>(~sum & 0xFFu) != bytes[pairs - 1])
            CountBad(line);

        std::uint32_t address = 0;
        for (std::size_t i = 0; i < addressBytes; ++i)
            address = (address << 8) | bytes[1 + i];
        const std::uint8_t* data = &bytes[1 + addressBytes];
        const std::size_t dataCount = count - addressBytes - 1;

        switch (type) {
            case '1':
            case '2':
            case '3': {
                // Wrapping to 0000h would put the data over code; a 64 KiB chip has nothing above FFFFh.
                const std::uint64_t last = std::uint64_t{address} + (dataCount == 0 ? 0 : dataCount - 1);
                if (last > 0xFFFFu)
                    return Stop(RecordStop::AddressAboveFFFF, line);
                for (std::size_t k = 0; k < dataCount; ++k)
                    image_[address + k] = data[k];
                ++result_.dataRecords;
                if (dataCount > 0) {
                    const auto end = static_cast<std::uint16_t>(address + dataCount - 1);
                    result_.lastDataEnd = end;
                    result_.highestAddress = std::max(result_.highestAddress.value_or(0), end);
                }
                break;
            }
            case '5':
            case '6':
                // A count that disagrees means records went missing or were added: data lost.
                if (dataCount > 0)
                    return Stop(RecordStop::CountWithData, line);
                if (address != (result_.dataRecords & (type == '5' ? 0xFFFFu : 0xFFFFFFu)))
                    return Stop(RecordStop::WrongCount, line);
                break;
            case '7':
            case '8':
            case '9':
                result_.endRecord = true;
                break;
            default:  // the header means nothing to the chip
                break;
        }
        return true;
    }

    const RecordReadResult& Result() const { return result_; }

private:
    void CountBad(Line line) {
        if (result_.badChecksums++ == 0)
            result_.firstBadLine = line.number;
    }

    bool Stop(RecordStop stop, Line line) {
        result_.stop = stop;
        result_.stopLine = line.number;
        return false;
    }

    HexImage& image_;
    RecordReadResult result_;
};

void AppendRecord(std::string& text, char type, std::uint16_t address, const std::uint8_t* data,
                  std::size_t count) {
    const auto length = static_cast<std::uint8_t>(count + 3);
    unsigned sum = length + (address >> 8u) + (address & 0xFFu);
    text += 'S';
    text += type;
    text += HexByteToStr2(length);
    text += HexWordToStr4(address);
    for (std::size_t k = 0; k < count; ++k) {
        sum += data[k];
        text += HexByteToStr2(data[k]);
    }
    text += HexByteToStr2(static_cast<std::uint8_t>(~sum & 0xFFu));
    text += "\r\n";
}

}  // namespace

RecordReadResult ReadSRecords(std::string_view text, HexImage& image) {
    Reader reader(image);
    std::size_t number = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t stop = std::min(text.find_first_of("\r\n", pos), text.size());
        if (!reader.Take({text.substr(pos, stop - pos), ++number}))
            break;
        pos = stop + (text.compare(stop, 2, "\r\n") == 0 ? 2 : 1);
    }
    return reader.Result();
}

std::string SRecordText(const HexImage& image, std::uint16_t end) {
    const std::size_t records = RowsFor(end);
    std::string text;
    text.reserve((records + 3) * (4 + 2 * 20 + 2));
    AppendRecord(text, '0', 0, nullptr, 0);
    for (std::size_t i = 0; i < records; ++i)
        AppendRecord(text, '1', static_cast<std::uint16_t>(16 * i), &image[16 * i], 16);
    AppendRecord(text, '5', static_cast<std::uint16_t>(records), nullptr, 0);
    AppendRecord(text, '9', 0, nullptr, 0);
    return text;
}

}  // namespace kvqor
