// The EEPROM image codec: the published BM image reproduced byte for byte, round trips per chip, where each
// option lands in the header, string limits, hostile images, the User Area rule, record <-> descriptor.
#include "adapter/eeprom/codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <vector>

#include "adapter/eeprom/record_fields.h"
#include "tests/adapter/record_buffers.h"

namespace adapter::eeprom {

// Readable failures: gtest prints descriptors field by field.
void PrintTo(const Descriptor& d, std::ostream* os) {
// The unary plus promotes UCHAR fields to int, so a flag of 1 prints as 1 and not as an
// unprintable character. Wider fields print unchanged. The macro is handed to the record's field
// list, which applies it to each numeric field in turn, and is undefined right after that one use.
#define Q7_PRINT_FIELD(name) *os << #name "=" << +d.record.name << " ";
  Q7_RECORD_NUMERIC_FIELDS(Q7_PRINT_FIELD)
#undef Q7_PRINT_FIELD
  *os << "manufacturer=\"" << d.manufacturer << "\" manufacturerId=\"" << d.manufacturerId
      << "\" description=\"" << d.description << "\" serialNumber=\"" << d.serialNumber << "\"";
}

namespace {

// Byte k of the image is the low half of word k / 2 when k is even and the high half when it is
// odd. Byte 0x0E is thus the low half of word 7 and byte 0x0F its high half. The caller must keep
// k below twice the word count, as nothing here checks it.
std::uint8_t ByteOf(const Image& image, std::size_t k) {
  return static_cast<std::uint8_t>(k % 2 ? image[k / 2] >> 8 : image[k / 2] & 0xFF);
}

// Replaces one byte and keeps the other half of its word. The checksum word is not recomputed, so
// a test that patches a programmed image has to call StoreChecksum before Decode will accept it.
void PutByte(Image& image, std::size_t k, std::uint8_t v) {
  std::uint16_t& w = image[k / 2];
  w = k % 2 ? static_cast<std::uint16_t>((w & 0x00FF) | (v << 8))
            : static_cast<std::uint16_t>((w & 0xFF00) | v);
}

// Flattens the words into bytes in the order ByteOf defines, low half first, so that an image can
// be compared with a plain byte list.
std::vector<std::uint8_t> Bytes(const Image& image) {
  std::vector<std::uint8_t> out;
  for (std::size_t k = 0; k < image.size() * 2; ++k) out.push_back(ByteOf(image, k));
  return out;
}

// Baseline descriptor for most tests. Version 1 matters: it makes an FT2232C image take its
// options from that chip's own fields (SerNumEnable5, IsoInA and so on) instead of the BM ones.
// manufacturerId stays empty because the image does not store it; Decode derives it from the
// serial number.
Descriptor Make(std::string manufacturer, std::string description, std::string serial) {
  Descriptor d;
  d.record.Signature2 = 0xFFFFFFFF;
  d.record.Version = 1;
  d.record.VendorId = 0x0403;
  d.record.ProductId = 0x6001;
  d.record.MaxPower = 90;
  d.manufacturer = std::move(manufacturer);
  d.description = std::move(description);
  d.serialNumber = std::move(serial);
  return d;
}

// The record behind the published BM image: bus powered, no wake-up, serial number enabled, bcdUSB 0x0200
// stored although USBVersionEnable is 0.
Descriptor VectorDescriptor() {
  // The version drops from Make's 1 to 0, the version Decode reports for a BM. manufacturerId is
  // given as "FT" because those are the leading letters of "FT000001", which is what decoding
  // yields.
  Descriptor d = Make("FTDI", "USB <-> Serial", "FT000001");
  d.manufacturerId = "FT";
  d.record.Version = 0;
  d.record.SerNumEnable = 1;
  d.record.USBVersion = 0x0200;
  return d;
}

// Built in a lambda so that the zero padding need not be spelled out: 80 listed bytes, zeros up to
// 0x7E, then the two checksum bytes, 128 bytes or 64 words in all. The checksum goes in low byte
// first, so 0xBD, 0x9E reads back as the word 0x9EBD.
const std::vector<std::uint8_t> kVectorBytes = [] {
  std::vector<std::uint8_t> b = {
      0x00, 0x00, 0x03, 0x04, 0x01, 0x60, 0x00, 0x04, 0x80, 0x2d, 0x08, 0x00, 0x00, 0x02, 0x94, 0x0a,  //
      0x9e, 0x1e, 0xbc, 0x12, 0x0a, 0x03, 0x46, 0x00, 0x54, 0x00, 0x44, 0x00, 0x49, 0x00, 0x1e, 0x03,  //
      0x55, 0x00, 0x53, 0x00, 0x42, 0x00, 0x20, 0x00, 0x3c, 0x00, 0x2d, 0x00, 0x3e, 0x00, 0x20, 0x00,  //
      0x53, 0x00, 0x65, 0x00, 0x72, 0x00, 0x69, 0x00, 0x61, 0x00, 0x6c, 0x00, 0x12, 0x03, 0x46, 0x00,  //
      0x54, 0x00, 0x30, 0x00, 0x30, 0x00, 0x30, 0x00, 0x30, 0x00, 0x30, 0x00, 0x31, 0x00, 0x00, 0x00};
  b.resize(0x7e, 0x00);
  b.push_back(0xbd);
  b.push_back(0x9e);
  return b;
}();

// The 128 vector bytes fill the 64 words exactly and bring their own checksum, so no StoreChecksum
// is needed here.
Image VectorImage() {
  Image image(64);
  for (std::size_t k = 0; k < kVectorBytes.size(); ++k) PutByte(image, k, kVectorBytes[k]);
  return image;
}

// Uses EXPECT and not ASSERT because gtest's fatal assertions can only return from void functions.
// After a failed Encode the test therefore goes on with whatever the image holds, which is why
// some callers check the size before indexing into it.
Image Encoded(Chip chip, const Descriptor& d) {
  Image image;
  EXPECT_EQ(Encode(chip, d, image), FT_OK);
  return image;
}

// Covers just the three chips this file loops over; a newer chip passed in would be labelled
// FT2232C.
const char* Name(Chip chip) { return chip == Chip::AM ? "AM" : chip == Chip::BM ? "BM" : "FT2232C"; }

// --- the published image --------------------------------------------------------------------------------

TEST(CodecVector, EncodeReproducesThePublishedBmImageByteForByte) {
  Image image;
  ASSERT_EQ(Encode(Chip::BM, VectorDescriptor(), image), FT_OK);
  // Compares bytes and not words, so that a mismatch is reported at its byte offset in the
  // published listing.
  EXPECT_EQ(Bytes(image), kVectorBytes);
}

// Checks the fields one by one first, then the whole descriptor against AsStored, which turns the
// input into what the chip can give back. Rev4 shows the difference: VectorDescriptor does not set
// it, yet decoding a BM image reports 1.
TEST(CodecVector, DecodeGivesTheRecordBack) {
  Descriptor d;
  ASSERT_EQ(Decode(Chip::BM, VectorImage(), d), FT_OK);
  EXPECT_EQ(d.manufacturer, "FTDI");
  EXPECT_EQ(d.description, "USB <-> Serial");
  EXPECT_EQ(d.serialNumber, "FT000001");
  EXPECT_EQ(d.manufacturerId, "FT");
  EXPECT_EQ(d.record.VendorId, 0x0403);
  EXPECT_EQ(d.record.ProductId, 0x6001);
  EXPECT_EQ(d.record.MaxPower, 90);
  EXPECT_EQ(d.record.SelfPowered, 0);
  EXPECT_EQ(d.record.RemoteWakeup, 0);
  EXPECT_EQ(d.record.SerNumEnable, 1);
  EXPECT_EQ(d.record.USBVersionEnable, 0);
  EXPECT_EQ(d.record.USBVersion, 0x0200);
  EXPECT_EQ(d.record.Rev4, 1);
  EXPECT_PRED2(SameDescriptor, d, AsStored(Chip::BM, VectorDescriptor()));
}

// --- checksum ---------------------------------------------------------------------------------------------

TEST(CodecChecksum, MatchesThePublishedWordAndCatchesAnySingleChange) {
  const Image image = VectorImage();
  EXPECT_EQ(Checksum(image), 0x9EBD);
  EXPECT_TRUE(ChecksumValid(image));
  // Samples the first word, words in the header and the strings, the last covered word (62) and
  // the checksum itself (63). Flipping one bit in either the data or the stored checksum has to
  // break the match.
  for (std::size_t k : {0u, 7u, 39u, 62u, 63u}) {
    Image changed = image;
    changed[k] ^= 0x0100;
    EXPECT_FALSE(ChecksumValid(changed)) << "word " << k;
  }
}

// Guards against a checksum that stops at the 64-word size of the other parts. Word 126 lies in
// the upper half of the 128-word image, so the change goes unnoticed unless the sum runs right up
// to word 127, where the checksum is stored.
TEST(CodecChecksum, CoversAll127WordsOfTheFt2232cImage) {
  Image image = Encoded(Chip::FT2232C, Make("A", "B", "C"));
  ASSERT_TRUE(ChecksumValid(image));
  image[126] ^= 1;  // the last word before the checksum, beyond a 64-word part
  EXPECT_FALSE(ChecksumValid(image));
  StoreChecksum(image);
  EXPECT_TRUE(ChecksumValid(image));
}

// An empty range has no checksum word and a single word has no data in front of it, so neither
// counts as valid. StoreChecksum must also check for empty before it works out the last index,
// since size() - 1 would wrap around to a huge unsigned value.
TEST(CodecChecksum, DegenerateRangesNeitherCrashNorPass) {
  EXPECT_FALSE(ChecksumValid(std::span<const std::uint16_t>()));
  EXPECT_FALSE(ChecksumValid(Image{0x1234}));
  Image empty;
  StoreChecksum(empty);
  EXPECT_TRUE(empty.empty());
}

// --- layout -----------------------------------------------------------------------------------------------

TEST(CodecLayout, WordCountsAndDeviceTypes) {
  EXPECT_EQ(WordCount(Chip::AM), 64u);
  EXPECT_EQ(WordCount(Chip::BM), 64u);
  EXPECT_EQ(WordCount(Chip::FT2232C), 128u);
  struct Case {
    FT_DEVICE type;
    bool known;
    Chip chip;
  };
  // For types the codec does not lay out, the expected result is false and the chip column is just
  // a filler that is not compared. The 100AX, the X series and the unknown number 99 are refused
  // in this way.
  for (const Case& c : {Case{FT_DEVICE_BM, true, Chip::BM}, Case{FT_DEVICE_AM, true, Chip::AM},
                        Case{FT_DEVICE_2232C, true, Chip::FT2232C}, Case{FT_DEVICE_100AX, false, Chip::AM},
                        Case{FT_DEVICE_232R, true, Chip::FT232R}, Case{FT_DEVICE_2232H, true, Chip::FT2232H},
                        Case{FT_DEVICE_4232H, true, Chip::FT4232H}, Case{FT_DEVICE_232H, true, Chip::FT232H},
                        Case{FT_DEVICE_X_SERIES, false, Chip::AM}, Case{99, false, Chip::AM}}) {
    Chip chip = Chip::AM;
    EXPECT_EQ(ChipForDeviceType(c.type, chip), c.known) << c.type;
    if (c.known) {
      EXPECT_EQ(chip, c.chip) << c.type;
    }
  }
}

// Each option of the record, set alone, lands on its bit and nowhere else in the header.
TEST(CodecLayout, EachOptionLandsOnItsHeaderBit) {
  struct Case {
    const char* what;
    Chip chip;
    std::function<void(FT_PROGRAM_DATA&)> set;
    std::size_t byte;
    std::uint8_t value;
  };
  // The expected value is the whole byte, fixed bits included. Byte 0x08 has bit 7 set in the base
  // image, so self powered gives 0x80 + 0x40 = 0xC0 and remote wake-up 0x80 + 0x20 = 0xA0. Flags
  // in one byte add up: CPU FIFO (4) with VCP (8) on channel B is 0x0C. An enable of 7 still sets
  // its single bit.
  const std::vector<Case> cases = {
      {"self powered", Chip::BM, [](auto& r) { r.SelfPowered = 1; }, 0x08, 0xC0},
      {"remote wake-up", Chip::AM, [](auto& r) { r.RemoteWakeup = 1; }, 0x08, 0xA0},
      {"BM iso in", Chip::BM, [](auto& r) { r.IsoIn = 1; }, 0x0A, 0x01},
      {"BM iso out", Chip::BM, [](auto& r) { r.IsoOut = 1; }, 0x0A, 0x02},
      {"BM pull-down", Chip::BM, [](auto& r) { r.PullDownEnable = 1; }, 0x0A, 0x04},
      {"BM serial", Chip::BM, [](auto& r) { r.SerNumEnable = 7; }, 0x0A, 0x08},
      {"BM bcdUSB on", Chip::BM, [](auto& r) { r.USBVersionEnable = 1; }, 0x0A, 0x10},
      {"AM has no options", Chip::AM, [](auto& r) { r.IsoIn = r.SerNumEnable = r.USBVersionEnable = 1; },
       0x0A, 0},
      {"BM ignores 2232C copies", Chip::BM, [](auto& r) { r.SerNumEnable5 = r.IsoInA = 1; }, 0x0A, 0},
      {"2232C iso in A", Chip::FT2232C, [](auto& r) { r.IsoInA = 1; }, 0x0A, 0x01},
      {"2232C iso out A", Chip::FT2232C, [](auto& r) { r.IsoOutA = 1; }, 0x0A, 0x02},
      {"2232C pull-down", Chip::FT2232C, [](auto& r) { r.PullDownEnable5 = 1; }, 0x0A, 0x04},
      {"2232C serial", Chip::FT2232C, [](auto& r) { r.SerNumEnable5 = 1; }, 0x0A, 0x08},
      {"2232C bcdUSB on", Chip::FT2232C, [](auto& r) { r.USBVersionEnable5 = 1; }, 0x0A, 0x10},
      {"2232C iso in B", Chip::FT2232C, [](auto& r) { r.IsoInB = 1; }, 0x0A, 0x20},
      {"2232C iso out B", Chip::FT2232C, [](auto& r) { r.IsoOutB = 1; }, 0x0A, 0x40},
      {"2232C ignores BM copies", Chip::FT2232C, [](auto& r) { r.SerNumEnable = r.IsoIn = 1; }, 0x0A, 0},
      {"2232C version 0 takes BM copies", Chip::FT2232C,
       [](auto& r) {
         // A version 0 record ends before the FT2232C fields, so the encoder must fall back on the
         // BM ones. Pull-down (0x04) and serial number (0x08) then make 0x0C. The FT2232C copies
         // are cleared in the next line, so the bits can only have come from the BM fields.
         r.Version = 0;
         r.SerNumEnable = r.PullDownEnable = 1;
         r.SerNumEnable5 = r.IsoInA = r.IsoInB = 0;
       },
       0x0A, 0x0C},
      {"A 245 FIFO", Chip::FT2232C, [](auto& r) { r.IFAIsFifo = 1; }, 0x00, kChannelModeFifo245},
      {"A CPU FIFO", Chip::FT2232C, [](auto& r) { r.IFAIsFifoTar = 1; }, 0x00, kChannelModeCpuFifo},
      {"A fast serial", Chip::FT2232C, [](auto& r) { r.IFAIsFastSer = 1; }, 0x00, kChannelModeFastSerial},
      {"A VCP", Chip::FT2232C, [](auto& r) { r.AIsVCP = 1; }, 0x00, 0x08},
      {"A high current", Chip::FT2232C, [](auto& r) { r.AIsHighCurrent = 1; }, 0x00, 0x10},
      {"B CPU FIFO + VCP", Chip::FT2232C, [](auto& r) { r.IFBIsFifoTar = r.BIsVCP = 1; }, 0x01, 0x0C},
      {"B fast serial, high", Chip::FT2232C, [](auto& r) { r.IFBIsFastSer = r.BIsHighCurrent = 1; }, 0x01,
       0x12},
      {"first flag wins", Chip::FT2232C, [](auto& r) { r.IFBIsFifo = r.IFBIsFastSer = 1; }, 0x01, 0x01},
      {"max power", Chip::BM, [](auto& r) { r.MaxPower = 500; }, 0x09, 250},
      {"odd max power rounds down", Chip::FT2232C, [](auto& r) { r.MaxPower = 101; }, 0x09, 50},
  };
  for (const Case& c : cases) {
    // Both images are encoded from the same strings, so their pointer and length bytes match and a
    // difference can only come from the option under test. Zero MaxPower keeps byte 0x09 at 0
    // unless a case sets it.
    Descriptor base = Make("M", "D", "S");
    base.record.MaxPower = 0;
    Descriptor d = base;
    c.set(d.record);
    const Image plain = Encoded(c.chip, base);
    const Image image = Encoded(c.chip, d);
    ASSERT_EQ(image.size(), plain.size());
    EXPECT_EQ(ByteOf(image, c.byte), c.value) << c.what;
    // Compares the header up to 0x14, where the strings begin on AM and BM. Byte 0x08 is left to
    // the cases that name it.
    for (std::size_t k = 0; k < 0x14; ++k) {
      if (k != c.byte && k != 0x08) {
        EXPECT_EQ(ByteOf(image, k), ByteOf(plain, k)) << c.what << " byte " << k;
      }
    }
  }
}

TEST(CodecLayout, FixedHeaderWordsPerChip) {
  struct Case {
    Chip chip;
    std::uint16_t bcdDevice;
    std::size_t stringStart;
  };
  for (const Case& c :
       {Case{Chip::AM, 0x0200, 0x14}, Case{Chip::BM, 0x0400, 0x14}, Case{Chip::FT2232C, 0x0500, 0x96}}) {
    Descriptor d = Make("Maker", "Thing", "XY01");
    // Sets both copies of the USB version because BM reads USBVersion and FT2232C, with a version
    // 1 record, reads USBVersion5. AM has no such word and leaves it at 0.
    d.record.USBVersion = d.record.USBVersion5 = 0x0110;
    const Image image = Encoded(c.chip, d);
    SCOPED_TRACE(Name(c.chip));
    EXPECT_EQ(image[1], 0x0403);
    EXPECT_EQ(image[2], 0x6001);
    EXPECT_EQ(image[3], c.bcdDevice);
    EXPECT_EQ(ByteOf(image, 0x08), 0x80);
    EXPECT_EQ(image[6], c.chip == Chip::AM ? 0 : 0x0110);
    // String pointers are stored with bit 7 set. On BM the strings start at 0x14, giving 0x94; the
    // description follows 12 bytes later at 0x20 (0xA0) and the serial number at 0x2C (0xAC). On
    // FT2232C the start 0x96 already has that bit, so it is stored unchanged.
    EXPECT_EQ(ByteOf(image, 0x0E), (c.stringStart | 0x80));
    EXPECT_EQ(ByteOf(image, 0x0F), 12);  // 2 + 2 x 5
    EXPECT_EQ(ByteOf(image, c.stringStart), 12);
    EXPECT_EQ(ByteOf(image, c.stringStart + 1), 0x03);
    EXPECT_EQ(ByteOf(image, 0x10), ((c.stringStart + 12) | 0x80));
    EXPECT_EQ(ByteOf(image, 0x12), ((c.stringStart + 24) | 0x80));
    EXPECT_EQ(ByteOf(image, 0x13), 10);
    if (c.chip == Chip::FT2232C) {
      EXPECT_EQ(image[0x14 / 2], 0x0056);  // a 93C56
      // The three descriptors take 12 + 12 + 10 = 34 bytes, so on FT2232C the four bytes behind
      // the serial number begin at 0x96 + 34 = 0xB8. The third of them holds the plug and play
      // flag inverted: PnP 0 is stored as 1.
      const std::size_t trailer = c.stringStart + 34;
      EXPECT_EQ(ByteOf(image, trailer), 0x02);
      EXPECT_EQ(ByteOf(image, trailer + 1), 0x03);
      EXPECT_EQ(ByteOf(image, trailer + 2), 1);  // PnP 0: "not plug and play"
      EXPECT_EQ(ByteOf(image, trailer + 3), 0x00);
    }
  }
}

// --- round trips ------------------------------------------------------------------------------------------

TEST(CodecRoundTrip, DecodeGivesBackWhatEachChipStores) {
  // Each descriptor goes through each of the three chips, so fields that a chip lacks are set on
  // purpose. AsStored supplies the expected result, which differs per chip, while the inputs stay
  // the same.
  std::vector<Descriptor> descriptors;
  descriptors.push_back(Make("FTDI", "USB <-> Serial", "FT000001"));
  {
    Descriptor d = Make("", "", "");  // empty strings are empty descriptors, not missing ones
    d.record.MaxPower = 0;
    descriptors.push_back(d);
  }
  {
    Descriptor d =
        Make("\xCE\xCE\xCE \xCA\xE2\xEE\xF0\xE8\xED", "\xCF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xE0\xF2\xEE\xF0",
             "QB7-\xFF");  // Windows-1251 bytes pass through
    d.record.VendorId = 0xFFFF;
    d.record.ProductId = 0;
    d.record.MaxPower = kMaxPowerLimit;
    d.record.SelfPowered = d.record.RemoteWakeup = 1;
    d.record.IsoIn = d.record.IsoOut = d.record.PullDownEnable = d.record.SerNumEnable = 1;
    d.record.USBVersionEnable = 1;
    d.record.USBVersion = 0xBEEF;
    d.record.IsoInA = d.record.IsoOutB = d.record.SerNumEnable5 = d.record.USBVersionEnable5 = 1;
    d.record.USBVersion5 = 0x0200;
    d.record.IFAIsFifoTar = d.record.IFBIsFastSer = 1;
    d.record.AIsVCP = d.record.BIsHighCurrent = 1;
    d.record.PnP = 1;
    descriptors.push_back(d);
  }
  {
    Descriptor d = Make("abcdefghij", "0123456789", "serial");
    d.record.Version = 0;  // a version 0 record on an FT2232C: BM copies for the shared bits
    d.record.SerNumEnable = d.record.PullDownEnable = 1;
    d.record.USBVersion = 0x0110;
    d.record.MaxPower = 99;
    d.record.PnP = 0;
    d.record.IFAIsFifo = 1;  // not part of a version 0 record
    descriptors.push_back(d);
  }
  {
    Descriptor d = Make("M", "D", "12345");
    d.manufacturerId = "ZZ";  // not stored: comes back as the serial's (missing) letters
    d.record.IFAIsFifo = d.record.IFBIsFifo = 2;
    d.record.PnP = 0;
    descriptors.push_back(d);
  }
  for (Chip chip : {Chip::AM, Chip::BM, Chip::FT2232C}) {
    for (std::size_t i = 0; i < descriptors.size(); ++i) {
      SCOPED_TRACE(std::string(Name(chip)) + " descriptor " + std::to_string(i));
      const Image image = Encoded(chip, descriptors[i]);
      ASSERT_EQ(image.size(), WordCount(chip));
      EXPECT_TRUE(ChecksumValid(image));
      Descriptor back;
      ASSERT_EQ(Decode(chip, image, back), FT_OK);
      EXPECT_PRED2(SameDescriptor, back, AsStored(chip, descriptors[i]));
      // Stored once more, the decoded descriptor gives the very same image.
      EXPECT_EQ(Encoded(chip, back), image);
    }
  }
}

TEST(CodecRoundTrip, StoredValuesWhereTheChipDiffersFromTheRecord) {
  // Each input differs from its stored form. MaxPower 91 is kept as 45 units of 2 mA and returns
  // as 90, flags of 2 and 5 return as 1, and the manufacturer ID "XYZ" is replaced by "AB", the
  // leading letters of the serial number.
  Descriptor d = Make("M", "D", "AB12");
  d.manufacturerId = "XYZ";
  d.record.MaxPower = 91;
  d.record.PnP = 0;
  d.record.IFAIsFifo = 2;
  d.record.SerNumEnable5 = 5;
  Descriptor back;
  ASSERT_EQ(Decode(Chip::FT2232C, Encoded(Chip::FT2232C, d), back), FT_OK);
  EXPECT_EQ(back.manufacturerId, "AB");
  EXPECT_EQ(back.record.MaxPower, 90);
  EXPECT_EQ(back.record.PnP, 0);
  EXPECT_EQ(back.record.IFAIsFifo, 1);
  EXPECT_EQ(back.record.SerNumEnable5, 1);
  EXPECT_EQ(back.record.SerNumEnable, 1);  // the BM copy mirrors it
  EXPECT_EQ(back.record.Version, 1u);
  // Decodes into the same descriptor again. PnP moves from 0 to 1 and Version from 1 to 0, so
  // Decode has to set fields the BM does not store instead of leaving the earlier values there.
  ASSERT_EQ(Decode(Chip::BM, Encoded(Chip::BM, d), back), FT_OK);
  EXPECT_EQ(back.record.PnP, 1);  // not stored on BM
  EXPECT_EQ(back.record.Version, 0u);
}

TEST(CodecRoundTrip, ChannelModesOfBothChannels) {
  struct Mode {
    const char* text;
    UCHAR fifo, fifoTar, fastSer;
    std::uint8_t stored;
  };
  // Two modes use the codec's constants and two use plain numbers, so changing the value of the
  // CPU FIFO or fast serial constant fails here even if Encode and Decode still agree with each
  // other.
  const Mode modes[] = {{"232 UART", 0, 0, 0, kChannelModeUart232},
                        {"245 FIFO", 1, 0, 0, kChannelModeFifo245},
                        {"CPU FIFO", 0, 1, 0, 4},
                        {"Fast Serial", 0, 0, 1, 2}};
  // Runs the 16 pairs of modes to show that channel A lives in byte 0 and channel B in byte 1 and
  // that neither disturbs the other.
  for (const Mode& a : modes) {
    for (const Mode& b : modes) {
      Descriptor d = Make("M", "D", "S");
      d.record.IFAIsFifo = a.fifo, d.record.IFAIsFifoTar = a.fifoTar, d.record.IFAIsFastSer = a.fastSer;
      d.record.IFBIsFifo = b.fifo, d.record.IFBIsFifoTar = b.fifoTar, d.record.IFBIsFastSer = b.fastSer;
      const Image image = Encoded(Chip::FT2232C, d);
      SCOPED_TRACE(std::string(a.text) + " / " + b.text);
      EXPECT_EQ(ByteOf(image, 0), a.stored);
      EXPECT_EQ(ByteOf(image, 1), b.stored);
      Descriptor back;
      ASSERT_EQ(Decode(Chip::FT2232C, image, back), FT_OK);
      EXPECT_EQ(back.record.IFAIsFifo, a.fifo);
      EXPECT_EQ(back.record.IFAIsFifoTar, a.fifoTar);
      EXPECT_EQ(back.record.IFAIsFastSer, a.fastSer);
      EXPECT_EQ(back.record.IFBIsFifo, b.fifo);
      EXPECT_EQ(back.record.IFBIsFifoTar, b.fifoTar);
      EXPECT_EQ(back.record.IFBIsFastSer, b.fastSer);
    }
  }
}

TEST(CodecRoundTrip, UnknownChannelModeDecodesAsUart) {
  Image image = Encoded(Chip::FT2232C, Make("M", "D", "S"));
  // The mode takes the low three bits of the channel byte; 3, 5, 6 and 7 are the values with no
  // meaning assigned. ORing in 0x18 sets VCP (0x08) and high current (0x10), for example 3 becomes
  // 0x1B, to show that those two flags are still read when the mode is not recognised.
  for (std::uint8_t mode : {3, 5, 6, 7}) {
    PutByte(image, 0, static_cast<std::uint8_t>(mode | 0x18));
    StoreChecksum(image);
    Descriptor back;
    ASSERT_EQ(Decode(Chip::FT2232C, image, back), FT_OK);
    EXPECT_EQ(back.record.IFAIsFifo + back.record.IFAIsFifoTar + back.record.IFAIsFastSer, 0) << +mode;
    EXPECT_EQ(back.record.AIsVCP, 1);
    EXPECT_EQ(back.record.AIsHighCurrent, 1);
  }
}

// --- refusals of Encode -----------------------------------------------------------------------------------

TEST(CodecEncode, StringsUpToTheChecksumWordFitOneMoreCharacterDoesNot) {
  // BM/AM: strings from byte 0x14 to the checksum at 0x7E: 6 + 2 x 50 bytes. FT2232C (93C56): from 0x96 to
  // 0xFE, less the 4 bytes after the serial: 6 + 2 x 47 + 4.
  struct Case {
    Chip chip;
    std::size_t most;
  };
  for (const Case& c : {Case{Chip::AM, 50}, Case{Chip::BM, 50}, Case{Chip::FT2232C, 47}}) {
    // The limit applies to the three strings together, not to each one. The lengths 10 + (most -
    // 20) + 10 add up to exactly the maximum, so one more character in whichever string must tip
    // it over.
    for (int longer = 0; longer < 3; ++longer) {  // the extra character in each string in turn
      std::string s[3] = {std::string(10, 'm'), std::string(c.most - 20, 'd'), std::string(10, '7')};
      SCOPED_TRACE(std::string(Name(c.chip)) + " string " + std::to_string(longer));
      Image image;
      ASSERT_EQ(Encode(c.chip, Make(s[0], s[1], s[2]), image), FT_OK);
      Descriptor back;
      ASSERT_EQ(Decode(c.chip, image, back), FT_OK);
      EXPECT_EQ(back.description, s[1]);
      EXPECT_EQ(back.serialNumber, s[2]);  // whole, up to the checksum word
      s[longer].push_back('+');
      // The image still holds the last good encoding here. A refused Encode has to leave it
      // untouched, so a caller does not end up with a half-written image.
      const Image before = image;
      EXPECT_EQ(Encode(c.chip, Make(s[0], s[1], s[2]), image), FT_INVALID_PARAMETER);
      EXPECT_EQ(image, before);
    }
  }
}

TEST(CodecEncode, RefusesWhatTheEepromCannotHold) {
  struct Case {
    const char* what;
    std::function<void(Descriptor&)> change;
    FT_STATUS status;
  };
  // 510 mA is 255 units of 2 mA, the largest value one byte holds. 511 is refused although halving
  // would round it down to 255, so the limit is applied before the division. The string with a
  // zero byte needs its explicit length of 5; without it the constructor would stop after "ab".
  // The 200-character manufacturer ID passes because it is not stored.
  const std::vector<Case> cases = {
      {"max power 510 mA", [](Descriptor& d) { d.record.MaxPower = 510; }, FT_OK},
      {"max power 511 mA", [](Descriptor& d) { d.record.MaxPower = 511; }, FT_INVALID_PARAMETER},
      {"max power as -1", [](Descriptor& d) { d.record.MaxPower = 0xFFFF; }, FT_INVALID_PARAMETER},
      {"zero byte in a string", [](Descriptor& d) { d.description = std::string("ab\0cd", 5); },
       FT_INVALID_PARAMETER},
      {"long manufacturer id is not stored", [](Descriptor& d) { d.manufacturerId = std::string(200, 'x'); },
       FT_OK},
  };
  for (Chip chip : {Chip::AM, Chip::BM, Chip::FT2232C}) {
    for (const Case& c : cases) {
      Descriptor d = Make("M", "D", "S");
      c.change(d);
      // A recognisable filler of the wrong size: if Encode resized or cleared its output before
      // finding the error, the comparison below would show it.
      Image image = {1, 2, 3};
      EXPECT_EQ(Encode(chip, d, image), c.status) << Name(chip) << ": " << c.what;
      if (c.status != FT_OK) {
        EXPECT_EQ(image, (Image{1, 2, 3})) << c.what;
      }
    }
  }
}

// --- hostile images ---------------------------------------------------------------------------------------

TEST(CodecHostile, BlankBadChecksumAndWrongSizeAreRefused) {
  for (Chip chip : {Chip::AM, Chip::BM, Chip::FT2232C}) {
    SCOPED_TRACE(Name(chip));
    const std::size_t n = WordCount(chip);
    Image good = Encoded(chip, Make("M", "D", "S"));
    Image bad = good;
    bad[3] ^= 0x8000;
    Image zeros(n, 0);
    struct Case {
      const char* what;
      Image image;
      FT_STATUS status;
    };
    // The size is judged before the content: the image that is too long is also blank, yet it must
    // report FT_INVALID_PARAMETER. Images of the right size with no valid checksum, whether blank,
    // zeroed or damaged, report FT_EEPROM_NOT_PROGRAMMED.
    const std::vector<Case> cases = {
        {"blank", Image(n, 0xFFFF), FT_EEPROM_NOT_PROGRAMMED},
        {"bad checksum", bad, FT_EEPROM_NOT_PROGRAMMED},
        {"all zero", zeros, FT_EEPROM_NOT_PROGRAMMED},
        {"too short", Image(good.begin(), good.end() - 1), FT_INVALID_PARAMETER},
        {"empty", Image(), FT_INVALID_PARAMETER},
        {"too long", Image(n * 2, 0xFFFF), FT_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
      // The outputs behave differently on failure, and callers can rely on it: the descriptor, the
      // caller's buffer and the image to be written stay as they were, while the area's place and
      // the byte count are reset to 0. The starting values 5, 77 and 9 make each of these visible.
      Descriptor d = Make("keep", "keep", "keep");
      EXPECT_EQ(Decode(chip, c.image, d), c.status) << c.what;
      EXPECT_EQ(d.manufacturer, "keep") << c.what;  // nothing half-filled
      UserAreaPlace place{5, 5};
      EXPECT_EQ(FindUserArea(chip, c.image, place), c.status) << c.what;
      EXPECT_EQ(place.offset, 0u);
      EXPECT_EQ(place.size, 0u);
      std::uint8_t buffer[4] = {9, 9, 9, 9};
      DWORD got = 77;
      EXPECT_EQ(ReadUserArea(chip, c.image, buffer, 4, &got), c.status) << c.what;
      EXPECT_EQ(got, 0u);
      EXPECT_EQ(buffer[0], 9);
      Image written = c.image;
      EXPECT_EQ(WriteUserArea(chip, written, buffer, 1), c.status) << c.what;
      EXPECT_EQ(written, c.image) << c.what;
    }
  }
}

// Images with a valid checksum but pointers and lengths anywhere: Decode succeeds, strings stay inside the
// image and in front of the checksum word, and the User Area never covers the header, a string or the
// checksum. (The sanitizer build catches any read outside the image.)
TEST(CodecHostile, CorruptPointersAndLengthsStayInsideTheImage) {
  struct Case {
    const char* what;
    std::size_t byte;  // header byte to set
    std::uint8_t value;
    const char* serial;     // expected serial number after decoding
    bool userAreaPossible;  // may the User Area still be non-empty
  };
  // A descriptor length counts its two header bytes, so 9 leaves (9 - 2) / 2 = 3 characters,
  // "QB7", and 0 or 1 leaves none. Pointers such as 0xFE reach the checksum on both sizes: 0xFE
  // itself in a 256-byte image and 0x7E, with bit 7 dropped, in a 128-byte one. A null serial
  // means the result is not compared, as it depends on the bytes found there.
  const std::vector<Case> cases = {
      {"serial length 0", 0x13, 0x00, "", true},
      {"serial length 1", 0x13, 0x01, "", true},
      {"serial odd length", 0x13, 0x09, "QB7", true},
      {"serial length 255 runs past the checksum", 0x13, 0xFF, nullptr, false},
      {"serial pointer to the header", 0x12, 0x80, nullptr, false},
      {"serial pointer without bit 7", 0x12, 0x40, nullptr, true},
      {"serial pointer to the last byte", 0x12, 0xFF, "", false},
      {"serial pointer to the checksum", 0x12, 0xFE, "", false},
      {"manufacturer length 255", 0x0F, 0xFF, "QB7000", true},
      {"manufacturer over the user area", 0x0E, 0xE0, "QB7000", false},
      {"description pointer to 0", 0x10, 0x00, "QB7000", true},
  };
  for (Chip chip : {Chip::AM, Chip::BM, Chip::FT2232C}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(Name(chip)) + ": " + c.what);
      Image image = Encoded(chip, Make("Maker", "Thing", "QB7000"));
      PutByte(image, c.byte, c.value);
      // Without a matching checksum Decode would refuse the image and the damaged pointer or
      // length would not be looked at.
      StoreChecksum(image);
      Descriptor d;
      ASSERT_EQ(Decode(chip, image, d), FT_OK);
      if (c.serial) {
        EXPECT_EQ(d.serialNumber, c.serial);
      }
      // A character takes two bytes, so a string that stays inside the image cannot have more
      // characters than the image has words.
      EXPECT_LE(d.serialNumber.size(), image.size());
      EXPECT_EQ(d.serialNumber.find('\0'), std::string::npos);
      UserAreaPlace place;
      ASSERT_EQ(FindUserArea(chip, image, place), FT_OK);
      // (size - 1) * 2 is the byte offset of the checksum word, 0x7E or 0xFE. The area may end
      // there but not reach into it.
      EXPECT_LE(place.offset + place.size, (image.size() - 1) * 2);
      if (!c.userAreaPossible) {
        EXPECT_EQ(place.size, 0u);
      }
      if (place.size) {
        EXPECT_GE(place.offset, chip == Chip::FT2232C ? 0x16u : 0x14u);
      }
      // Filling the area leaves the descriptor as it was.
      std::vector<std::uint8_t> fill(place.size, 0x5A);
      // Proves the absence of overlap by effect: had the area shared a byte with a string or the
      // header, 0x5A would show up in the descriptor decoded next. When the area is empty this is
      // a write of length 0, which succeeds.
      Image written = image;
      ASSERT_EQ(WriteUserArea(chip, written, fill.data(), static_cast<DWORD>(fill.size())), FT_OK);
      Descriptor after;
      ASSERT_EQ(Decode(chip, written, after), FT_OK);
      EXPECT_PRED2(SameDescriptor, after, d);
    }
  }
}

TEST(CodecHostile, AStringRunningIntoTheChecksumStopsInFrontOfIt) {
  for (Chip chip : {Chip::BM, Chip::FT2232C}) {
    SCOPED_TRACE(Name(chip));
    Image image = Encoded(chip, Make("M", "D", "S"));
    const std::size_t checksumByte = (image.size() - 1) * 2;
    // In a BM image the checksum is at byte 126 and the descriptor at 112. Its two header bytes
    // leave 114 to 125, six characters. The length 0x20 written to the header claims (32 - 2) / 2
    // = 15, so the reader has to stop at the checksum and not at the claimed end.
    const std::size_t offset = checksumByte - 14;  // room for 6 characters in front of the checksum
    for (std::size_t k = offset + 2; k < checksumByte; k += 2) image[k / 2] = 'Z';
    PutByte(image, 0x12, static_cast<std::uint8_t>(offset | 0x80));
    PutByte(image, 0x13, 0x20);  // claims 15 characters
    StoreChecksum(image);
    // A zero low byte in the checksum would end the string by itself, and the test would pass even
    // if the reader ran on. Changing the first character from 'Z' to 'Y' changes the checksum as
    // well, which is why the last check skips that character and compares the other five.
    if (ByteOf(image, checksumByte) == 0) {  // make the checksum's low byte a character worth reading
      image[offset / 2 + 1] = 'Y';
      StoreChecksum(image);
    }
    ASSERT_NE(ByteOf(image, checksumByte), 0);
    Descriptor d;
    ASSERT_EQ(Decode(chip, image, d), FT_OK);
    EXPECT_EQ(d.serialNumber.size(), 6u);
    EXPECT_EQ(d.serialNumber.substr(1), "ZZZZZ");
  }
}

TEST(CodecHostile, StringsEndAtAZeroCharacterAndTakeTheLowByte) {
  Image image = Encoded(Chip::BM, Make("ABCD", "D", "S"));
  image[(0x14 + 2 + 2) / 2] = 0x4142;  // 'B' with a high byte: the low byte counts
  // Byte 0x14 + 6 is the third character: the first sits at 0x16 and the second at 0x18. Zeroing
  // it leaves "AB", although the length byte still announces four characters.
  image[(0x14 + 6) / 2] = 0x0000;      // 'D' as a zero character: the string ends there
  StoreChecksum(image);
  Descriptor d;
  ASSERT_EQ(Decode(Chip::BM, image, d), FT_OK);
  EXPECT_EQ(d.manufacturer, "AB");
}

// --- the User Area ----------------------------------------------------------------------------------------

TEST(CodecUserArea, PlaceAndSizePerChip) {
  struct Case {
    Chip chip;
    const char *manufacturer, *description, *serial;
    std::size_t offset, size;
  };
  // The area starts behind the serial descriptor and gets 2 x (48 - characters) bytes, where the
  // serial's leading letters count a second time as the manufacturer ID. "AB1234" thus costs 8 and
  // fills the 48 with the two strings of 20, while "A12345" costs 7 and leaves 2 bytes. For "A",
  // "B", "1" on FT2232C the rule gives 90 bytes, but from 0xA6 to the checksum at 0xFE there are
  // 88.
  const std::vector<Case> cases = {
      // the published image: 2 x (48 - (4 + 2 + 14 + 8)) bytes right after the serial descriptor
      {Chip::BM, "FTDI", "USB <-> Serial", "FT000001", 0x4E, 40},
      {Chip::AM, "FTDI", "USB <-> Serial", "FT000001", 0x4E, 40},
      {Chip::BM, "M", "D", "12345678", 0x14 + 6 + 20, 2 * (48 - 10)},
      {Chip::BM, "", "", "", 0x1A, 96},
      // 48 characters in all, counting the serial's letters: none
      {Chip::BM, "MMMMMMMMMMMMMMMMMMMM", "DDDDDDDDDDDDDDDDDDDD", "AB1234", 0x14 + 6 + 92, 0},
      {Chip::BM, "MMMMMMMMMMMMMMMMMMMM", "DDDDDDDDDDDDDDDDDDDD", "A12345", 0x14 + 6 + 92, 2},
      // FT2232C: after the 4 bytes behind the serial descriptor
      {Chip::FT2232C, "FTDI", "Dual RS232", "FT000001", 0x96 + 6 + 44 + 4, 2 * (48 - 24)},
      // ... and cut short in front of the checksum word at 0xFE
      {Chip::FT2232C, "A", "B", "1", 0x96 + 6 + 6 + 4, 0xFE - (0x96 + 16)},
      {Chip::FT2232C, "", "", "", 0x96 + 6 + 4, 0xFE - (0x96 + 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Name(c.chip)) + " " + c.manufacturer + "/" + c.description + "/" + c.serial);
    const Image image = Encoded(c.chip, Make(c.manufacturer, c.description, c.serial));
    UserAreaPlace place;
    ASSERT_EQ(FindUserArea(c.chip, image, place), FT_OK);
    EXPECT_EQ(place.offset, c.offset);
    EXPECT_EQ(place.size, c.size);
    // Programming the descriptor leaves the area zeroed.
    std::vector<std::uint8_t> data(c.size + 1, 0xEE);
    // Asks for one byte more than the area holds. The read succeeds, reports the area's real size
    // and leaves the extra byte of the buffer at 0xEE.
    DWORD got = 0;
    ASSERT_EQ(ReadUserArea(c.chip, image, data.data(), static_cast<DWORD>(data.size()), &got), FT_OK);
    EXPECT_EQ(got, c.size);
    for (std::size_t i = 0; i < c.size; ++i) EXPECT_EQ(data[i], 0) << i;
    EXPECT_EQ(data[c.size], 0xEE);
  }
}

TEST(CodecUserArea, WriteThenReadAndTheRefusals) {
  for (Chip chip : {Chip::AM, Chip::BM, Chip::FT2232C}) {
    SCOPED_TRACE(Name(chip));
    const Image programmed = Encoded(chip, Make("FTDI", "Quorin7Box programmer", "QB000042"));
    Descriptor descriptor;
    ASSERT_EQ(Decode(chip, programmed, descriptor), FT_OK);
    UserAreaPlace place;
    ASSERT_EQ(FindUserArea(chip, programmed, place), FT_OK);
    // The signature below takes 11 bytes with its terminating zero, so the area must be large
    // enough on each chip for the short write to be a partial one.
    ASSERT_GT(place.size, 12u);

    // A short write changes only its own bytes and keeps the checksum valid.
    Image image = programmed;
    const std::uint8_t signature[] = "Quorin7Box";
    ASSERT_EQ(WriteUserArea(chip, image, signature, sizeof signature), FT_OK);
    EXPECT_TRUE(ChecksumValid(image));
    // Stops two bytes before the end because the checksum word is expected to change. The
    // signature has an odd length, so its last byte shares a word with a byte that must survive;
    // writing whole words would be caught here.
    for (std::size_t k = 0; k + 2 < image.size() * 2; ++k) {
      const bool inside = k >= place.offset && k < place.offset + sizeof signature;
      if (!inside) {
        EXPECT_EQ(ByteOf(image, k), ByteOf(programmed, k)) << "byte " << k;
      }
    }
    Descriptor after;
    ASSERT_EQ(Decode(chip, image, after), FT_OK);
    EXPECT_PRED2(SameDescriptor, after, descriptor);

    // Reading fewer bytes than the area holds fills only the caller's buffer.
    std::vector<std::uint8_t> buffer(16, 0xEE);
    DWORD got = 0;
    ASSERT_EQ(ReadUserArea(chip, image, buffer.data(), 8, &got), FT_OK);
    EXPECT_EQ(got, 8u);
    EXPECT_EQ(std::memcmp(buffer.data(), "Quorin7B", 8), 0);
    EXPECT_EQ(buffer[8], 0xEE);
    // The byte count is optional and may be null. Reading 11 bytes brings the terminating zero
    // along, which the string comparison in the next line depends on.
    ASSERT_EQ(ReadUserArea(chip, image, buffer.data(), 11, nullptr), FT_OK);
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer.data()), "Quorin7Box");

