// SPDX-License-Identifier: GPL-3.0-or-later
// The serial number field: how it is written on the command line, and the bytes each format puts
// into the image, against hand-computed values.

#include <gtest/gtest.h>

#include "production/SerialField.h"

namespace kvqor::production {
namespace {

// One encoding case: the field text is parsed by ParseSerialField, and the number is then encoded
// by EncodeSerial and compared byte for byte.
struct Encoding {
    const char* name;
    const char* field;
    std::uint64_t number;
    std::vector<std::uint8_t> bytes;  // empty: does not fit
};

// Makes gtest print a case by its name rather than dumping the struct's bytes.
void PrintTo(const Encoding& c, std::ostream* os) {
    *os << c.name;
}

class SerialEncoding : public ::testing::TestWithParam<Encoding> {};

// The field text must parse for every case. An empty expected vector then turns the check into one
// for a refusal saying "does not fit".
TEST_P(SerialEncoding, PutsTheHandComputedBytes) {
    const auto field = ParseSerialField(GetParam().field);
    ASSERT_TRUE(field) << field.Failure().message;
    const auto bytes = EncodeSerial(*field, GetParam().number);
    if (GetParam().bytes.empty()) {
        ASSERT_FALSE(bytes);
        EXPECT_NE(bytes.Failure().message.find("does not fit"), std::string::npos);
    } else {
        ASSERT_TRUE(bytes) << bytes.Failure().message;
        EXPECT_EQ(*bytes, GetParam().bytes);
    }
}

// Worked values: little-endian 0x12345678 puts its lowest byte first (78 56 34 12). BCD 507 in
// three bytes is the digits 000507, so 00 05 07, and "BCD" in capitals is accepted too. ASCII 4711
// in six bytes is "004711". The limits are 255 for one byte, 9999 for two BCD bytes and 99 for two
// ASCII bytes, so one past each of these is refused.
INSTANTIATE_TEST_SUITE_P(
    Formats, SerialEncoding,
    ::testing::Values(
        Encoding{"LeDefaultFourBytes", "7F0h,1000", 0x12345678, {0x78, 0x56, 0x34, 0x12}},
        Encoding{"LeOneByteLargest", "0,0,bytes=1", 255, {0xFF}},
        Encoding{"LeOneByteTooLarge", "0,0,bytes=1", 256, {}},
        Encoding{"LeEightBytesLargest", "0,0,bytes=8", UINT64_MAX, std::vector<std::uint8_t>(8, 0xFF)},
        Encoding{"BeThreeBytes", "0x10,0,bytes=3,format=be", 0x0A0B0C, {0x0A, 0x0B, 0x0C}},
        Encoding{"BeTwoBytesTooLarge", "0,0,bytes=2,format=be", 65536, {}},
        Encoding{"BcdTwoBytes", "0,0,bytes=2,format=bcd", 1234, {0x12, 0x34}},
        Encoding{"BcdPadsWithZeroDigits", "0,0,bytes=3,format=BCD", 507, {0x00, 0x05, 0x07}},
        Encoding{"BcdTwoBytesTooLarge", "0,0,bytes=2,format=bcd", 10000, {}},
        Encoding{"AsciiZeroPadded", "0,0,bytes=6,format=ascii", 4711, {'0', '0', '4', '7', '1', '1'}},
        Encoding{"AsciiFull", "0,0,bytes=2,format=ascii", 99, {'9', '9'}},
        Encoding{"AsciiTooLarge", "0,0,bytes=2,format=ascii", 100, {}}),
    [](const auto& param) { return std::string(param.param.name); });

// The address may be written with a trailing h or a leading 0x. The description writes it back as
// four hex digits with h, followed by FIRST and then bytes, format and step.
TEST(SerialFieldText, ReadsEveryKeyAndBothAddressForms) {
    const auto field = ParseSerialField("7F0h,1000,bytes=2,format=bcd,step=5");
    ASSERT_TRUE(field) << field.Failure().message;
    EXPECT_EQ(field->address, 0x7F0u);
    EXPECT_EQ(field->first, 1000u);
    EXPECT_EQ(field->bytes, 2u);
    EXPECT_EQ(field->format, SerialFormat::Bcd);
    EXPECT_EQ(field->step, 5u);
    EXPECT_EQ(ParseSerialField("0x7f0,1")->address, 0x7F0u);
    // A description in this form is what SerialPool stores as a pool's definition, so equal fields
    // written differently describe alike.
    EXPECT_EQ(DescribeSerialField(*field), "07F0h,1000,bytes=2,format=bcd,step=5");
}

// Text that must be refused, and a fragment its message must contain.
struct BadField {
    const char* name;
    const char* text;
    const char* says;
};

void PrintTo(const BadField& c, std::ostream* os) {
    *os << c.name;
}

class SerialFieldRefused : public ::testing::TestWithParam<BadField> {};

TEST_P(SerialFieldRefused, SaysWhatIsWrong) {
    const auto field = ParseSerialField(GetParam().text);
    ASSERT_FALSE(field);
    EXPECT_NE(field.Failure().message.find(GetParam().says), std::string::npos) << field.Failure().message;
}

// 10000h is refused as an address because it has more than four hex digits' worth. FIRST is
// decimal only, so 0x10 is refused. FFFEh with four bytes would run past FFFFh.
INSTANTIATE_TEST_SUITE_P(
    Texts, SerialFieldRefused,
    ::testing::Values(BadField{"NoFirst", "7F0h", "ADDRESS,FIRST"},
                      BadField{"AddressNotHex", "7G0h,1", "not a hex address"},
                      BadField{"AddressTooLarge", "10000h,1", "not a hex address"},
                      BadField{"FirstNotDecimal", "7F0h,0x10", "not a decimal number"},
                      BadField{"ZeroBytes", "0,1,bytes=0", "give 1 to 8"},
                      BadField{"NineBytes", "0,1,bytes=9", "give 1 to 8"},
                      BadField{"UnknownFormat", "0,1,format=hex", "le, be, bcd or ascii"},
                      BadField{"ZeroStep", "0,1,step=0", "from 1"},
                      BadField{"UnknownKey", "0,1,width=2", "unknown serial number setting"},
                      BadField{"PastTheBuffer", "FFFEh,1,bytes=4", "past FFFFh"}),
    [](const auto& param) { return std::string(param.param.name); });

// The part's last address here is 7FFh. A field at 7FCh with the default four bytes ends exactly
// at 7FFh. One at 7FEh crosses the end, and one at 900h starts beyond it.
TEST(SerialFieldInPart, MustLieWithinThePart) {
    EXPECT_TRUE(FieldFitsPart(*ParseSerialField("7FCh,1"), 0x7FF));
    const auto across = FieldFitsPart(*ParseSerialField("7FEh,1"), 0x7FF);
    ASSERT_FALSE(across);
    EXPECT_NE(across.Failure().message.find("past the part's end"), std::string::npos);
    const auto beyond = FieldFitsPart(*ParseSerialField("900h,1"), 0x7FF);
    ASSERT_FALSE(beyond);
    EXPECT_NE(beyond.Failure().message.find("beyond the part's end"), std::string::npos);
}

// Four bytes at 00FCh cover 00FCh to 00FFh, and at 0104h they start after the used byte. Each of
// 0100h, 0102h and 0103h covers 0103h, so the refusal names that byte and what it holds.
TEST(SerialFieldInImage, MustLieOverBlankBytesOnly) {
    HexImage image;
    image.fill(0xFF);
    image[0x0103] = 0x00;  // a used byte may hold anything but FFh, 00h included
    SerialField field;
    field.bytes = 4;
    for (const std::uint32_t blank : {0x00F0u, 0x00FCu, 0x0104u}) {
        field.address = blank;
        EXPECT_TRUE(FieldOverBlank(field, image)) << blank;
    }
    for (const std::uint32_t over : {0x0100u, 0x0102u, 0x0103u}) {
        field.address = over;
        const auto refused = FieldOverBlank(field, image);
        ASSERT_FALSE(refused) << over;
        EXPECT_NE(refused.Failure().message.find("(0103H holds 00H)"), std::string::npos)
            << refused.Failure().message;
    }
}

}  // namespace
}  // namespace kvqor::production
