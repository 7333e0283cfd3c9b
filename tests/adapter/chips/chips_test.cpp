// The chip table against the published facts of each chip, written out here once more from the adapter
// fact sheets (types, bcdDevice, names, channels, bit-bang, EEPROM layouts), and against the codec: what a
// row says its chip stores is what the codec keeps.
#include "adapter/chips.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapter/eeprom/codec.h"

namespace adapter {
namespace {

// One chip's facts. Names: the listing's and the configurator's status bar's ("" where the form takes the
// type for UNKNOWN). Parts: {words, string start, checksum word} per part the chip lays out; none where the
// programs do not lay out the chip's EEPROM.
struct Part {
  std::size_t words;
  std::size_t stringStart;
  std::size_t checksumWord;
};
struct Facts {
  FT_DEVICE type;
  const char* name;
  const char* formName;
  WORD bcdDevice;
  int channels;
  bool bitBang;  // and the latency timer: the AM has neither
  int libftdiType;
  WORD blankProductId;
  const char* blankDescription;
  std::vector<Part> parts;
  std::size_t defaultWords;
  std::size_t typeByte;
  std::size_t trailerBytes;
};

const std::vector<Facts>& PublishedFacts() {
  static const std::vector<Facts> facts = {
      {FT_DEVICE_BM, "BM", "BM", 0x0400, 1, true, 1, 0x6001, "USB <-> Serial", {{64, 0x14, 63}}, 64, 0, 0},
      {FT_DEVICE_AM, "AM", "AM", 0x0200, 1, false, 0, 0x6001, "USB <-> Serial", {{64, 0x14, 63}}, 64, 0, 0},
      {FT_DEVICE_100AX, "100AX", "100AX", 0, 1, true, 1, 0, "", {}, 64, 0, 0},
      {FT_DEVICE_UNKNOWN, "UNKNOWN", "UNKNOWN", 0, 1, true, 1, 0, "", {}, 64, 0, 0},
      {FT_DEVICE_2232C,
       "FT2232C",
       "2232C",
       0x0500,
       2,
       true,
       2,
       0x6010,
       "Dual RS232",
       {{64, 0x16, 63}, {128, 0x96, 127}, {256, 0x96, 127}},
       128,
       0x14,
       4},
      {FT_DEVICE_232R, "232R", "232R", 0x0600, 1, true, 3, 0x6001, "", {{64, 0x18, 63}}, 64, 0, 4},
      {FT_DEVICE_2232H,
       "2232H",
       "2232H",
       0x0700,
       2,
       true,
       4,
       0x6010,
       "",
       {{64, 0x1A, 63}, {128, 0x9A, 127}, {256, 0x9A, 127}},
       128,
       0x18,
       0},
      {FT_DEVICE_4232H,
       "4232H",
       "4232H",
       0x0800,
       4,
       true,
       5,
       0x6011,
       "",
       {{64, 0x1A, 63}, {128, 0x9A, 127}, {256, 0x9A, 127}},
       128,
       0x18,
       0},
      {FT_DEVICE_232H,
       "232H",
       "232H",
       0x0900,
       1,
       true,
       6,
       0x6014,
       "",
       {{128, 0xA0, 127}, {256, 0xA0, 127}},
       128,
       0x1E,
       0},
      // The FT-X: listed and opened, but its MTP memory is not laid out and it is refused bit-bang.
      {FT_DEVICE_X_SERIES, "X_SERIES", "", 0x1000, 1, false, 7, 0x6015, "", {}, 64, 0, 0},
  };
  return facts;
}

TEST(ChipTable, EveryRowHoldsThePublishedFactsOfItsChip) {
  ASSERT_EQ(kChips.size(), PublishedFacts().size());
  for (const Facts& f : PublishedFacts()) {
    SCOPED_TRACE(f.name);
    const ChipInfo* row = FindChip(f.type);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->Type(), f.type);
    EXPECT_EQ(row->name, f.name);
    EXPECT_EQ(row->formName, f.formName);
    EXPECT_EQ(row->bcdDevice, f.bcdDevice);
    EXPECT_EQ(row->channels, f.channels);
    EXPECT_EQ(row->bitBang, f.bitBang);
    EXPECT_EQ(row->latencyTimer, f.bitBang || f.type == FT_DEVICE_X_SERIES);
    EXPECT_EQ(row->libftdiType, f.libftdiType);
    EXPECT_EQ(row->productId, f.blankProductId);
    EXPECT_EQ(row->blankDescription, f.blankDescription);
    EXPECT_EQ(DefaultEepromWords(f.type), f.defaultWords);
    if (f.parts.empty()) {
      EXPECT_EQ(row->eeprom, nullptr);
      continue;
    }
    ASSERT_NE(row->eeprom, nullptr);
    const EepromRules& rules = *row->eeprom;
    EXPECT_EQ(rules.defaultWords, f.defaultWords);
    EXPECT_EQ(rules.typeByte, f.typeByte);
    EXPECT_EQ(rules.trailerBytes, f.trailerBytes);
    EXPECT_EQ(rules.userArea, UserAreaRule::AfterStrings);
    EXPECT_EQ(rules.userAreaCharacters, 48);
    ASSERT_EQ(rules.layouts.size(), f.parts.size());
    for (std::size_t i = 0; i < f.parts.size(); ++i) {
      SCOPED_TRACE(f.parts[i].words);
      EXPECT_EQ(rules.layouts[i].words, f.parts[i].words);
      EXPECT_EQ(rules.layouts[i].stringStart, f.parts[i].stringStart);
      EXPECT_EQ(rules.layouts[i].checksummedWords - 1, f.parts[i].checksumWord);
      EXPECT_GE(rules.layouts[i].stringStart, rules.headerEnd);
    }
  }
}

TEST(ChipTable, TheBcdDeviceTellsTheChipAndAnOldBmWithoutSerialNumberReportsTheAmsValue) {
  struct Case {
    WORD bcd;
    bool serial;
    const ChipInfo* row;
  };
  for (const Case& c :
       {Case{0x0400, true, FindChip(Chip::BM)}, Case{0x0400, false, FindChip(Chip::BM)},
        Case{0x0200, true, FindChip(Chip::AM)}, Case{0x0200, false, FindChip(Chip::BM)},
        Case{0x0500, true, FindChip(Chip::FT2232C)}, Case{0x0600, true, FindChip(Chip::FT232R)},
        Case{0x1000, false, FindChip(Chip::FTX)}, Case{0x0300, true, nullptr}, Case{0x0000, true, nullptr},
        Case{0x0000, false, nullptr}}) {
    EXPECT_EQ(FindChipByBcdDevice(c.bcd, c.serial), c.row) << std::hex << c.bcd << " " << c.serial;
  }
  // An image tells nothing of a serial-number string: 0x0200 there is the AM.
  EXPECT_EQ(FindChipByBcdDevice(0x0200), FindChip(Chip::AM));
}

TEST(ChipTable, ATypeWithoutARowGetsTheExplicitRowlessAnswers) {
  for (const FT_DEVICE type : {FT_DEVICE{10}, FT_DEVICE{25}, FT_DEVICE{0xFFFFFFFFu}}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(FindChip(type), nullptr);
    EXPECT_EQ(FindEepromRules(type), nullptr);
    EXPECT_EQ(ChannelCount(type), 1);
    EXPECT_TRUE(HasBitBang(type));
    EXPECT_TRUE(HasLatencyTimer(type));
    EXPECT_EQ(BaudDivisorOf(type), BaudDivisor::Eighths);
    EXPECT_EQ(DefaultEepromWords(type), k93C46Words);
    EXPECT_EQ(WritesOf(type).usbVersion, nullptr);
    EXPECT_FALSE(WritesOf(type).channelSettings);
    EXPECT_EQ(TypeName(type), std::to_string(type));
  }
  EXPECT_EQ(BaudDivisorOf(FT_DEVICE_UNKNOWN), BaudDivisor::None);
  EXPECT_EQ(BaudDivisorOf(FT_DEVICE_AM), BaudDivisor::AmFractions);
  EXPECT_EQ(TypeName(FT_DEVICE_2232C), "FT2232C");
}

TEST(ChipTable, PartsAreNamedAndTypedByTheirSize) {
  struct Case {
    std::size_t words;
    const char* name;
    std::uint8_t typeByte;
  };
  for (const Case& c : {Case{64, "93C46", 0x46}, Case{128, "93C56", 0x56}, Case{256, "93C66", 0x66}}) {
    const EepromPart* part = FindEepromPart(c.words);
    ASSERT_NE(part, nullptr) << c.words;
    EXPECT_EQ(part->name, c.name);
    EXPECT_EQ(part->typeByte, c.typeByte);
  }
  EXPECT_EQ(FindEepromPart(512), nullptr);
}

TEST(ChipTable, NamesTakeTheArticleTheirFirstLetterIsReadWith) {
  EXPECT_EQ(ArticleFor("FT2232C"), "an");
  EXPECT_EQ(ArticleFor("AM"), "an");
  EXPECT_EQ(ArticleFor("BM"), "a");
  EXPECT_EQ(ArticleFor("232R"), "a");
  EXPECT_EQ(ArticleFor("X_SERIES"), "an");
}

// What a row says its chip stores is what the codec keeps: each record field the write rules name, set
// alone, survives Encode and Decode on every part; on a chip whose rules leave it out it reads back as the
// chip's default.
TEST(ChipTable, TheWriteRulesAreWhatTheCodecKeeps) {
  namespace ee = eeprom;
  for (const ChipInfo& row : kChips) {
    if (row.eeprom == nullptr) continue;
    const EepromRules& rules = *row.eeprom;
    for (const PartLayout& part : rules.layouts) {
      SCOPED_TRACE(std::string(row.name) + " " + std::to_string(part.words));
      const ee::Layout layout(row.chip, part.words);
      ee::Descriptor d;
      d.record.Version = rules.recordVersion;
      d.manufacturer = "M";
      d.description = "D";
      d.serialNumber = "S1";
      // Every option the form can set, set to what a fresh descriptor does not read back as.
      for (UCHAR FT_PROGRAM_DATA::*field : {&FT_PROGRAM_DATA::SerNumEnable, &FT_PROGRAM_DATA::SerNumEnable5})
        d.record.*field = 1;
      if (rules.writes.serialNumberEnable != nullptr) d.record.*rules.writes.serialNumberEnable = 1;
      d.record.USBVersion = d.record.USBVersion5 = 0x0200;
      d.record.PnP = 0;
      d.record.AIsVCP = d.record.BIsVCP = 1;
      ee::Image image;
      ASSERT_EQ(ee::Encode(layout, d, image), FT_OK);
      ee::Descriptor back;
      ASSERT_EQ(ee::Decode(layout, image, back), FT_OK);
      EXPECT_EQ(back.record.Version, rules.recordVersion);
      EXPECT_EQ(back.record.PnP == 0, rules.writes.pnp);
      EXPECT_EQ(back.record.AIsVCP == 1 && back.record.BIsVCP == 1, rules.writes.channelSettings);
      if (rules.writes.serialNumberEnable != nullptr) {
        EXPECT_EQ(back.record.*rules.writes.serialNumberEnable, 1);
      } else {
        EXPECT_EQ(back.record.SerNumEnable, 0);
        EXPECT_EQ(back.record.SerNumEnable5, 0);
      }
      if (rules.writes.usbVersion != nullptr) {
        EXPECT_EQ(back.record.*rules.writes.usbVersion, 0x0200);
      } else {
        EXPECT_EQ(back.record.USBVersion, 0);
        EXPECT_EQ(back.record.USBVersion5, 0);
      }
      // The image carries the chip's own bcdDevice and names its part where the chip has a type byte.
      EXPECT_EQ(image[3], row.bcdDevice);
      EXPECT_EQ(ee::NamesItsPart(layout, image), rules.typeByte != 0);
      EXPECT_EQ(ee::SameDescriptor(back, ee::AsStored(row.chip, d)), true);
    }
  }
}

}  // namespace
}  // namespace adapter