    // The whole area may be written; one byte more is refused and changes nothing.
    std::vector<std::uint8_t> full(place.size, 0xA5);
    Image whole = image;
    ASSERT_EQ(WriteUserArea(chip, whole, full.data(), static_cast<DWORD>(full.size())), FT_OK);
    EXPECT_TRUE(ChecksumValid(whole));
    ASSERT_EQ(Decode(chip, whole, after), FT_OK);
    EXPECT_PRED2(SameDescriptor, after, descriptor);
    full.push_back(0xA5);
    Image refused = image;
    EXPECT_EQ(WriteUserArea(chip, refused, full.data(), static_cast<DWORD>(full.size())),
              FT_INVALID_PARAMETER);
    EXPECT_EQ(refused, image);

    // Null buffers: nothing to do with length 0, refused otherwise.
    EXPECT_EQ(WriteUserArea(chip, refused, nullptr, 0), FT_OK);
    EXPECT_EQ(refused, image);
    EXPECT_EQ(WriteUserArea(chip, refused, nullptr, 1), FT_INVALID_PARAMETER);
    EXPECT_EQ(ReadUserArea(chip, image, nullptr, 1, &got), FT_INVALID_PARAMETER);
    EXPECT_EQ(ReadUserArea(chip, image, nullptr, 0, &got), FT_OK);
    EXPECT_EQ(got, 0u);
  }
}

