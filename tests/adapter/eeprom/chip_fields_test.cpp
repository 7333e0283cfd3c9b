// The codec on the FT232R, FT2232H, FT4232H and FT232H: three images read from real adapters decode as
// their chips say and come back byte for byte; each field of the chips' record blocks lands on its bit;
// the chip-specific bytes a write does not set are kept exactly as read; the User Area and the FT232R's
// paired write order.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "adapter/eeprom/codec.h"
#include "adapter/eeprom/part_probe.h"
#include "tests/adapter/real_images.h"

namespace adapter::eeprom {
namespace {

using adapter::testing::WordsOf;

std::uint8_t ByteOf(std::span<const std::uint16_t> image, std::size_t k) {
  return static_cast<std::uint8_t>(k % 2 ? image[k / 2] >> 8 : image[k / 2] & 0xFF);
}

void PutByte(Image& image, std::size_t k, std::uint8_t v) {
  std::uint16_t& w = image[k / 2];
  w = k % 2 ? static_cast<std::uint16_t>((w & 0x00FF) | (v << 8))
            : static_cast<std::uint16_t>((w & 0xFF00) | v);
}

Descriptor Make(Chip chip, DWORD version) {
  Descriptor d;
  d.record.Signature2 = 0xFFFFFFFF;
  d.record.Version = version;
  d.record.VendorId = 0x0403;
  d.record.ProductId = FindChip(chip)->productId;
  d.record.MaxPower = 100;
  d.manufacturer = "Maker";
  d.description = "Thing";
  d.serialNumber = "XY01";
  return d;
}

TEST(RealImages, TheFt232rImageDecodesAsItsChipSaysAndComesBackByteForByte) {
  const Image image = WordsOf(adapter::testing::kRealFt232r);
  const Layout layout(Chip::FT232R);
  ASSERT_EQ(layout.words, image.size());
  EXPECT_TRUE(ChecksumValid(layout, image));
  EXPECT_EQ(image[63], 0xE558);
  Descriptor d;
  ASSERT_EQ(Decode(layout, image, d), FT_OK);
  const FT_PROGRAM_DATA& r = d.record;
  EXPECT_EQ(r.Version, kRecordVersion232R);
  EXPECT_EQ(r.VendorId, 0x0403);
  EXPECT_EQ(r.ProductId, 0x6001);
  EXPECT_EQ(r.MaxPower, 90);
  EXPECT_EQ(r.SelfPowered, 0);
  EXPECT_EQ(r.SerNumEnableR, 1);
  EXPECT_EQ(r.SerNumEnable, 1);
  EXPECT_EQ(r.PullDownEnableR, 0);
  EXPECT_EQ(r.EndpointSize, 0x40);
  EXPECT_EQ(r.RIsD2XX, 0);
  EXPECT_EQ(r.UseExtOsc, 0);
  EXPECT_EQ(r.HighDriveIOs, 0);
  EXPECT_EQ(r.InvertTXD + r.InvertRXD + r.InvertRTS + r.InvertCTS + r.InvertDTR + r.InvertDSR + r.InvertDCD +
                r.InvertRI,
            0);
  // The factory CBUS functions: TXLED#, RXLED#, TXDEN, PWREN#, SLEEP#.
  EXPECT_EQ(std::vector<int>({r.Cbus0, r.Cbus1, r.Cbus2, r.Cbus3, r.Cbus4}),
            std::vector<int>({3, 2, 0, 1, 5}));
  EXPECT_EQ(d.manufacturer, "IKDA");
  EXPECT_EQ(d.description, "LLBBC_CONN");
  EXPECT_EQ(d.serialNumber, "0002");
  // The User Area starts behind the `02 03 00 00` that follows the serial descriptor (0x38..0x41).
  UserAreaPlace place;
  ASSERT_EQ(FindUserArea(layout, image, place), FT_OK);
  EXPECT_EQ(place.offset, 0x46u);
  EXPECT_EQ(place.size, 0x7Eu - 0x46u);  // 2 x (48 - 18) would reach the checksum word
  // Programming the decoded record back makes the very same image.
  Image again = image;
  ASSERT_EQ(EncodeOnto(layout, d, again), FT_OK);
  EXPECT_EQ(again, image);
  Image fresh;
  ASSERT_EQ(Encode(layout, d, fresh), FT_OK);
  EXPECT_EQ(fresh, image) << "a blank part gets the same bytes from the factory defaults";
}

TEST(RealImages, TheFt2232hImageOnA93c46DecodesAsItsChipSaysAndComesBackByteForByte) {
  const Image image = WordsOf(adapter::testing::kRealFt2232h93c46);
  const Layout layout(Chip::FT2232H, k93C46Words);
  EXPECT_TRUE(ChecksumValid(layout, image));
  EXPECT_EQ(image[63], 0x6FF5);
  EXPECT_TRUE(NamesItsPart(layout, image));
  Descriptor d;
  ASSERT_EQ(Decode(layout, image, d), FT_OK);
  const FT_PROGRAM_DATA& r = d.record;
  EXPECT_EQ(r.Version, kRecordVersion2232H);
  EXPECT_EQ(r.ProductId, 0x6010);
  EXPECT_EQ(r.SelfPowered, 1);
  EXPECT_EQ(r.MaxPower, 0);
  EXPECT_EQ(r.SerNumEnable7, 1);
  // Channel A a UART, channel B a 245 FIFO, both on the D2XX driver, 16 mA on every group.
  EXPECT_EQ(r.IFAIsFifo7 + r.IFAIsFifoTar7 + r.IFAIsFastSer7, 0);
  EXPECT_EQ(r.IFBIsFifo7, 1);
  EXPECT_EQ(r.AIsVCP7 + r.BIsVCP7 + r.PowerSaveEnable, 0);
  EXPECT_EQ(std::vector<int>({r.ALDriveCurrent, r.AHDriveCurrent, r.BLDriveCurrent, r.BHDriveCurrent}),
            std::vector<int>({16, 16, 16, 16}));
  EXPECT_EQ(r.ALSlowSlew + r.ALSchmittInput + r.BHSlowSlew + r.BHSchmittInput, 0);
  EXPECT_EQ(d.manufacturer, "FTDI");
  EXPECT_EQ(d.description, "MiniTiouner-Express");
  EXPECT_EQ(d.serialNumber, "DA3OSHFP");
  Image again = image;
  ASSERT_EQ(EncodeOnto(layout, d, again), FT_OK);
  EXPECT_EQ(again, image);
}

// The FT-X's MTP image is not laid out by the codec; its checksum skips words 0x12-0x3F and covers the
// factory words 0x40-0x4F, which is why.
TEST(RealImages, TheFt240xImageChecksumsOnlyWithoutItsUserWords) {
  const Image image = WordsOf(adapter::testing::kRealFt240x);
  Chip chip = Chip::BM;
  EXPECT_FALSE(ChipForDeviceType(FT_DEVICE_X_SERIES, chip));
  Image covered(image.begin(), image.begin() + 0x12);
  covered.insert(covered.end(), image.begin() + 0x40, image.begin() + 0x80);
  EXPECT_EQ(Checksum(covered), 0x3E6A);
  EXPECT_TRUE(ChecksumValid(covered));
  EXPECT_FALSE(ChecksumValid(std::span<const std::uint16_t>(image).first(0x80)));
}

// Each field of a chip's record block, set alone, lands on its bits and changes nothing else in the
// header, and reads back.
TEST(NewerChipFields, EachFieldLandsOnItsBitsAndReadsBack) {
  struct Case {
    const char* what;
    Chip chip;
    std::function<void(FT_PROGRAM_DATA&)> set;
    std::size_t byte;
    std::uint8_t value;
    std::function<bool(const FT_PROGRAM_DATA&)> back;
  };
  const std::vector<Case> cases = {
      {"R ext osc", Chip::FT232R, [](auto& r) { r.UseExtOsc = 1; }, 0x00, 0x02,
       [](auto& r) { return r.UseExtOsc == 1; }},
      {"R high drive", Chip::FT232R, [](auto& r) { r.HighDriveIOs = 1; }, 0x00, 0x04,
       [](auto& r) { return r.HighDriveIOs == 1; }},
      {"R D2XX", Chip::FT232R, [](auto& r) { r.RIsD2XX = 1; }, 0x00, 0x08,
       [](auto& r) { return r.RIsD2XX == 1; }},
      {"R pull-down", Chip::FT232R, [](auto& r) { r.PullDownEnableR = 1; }, 0x0A, 0x04,
       [](auto& r) { return r.PullDownEnableR == 1 && r.PullDownEnable == 1; }},
      {"R serial", Chip::FT232R, [](auto& r) { r.SerNumEnableR = 1; }, 0x0A, 0x08,
       [](auto& r) { return r.SerNumEnableR == 1; }},
      {"R ignores BM serial", Chip::FT232R, [](auto& r) { r.SerNumEnable = 1; }, 0x0A, 0x00,
       [](auto& r) { return r.SerNumEnableR == 0; }},
      {"R invert TXD", Chip::FT232R, [](auto& r) { r.InvertTXD = 1; }, 0x0B, 0x01,
       [](auto& r) { return r.InvertTXD == 1; }},
      {"R invert RI", Chip::FT232R, [](auto& r) { r.InvertRI = 1; }, 0x0B, 0x80,
       [](auto& r) { return r.InvertRI == 1; }},
      {"R CBUS1", Chip::FT232R, [](auto& r) { r.Cbus1 = 0x0A; }, 0x14, 0xA0,
       [](auto& r) { return r.Cbus1 == 0x0A; }},
      {"R CBUS4", Chip::FT232R, [](auto& r) { r.Cbus4 = 0x0C; }, 0x16, 0x0C,
       [](auto& r) { return r.Cbus4 == 0x0C; }},
      {"R endpoint size", Chip::FT232R, [](auto& r) { r.EndpointSize = 0x20; }, 0x01, 0x20,
       [](auto& r) { return r.EndpointSize == 0x20; }},
      {"2232H A 245 FIFO", Chip::FT2232H, [](auto& r) { r.IFAIsFifo7 = 1; }, 0x00, kChannelModeFifo245,
       [](auto& r) { return r.IFAIsFifo7 == 1; }},
      {"2232H A CPU FIFO", Chip::FT2232H, [](auto& r) { r.IFAIsFifoTar7 = 1; }, 0x00, kChannelModeCpuFifo,
       [](auto& r) { return r.IFAIsFifoTar7 == 1; }},
      {"2232H B fast serial + VCP", Chip::FT2232H, [](auto& r) { r.IFBIsFastSer7 = r.BIsVCP7 = 1; }, 0x01,
       kChannelModeFastSerial | 0x08, [](auto& r) { return r.IFBIsFastSer7 == 1 && r.BIsVCP7 == 1; }},
      {"2232H power save", Chip::FT2232H, [](auto& r) { r.PowerSaveEnable = 1; }, 0x01, 0x80,
       [](auto& r) { return r.PowerSaveEnable == 1; }},
      {"2232H AL 8 mA slow", Chip::FT2232H, [](auto& r) { r.ALDriveCurrent = 8, r.ALSlowSlew = 1; }, 0x0C,
       0x05, [](auto& r) { return r.ALDriveCurrent == 8 && r.ALSlowSlew == 1; }},
      {"2232H AH Schmitt 12 mA", Chip::FT2232H, [](auto& r) { r.AHDriveCurrent = 12, r.AHSchmittInput = 1; },
       0x0C, 0xA0, [](auto& r) { return r.AHDriveCurrent == 12 && r.AHSchmittInput == 1; }},
      {"2232H BH 16 mA", Chip::FT2232H, [](auto& r) { r.BHDriveCurrent = 16; }, 0x0D, 0x30,
       [](auto& r) { return r.BHDriveCurrent == 16; }},
      {"2232H serial", Chip::FT2232H, [](auto& r) { r.SerNumEnable7 = 1; }, 0x0A, 0x08,
       [](auto& r) { return r.SerNumEnable7 == 1; }},
      {"4232H C VCP", Chip::FT4232H, [](auto& r) { r.CIsVCP8 = 1; }, 0x00, 0x80,
       [](auto& r) { return r.CIsVCP8 == 1; }},
      {"4232H B VCP", Chip::FT4232H, [](auto& r) { r.BIsVCP8 = 1; }, 0x01, 0x08,
       [](auto& r) { return r.BIsVCP8 == 1; }},
      {"4232H D TXDEN", Chip::FT4232H, [](auto& r) { r.DRIIsTXDEN = 1; }, 0x0B, 0x80,
       [](auto& r) { return r.DRIIsTXDEN == 1; }},
      {"4232H C drive", Chip::FT4232H, [](auto& r) { r.CDriveCurrent = 16, r.CSchmittInput = 1; }, 0x0D, 0x0B,
       [](auto& r) { return r.CDriveCurrent == 16 && r.CSchmittInput == 1; }},
      {"4232H pull-down", Chip::FT4232H, [](auto& r) { r.PullDownEnable8 = 1; }, 0x0A, 0x04,
       [](auto& r) { return r.PullDownEnable8 == 1; }},
      {"232H FT1248 + VCP", Chip::FT232H, [](auto& r) { r.IsFT1248H = r.IsVCPH = 1; }, 0x00, 0x18,
       [](auto& r) { return r.IsFT1248H == 1 && r.IsVCPH == 1 && r.IsFifoH == 0; }},
      {"232H 245 FIFO", Chip::FT232H, [](auto& r) { r.IsFifoH = 1; }, 0x00, 0x01,
       [](auto& r) { return r.IsFifoH == 1; }},
      {"232H FT1248 bits + power save", Chip::FT232H,
       [](auto& r) { r.FT1248CpolH = r.FT1248LsbH = r.FT1248FlowControlH = r.PowerSaveEnableH = 1; }, 0x01,
       0x87,
       [](auto& r) { return r.FT1248CpolH + r.FT1248LsbH + r.FT1248FlowControlH + r.PowerSaveEnableH == 4; }},
      {"232H ADBUS low, ACBUS high nibble", Chip::FT232H,
       [](auto& r) { r.ADDriveCurrentH = 8, r.ACDriveCurrentH = 16, r.ACSlowSlewH = 1; }, 0x0C, 0x71,
       [](auto& r) { return r.ADDriveCurrentH == 8 && r.ACDriveCurrentH == 16 && r.ACSlowSlewH == 1; }},
      {"232H CBUS9", Chip::FT232H, [](auto& r) { r.Cbus9H = 0x08; }, 0x1C, 0x80,
       [](auto& r) { return r.Cbus9H == 8; }},
      {"232H CBUS0", Chip::FT232H, [](auto& r) { r.Cbus0H = 0x0C; }, 0x18, 0x0C,
       [](auto& r) { return r.Cbus0H == 12; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Descriptor plain = Make(c.chip, FindEepromRules(c.chip)->recordVersion);
    Descriptor d = plain;
    c.set(d.record);
    const Layout layout(c.chip);
    Image before, image;
    ASSERT_EQ(Encode(layout, plain, before), FT_OK);
    ASSERT_EQ(Encode(layout, d, image), FT_OK);
    EXPECT_EQ(ByteOf(image, c.byte), c.value);
    for (std::size_t k = 0; k < FindEepromRules(c.chip)->headerEnd; ++k) {
      if (k != c.byte) EXPECT_EQ(ByteOf(image, k), ByteOf(before, k)) << "byte " << k;
    }
    Descriptor back;
    ASSERT_EQ(Decode(layout, image, back), FT_OK);
    EXPECT_TRUE(c.back(back.record));
  }
}

// A header whose every chip-specific byte holds something: the bits the record does not name (the FT245R
// bit, the H chips' PHY trim at 0x16, bits nobody documents) survive every write, and the record block's
// own fields survive a write from a record older than the chip's block (the configurator's version 1).
TEST(NewerChipFields, AWriteKeepsWhatItDoesNotSetExactlyAsRead) {
  struct Case {
    Chip chip;
    std::size_t words;
    std::vector<std::pair<std::size_t, std::uint8_t>> set;  // header bytes of the part as read
    std::vector<std::size_t> keptByFullRecord;              // bytes a record of the chip's version keeps too
  };
  const std::vector<Case> cases = {
      {Chip::FT232R,
       k93C46Words,
       {{0x00, 0x1F},
        {0x01, 0x40},
        {0x0B, 0x5A},
        {0x0C, 0x10},
        {0x0D, 0x01},
        {0x14, 0xA9},
        {0x15, 0x78},
        {0x16, 0x0B}},
       {0x0C, 0x0D}},
      {Chip::FT2232H,
       k93C56Words,
       {{0x00, 0x6A}, {0x01, 0x9C}, {0x0C, 0x5E}, {0x0D, 0xB7}, {0x16, 0x18}, {0x56, 0x02}, {0x57, 0x03}},
       {0x16, 0x56, 0x57}},
      {Chip::FT4232H,
       k93C46Words,
       {{0x00, 0x88}, {0x01, 0x88}, {0x0B, 0xA5}, {0x0C, 0x5E}, {0x0D, 0xB7}, {0x16, 0x18}},
       {0x16}},
      {Chip::FT232H,
       k93C66Words,
       {{0x00, 0x31}, {0x01, 0x85}, {0x0C, 0x5E}, {0x18, 0x12}, {0x1C, 0x98}, {0x5C, 0x02}, {0x8A, 0x48}},
       {0x5C, 0x8A}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FindChip(c.chip)->name);
    const Layout layout(c.chip, c.words);
    const EepromRules& rules = *FindEepromRules(c.chip);
    Image part(c.words, 0);
    ASSERT_EQ(EncodeOnto(layout, Make(c.chip, rules.recordVersion), part), FT_OK);
    for (const auto& [k, v] : c.set) PutByte(part, k, v);
    StoreChecksum(layout, part);
    Descriptor read;
    ASSERT_EQ(Decode(layout, part, read), FT_OK);

    // The configurator's version 1 record: new strings, and nothing of the chip's own block.
    Descriptor older = Make(c.chip, kRecordVersion2232C);
    older.description = "Another thing";
    Image written = part;
    ASSERT_EQ(EncodeOnto(layout, older, written), FT_OK);
    for (const auto& [k, v] : c.set) EXPECT_EQ(ByteOf(written, k), v) << "byte " << k;
    Descriptor back;
    ASSERT_EQ(Decode(layout, written, back), FT_OK);
    EXPECT_EQ(back.description, "Another thing");

    // The record as read, written back with another description: the same bytes again.
    read.description = "Third";
    written = part;
    ASSERT_EQ(EncodeOnto(layout, read, written), FT_OK);
    for (const auto& [k, v] : c.set) EXPECT_EQ(ByteOf(written, k), v) << "byte " << k << " (as read)";

    // A fresh record of the chip's version sets its block, and still keeps the bytes it does not name.
    written = part;
    ASSERT_EQ(EncodeOnto(layout, Make(c.chip, rules.recordVersion), written), FT_OK);
    for (const std::size_t k : c.keptByFullRecord)
      EXPECT_EQ(ByteOf(written, k), ByteOf(part, k)) << "byte " << k << " (full record)";
  }
}

TEST(NewerChipFields, ABlankOrCorruptPartGetsTheChipsDefaultsNotItsGarbage) {
  const Layout layout(Chip::FT232R);
  Image part(64, 0xFFFF);
  ASSERT_EQ(EncodeOnto(layout, Make(Chip::FT232R, kRecordVersion2232C), part), FT_OK);
  Descriptor d;
  ASSERT_EQ(Decode(layout, part, d), FT_OK);
  EXPECT_EQ(
      std::vector<int>({d.record.Cbus0, d.record.Cbus1, d.record.Cbus2, d.record.Cbus3, d.record.Cbus4}),
      std::vector<int>({3, 2, 0, 1, 5}));
  EXPECT_EQ(d.record.EndpointSize, 0x40);
  EXPECT_EQ(ByteOf(part, 0x0B), 0);
  EXPECT_EQ(part[6], 0x0200);  // bcdUSB
}

TEST(NewerChipFields, TheUserAreaFollowsTheStringsOnEveryPart) {
  struct Case {
    Chip chip;
    std::size_t words;
    std::size_t offset;  // "Maker", "Thing", "XY01": descriptors of 12, 12 and 10 bytes
    std::size_t size;
  };
  for (const Case& c :
       {Case{Chip::FT232R, 64, 0x18 + 34 + 4, 2 * (48 - 16)},
        Case{Chip::FT2232H, 64, 0x1A + 34, 2 * (48 - 16)}, Case{Chip::FT4232H, 128, 0x9A + 34, 2 * (48 - 16)},
        Case{Chip::FT232H, 256, 0xA0 + 34, 0xFE - 0xA0 - 34}}) {  // cut in front of the checksum
    SCOPED_TRACE(FindChip(c.chip)->name);
    const Layout layout(c.chip, c.words);
    Image image(c.words, 0x1234);
    ASSERT_EQ(EncodeOnto(layout, Make(c.chip, kRecordVersion2232C), image), FT_OK);
    UserAreaPlace place;
    ASSERT_EQ(FindUserArea(layout, image, place), FT_OK);
    EXPECT_EQ(place.offset, c.offset);
    EXPECT_EQ(place.size, c.size);
    const std::vector<std::uint8_t> data(place.size, 0x5A);
    ASSERT_EQ(WriteUserArea(layout, image, data.data(), static_cast<DWORD>(data.size())), FT_OK);
    Descriptor d;
    EXPECT_EQ(Decode(layout, image, d), FT_OK);
    EXPECT_EQ(d.serialNumber, "XY01");
    if (c.words == 256) EXPECT_EQ(image[200], 0x1234) << "the 93C66's upper half is not the User Area";
  }
}

TEST(NewerChipFields, TheFt232rWritesWholeAlignedPairsWithTheChecksumPairLast) {
  const Layout layout(Chip::FT232R);
  Image current(64, 0);
  Image meant = current;
  meant[0x23] = 1;  // the odd word of pair 0x22/0x23
  meant[0x30] = 2;  // the even word of pair 0x30/0x31
  meant[63] = 3;    // the checksum
  EXPECT_EQ(WriteOrder(layout, current, meant), (std::vector<std::size_t>{0x22, 0x23, 0x30, 0x31, 62, 63}));
  meant = current;
  meant[62] = 4;  // the word in front of the checksum alone
  EXPECT_EQ(WriteOrder(layout, current, meant), (std::vector<std::size_t>{62, 63}));
  // An H chip writes the words that change, one by one.
  const Layout h(Chip::FT2232H, 64);
  meant = current;
  meant[0x23] = 1;
  meant[63] = 3;
  EXPECT_EQ(WriteOrder(h, current, meant), (std::vector<std::size_t>{0x23, 63}));
}

// The record's newer blocks reach a caller only as far as its record's version goes.
TEST(NewerChipFields, ToRecordFillsTheBlocksTheCallersVersionHas) {
  const Image image = WordsOf(adapter::testing::kRealFt2232h93c46);
  Descriptor d;
  ASSERT_EQ(Decode(Layout(Chip::FT2232H, 64), image, d), FT_OK);
  for (const DWORD version :
       {kRecordVersion2232C, kRecordVersion232R, kRecordVersion2232H, kRecordVersion232H}) {
    SCOPED_TRACE(version);
    FT_PROGRAM_DATA record{};
    record.Version = version;
    record.BLDriveCurrent = 99;
    ToRecord(d, record);
    EXPECT_EQ(record.BLDriveCurrent, version >= kRecordVersion2232H ? 16 : 99);
    EXPECT_EQ(record.Version, version);
  }
}

}  // namespace
}  // namespace adapter::eeprom