TEST(CodecUserArea, ProgrammingLongerStringsMovesAndShrinksTheArea) {
  Image image = Encoded(Chip::BM, Make("FTDI", "USB <-> Serial", "FT000001"));
  const std::uint8_t data[] = {1, 2, 3};
  ASSERT_EQ(WriteUserArea(Chip::BM, image, data, 3), FT_OK);
  image = Encoded(Chip::BM, Make("FTDI", "USB <-> Serial converter", "FT000001"));
  UserAreaPlace place;
  ASSERT_EQ(FindUserArea(Chip::BM, image, place), FT_OK);
  // The description grows from 14 to 24 characters. Each costs two bytes, so the start moves up by
  // 20 from 0x4E and the size falls from 40 to 2 x (48 - (4 + 2 + 24 + 8)) = 20.
  EXPECT_EQ(place.offset, 0x4Eu + 20);
  EXPECT_EQ(place.size, 20u);
}

// --- record <-> descriptor
// ------------------------------------------------------------------------------------

// Each string comes back up to its full length (a 16-character serial number whole) with its zero in the
// caller's spare byte, and nothing is written behind the capacity + 1 bytes of a buffer.
TEST(CodecRecord, ToRecordFillsTheCallersBuffersUpToTheirSpareByte) {
  // The lengths sit just below, at and just above the capacities of 16, 32 and 64 characters, plus
  // 0 and a length beyond them all. Longer strings are cut at the capacity, not refused.
  for (std::size_t length : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u, 100u}) {
    Descriptor d = Make(std::string(length, 'm'), std::string(length, 'd'), std::string(length, 's'));
    d.manufacturerId = std::string(length, 'i');
    // Each buffer sits in a larger block whose bytes behind it must stay untouched.
    std::vector<char> m(kManufacturerBufferSize + 8, '#'), i(kManufacturerIdBufferSize + 8, '#'),
        ds(kDescriptionBufferSize + 8, '#'), s(kSerialNumberBufferSize + 8, '#');
    FT_PROGRAM_DATA r{};
    r.Signature2 = 0xFFFFFFFF;
    r.Version = 1;
    r.Manufacturer = m.data();
    r.ManufacturerId = i.data();
    r.Description = ds.data();
    r.SerialNumber = s.data();
    ToRecord(d, r);
    SCOPED_TRACE(length);
    // Building a std::string from the pointer relies on the terminating zero. The blocks are
    // filled with '#', so a missing zero would make the string longer than expected.
    EXPECT_EQ(std::string(r.Manufacturer), std::string(std::min<std::size_t>(length, 32), 'm'));
    EXPECT_EQ(std::string(r.ManufacturerId), std::string(std::min<std::size_t>(length, 16), 'i'));
    EXPECT_EQ(std::string(r.Description), std::string(std::min<std::size_t>(length, 64), 'd'));
    EXPECT_EQ(std::string(r.SerialNumber), std::string(std::min<std::size_t>(length, 16), 's'));
    // Index kManufacturerBufferSize is the spare byte that takes the zero of a full-length string,
    // so the check for untouched bytes begins one behind it. The other three buffers follow the
    // same rule.
    for (std::size_t k = kManufacturerBufferSize + 1; k < m.size(); ++k) EXPECT_EQ(m[k], '#');
    for (std::size_t k = kManufacturerIdBufferSize + 1; k < i.size(); ++k) EXPECT_EQ(i[k], '#');
    for (std::size_t k = kDescriptionBufferSize + 1; k < ds.size(); ++k) EXPECT_EQ(ds[k], '#');
    for (std::size_t k = kSerialNumberBufferSize + 1; k < s.size(); ++k) EXPECT_EQ(s[k], '#');
    EXPECT_EQ(r.Manufacturer, m.data());  // the caller's pointers and header stay
    EXPECT_EQ(r.Signature2, 0xFFFFFFFFu);
    EXPECT_EQ(r.VendorId, 0x0403);
  }
}

TEST(CodecRecord, ToRecordSkipsNullBuffersAndKeepsVersion0RecordsShort) {
  Descriptor d;
  ASSERT_EQ(Decode(Chip::FT2232C,
                   Encoded(Chip::FT2232C,
                           [] {
                             Descriptor x = Make("M", "D", "S");
                             x.record.IFAIsFifo = x.record.BIsVCP = 1;
                             return x;
                           }()),
                   d),
            FT_OK);
  // The version of the caller's record, not that of the decoded descriptor, decides how far
  // ToRecord may write. The descriptor here came from an FT2232C and has version 1 content, yet
  // with version 0 the value 9 must stay; raising the version to 1 lets the same call fill the
  // fields.
  FT_PROGRAM_DATA r{};
  r.Version = 0;
  r.IFAIsFifo = 9;  // stands for memory a version 0 caller does not own
  r.BIsVCP = 9;
  ToRecord(d, r);  // all string buffers null
  EXPECT_EQ(r.IFAIsFifo, 9);
  EXPECT_EQ(r.BIsVCP, 9);
  EXPECT_EQ(r.VendorId, 0x0403);
  EXPECT_EQ(r.Version, 0u);
  r.Version = 1;
  ToRecord(d, r);
  EXPECT_EQ(r.IFAIsFifo, 1);
  EXPECT_EQ(r.BIsVCP, 1);
}

TEST(CodecRecord, FromRecordOwnsTheStringsAndThroughTheRecordTheImageComesBack) {
  char m[] = "Maker", i[] = "QB", ds[] = "Programmer", s[] = "QB000001";
  FT_PROGRAM_DATA r{};
  r.Signature2 = 0xFFFFFFFF;
  r.Version = 1;
  r.VendorId = 0x0403;
  r.ProductId = 0x6010;
  r.MaxPower = 100;
  r.PnP = 1;
  r.SerNumEnable5 = 1;
  r.USBVersion5 = 0x0200;
  r.IFBIsFifoTar = 1;
  r.Manufacturer = m;
  r.ManufacturerId = i;
  r.Description = ds;
  r.SerialNumber = s;
  const Descriptor d = FromRecord(r);
  // The descriptor copies the strings and clears the record's pointers, so it stays valid after
  // the caller's buffers are gone and cannot be mistaken for a record that still refers to them.
  EXPECT_EQ(d.record.Manufacturer, nullptr);
  EXPECT_EQ(d.record.SerialNumber, nullptr);
  EXPECT_EQ(d.manufacturer, "Maker");
  EXPECT_EQ(d.manufacturerId, "QB");
  EXPECT_EQ(d.serialNumber, "QB000001");
  // A null string pointer in the record is read as an empty string, so a caller may leave out
  // strings it does not use.
  r.SerialNumber = nullptr;
  EXPECT_EQ(FromRecord(r).serialNumber, "");

  // The configurator's flow: record -> image -> record.
  Descriptor stored;
  // MaxPower 100 is even and the manufacturer ID "QB" matches the serial's leading letters, so
  // both survive storage unchanged and the final record can be compared directly with the input.
  ASSERT_EQ(Decode(Chip::FT2232C, Encoded(Chip::FT2232C, d), stored), FT_OK);
  adapter::testing::RecordBuffers buffers;
  FT_PROGRAM_DATA& out = buffers.record;
  ToRecord(stored, out);
  EXPECT_STREQ(buffers.manufacturer, "Maker");
  EXPECT_STREQ(buffers.manufacturerId, "QB");
  EXPECT_STREQ(buffers.description, "Programmer");
  EXPECT_STREQ(buffers.serial, "QB000001");
  EXPECT_EQ(out.ProductId, 0x6010);
  EXPECT_EQ(out.MaxPower, 100);
  EXPECT_EQ(out.SerNumEnable5, 1);
  EXPECT_EQ(out.USBVersion5, 0x0200);
  EXPECT_EQ(out.IFBIsFifoTar, 1);
  EXPECT_EQ(out.PnP, 1);
}

TEST(CodecRecord, ManufacturerIdIsTheSerialsLeadingAsciiLetters) {
  struct Case {
    const char* serial;
    const char* id;
  };
  // Scanning stops at the first character that is not an ASCII letter, so "12AB" gives nothing and
  // "Q-7" gives "Q". Bytes 0xC0 and 0xC1 are letters in some code pages but must not count. That
  // literal is split in two because the digits 12 would otherwise be read as part of the hex
  // escape in front of them.
  for (const Case& c :
       {Case{"FT000001", "FT"}, Case{"12AB", ""}, Case{"", ""}, Case{"abcXYZ", "abcXYZ"}, Case{"Q-7", "Q"},
        Case{"\xC0\xC1"
             "12",
             ""}}) {
    EXPECT_EQ(ManufacturerIdFromSerial(c.serial), c.id) << c.serial;
  }
}

}  // namespace
}  // namespace adapter::eeprom
