// The EEPROM parts a bench adapter carries ("eepromWords"): every chip on every part it takes reads,
// programs, keeps its User Area, erases and wraps FT_ReadEE addresses as the part does, with the layout
// the codec gives that chip on that part.
#include <algorithm>
#include <cstring>

#include "adapter/sim/bench_files.h"
#include "tests/adapter/sim/bench_fixture.h"

namespace adapter::sim::testing {
namespace {

struct PartCase {
  const char* name;
  const char* type;
  std::optional<int> eepromWords;  // nothing: the adapter.json names no part
  std::size_t partWords;           // what the part holds
  std::size_t checksumWord;        // the layout's checksum word
  std::uint8_t typeByte;           // byte 0x14 after programming; 0 where the layout keeps strings there
};

const PartCase kParts[] = {
    {"BM, default part", "BM", std::nullopt, 64, 63, 0},
    {"BM on a 93C46", "BM", 64, 64, 63, 0},
    {"BM on a 93C56", "BM", 128, 128, 63, 0},
    {"BM on a 93C66", "BM", 256, 256, 63, 0},
    {"AM on a 93C56", "AM", 128, 128, 63, 0},
    {"FT2232C, default part", "FT2232C", std::nullopt, 128, 127, 0x56},
    {"FT2232C on a 93C46", "FT2232C", 64, 64, 63, 0x46},
    {"FT2232C on a 93C56", "FT2232C", 128, 128, 127, 0x56},
    {"FT2232C on a 93C66", "FT2232C", 256, 256, 127, 0x66},
};

// Distinct words, so that a wrapped read or a misplaced write shows.
eeprom::Image Pattern(std::size_t words) {
  eeprom::Image image(words);
  for (std::size_t k = 0; k < words; ++k) image[k] = static_cast<std::uint16_t>(0xC000 + k);
  return image;
}

class PartRecord {
 public:
  PartRecord() { Reset(); }
  void Reset() {
    record = FT_PROGRAM_DATA{};
    record.Signature2 = 0xFFFFFFFF;
    record.Version = 1;
    std::memset(strings_, 0, sizeof strings_);
    record.Manufacturer = strings_[0];
    record.ManufacturerId = strings_[1];
    record.Description = strings_[2];
    record.SerialNumber = strings_[3];
  }
  void Set(const char* description, const char* serial) {
    Reset();
    record.VendorId = 0x0403;
    record.ProductId = 0x6010;
    record.MaxPower = 100;
    std::strcpy(strings_[0], "Maker");
    std::strcpy(strings_[1], "MK");
    std::strcpy(strings_[2], description);
    std::strcpy(strings_[3], serial);
  }
  FT_PROGRAM_DATA record;

 private:
  char strings_[4][kDescriptionBufferSize + 1];  // FT_EE_Read's longest string and its zero
};

TEST(BenchParts, EveryPartReadsProgramsKeepsTheUserAreaAndErases) {
  for (const PartCase& c : kParts) {
    SCOPED_TRACE(c.name);
    BenchDir bench;
    json config = {{"type", c.type}, {"description", "Part"}, {"serial", "PT01"}};
    if (c.eepromWords) config["eepromWords"] = *c.eepromWords;
    const eeprom::Image before = Pattern(c.partWords);
    bench.AddAdapter("01", config, &before);
    const fs::path file = bench.Adapter("01") / "eeprom.bin";
    auto library = bench.Open();
    FT_HANDLE h = nullptr;
    ASSERT_EQ(library->FT_Open(0, &h), FT_OK);

    // Words that are no descriptor read as unprogrammed; raw reads give the part's words and wrap as it does.
    PartRecord read;
    EXPECT_EQ(library->FT_EE_Read(h, &read.record), FT_EEPROM_NOT_PROGRAMMED);
    const DWORD words = static_cast<DWORD>(c.partWords);
    const std::pair<DWORD, std::size_t> addresses[] = {
        {0, 0},           {words - 1, words - 1}, {words, 0},         {words + 5, 5},     {63, 63},
        {64, 64 % words}, {128, 128 % words},     {255, 255 % words}, {0xFFFF, words - 1}};
    for (const auto& [address, k] : addresses) {
      WORD value = 0;
      ASSERT_EQ(library->FT_ReadEE(h, address, &value), FT_OK);
      EXPECT_EQ(value, before[k]) << "FT_ReadEE " << address;
    }

    // Programming lays the descriptor out for this part: the codec's words up to the checksum, the type
    // byte naming the part; every word beyond the layout keeps what it held.
    PartRecord in;
    in.Set("Part under test", "PT000001");
    ASSERT_EQ(library->FT_EE_Program(h, &in.record), FT_OK);
    const eeprom::Image programmed = ReadImage(file);
    ASSERT_EQ(programmed.size(), c.partWords);
    const eeprom::Layout layout =
        eeprom::LayoutForPart(std::string(c.type) == "FT2232C"
                                  ? eeprom::Chip::FT2232C
                                  : (std::string(c.type) == "AM" ? eeprom::Chip::AM : eeprom::Chip::BM),
                              c.partWords);
    eeprom::Image expected;
    ASSERT_EQ(eeprom::Encode(layout, eeprom::FromRecord(in.record), expected), FT_OK);
    const std::size_t covered = c.checksumWord + 1;
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + covered, programmed.begin()));
    EXPECT_TRUE(std::equal(before.begin() + covered, before.end(), programmed.begin() + covered))
        << "programming changed words the layout does not cover";
    EXPECT_EQ(programmed[c.checksumWord],
              eeprom::Checksum(std::span<const std::uint16_t>(programmed).first(covered)));
    if (c.typeByte != 0) {
      EXPECT_EQ(programmed[0x14 / 2] & 0xFF, c.typeByte);
    }

    read.Reset();
    ASSERT_EQ(library->FT_EE_Read(h, &read.record), FT_OK);
    EXPECT_STREQ(read.record.Description, "Part under test");
    EXPECT_STREQ(read.record.SerialNumber, "PT000001");
    EXPECT_EQ(read.record.MaxPower, 100);

    // The User Area: written, read back, the checksum rewritten in its place, nothing beyond touched.
    DWORD size = 0;
    ASSERT_EQ(library->FT_EE_UASize(h, &size), FT_OK);
    ASSERT_GE(size, 11u);
    UCHAR signature[11] = {'Q', 'u', 'o', 'r', 'i', 'n', '7', 'B', 'o', 'x', 0};
    ASSERT_EQ(library->FT_EE_UAWrite(h, signature, sizeof signature), FT_OK);
    UCHAR back[64] = {};
    DWORD got = 0;
    ASSERT_EQ(library->FT_EE_UARead(h, back, sizeof back, &got), FT_OK);
    EXPECT_EQ(got, std::min<DWORD>(size, sizeof back));
    EXPECT_EQ(std::memcmp(back, signature, sizeof signature), 0);
    const eeprom::Image withUa = ReadImage(file);
    EXPECT_TRUE(eeprom::ChecksumValid(layout, withUa));
    EXPECT_EQ(withUa[c.checksumWord],
              eeprom::Checksum(std::span<const std::uint16_t>(withUa).first(covered)));
    EXPECT_TRUE(std::equal(before.begin() + covered, before.end(), withUa.begin() + covered));
    read.Reset();
    ASSERT_EQ(library->FT_EE_Read(h, &read.record), FT_OK);
    EXPECT_STREQ(read.record.Description, "Part under test");

    // Erasing blanks the whole part, past the layout too.
    ASSERT_EQ(library->FT_EraseEE(h), FT_OK);
    EXPECT_EQ(ReadImage(file), eeprom::Image(c.partWords, 0xFFFF));
    EXPECT_EQ(library->FT_EE_Read(h, &read.record), FT_EEPROM_NOT_PROGRAMMED);
    EXPECT_EQ(library->FT_Close(h), FT_OK);
  }
}

// The file must hold the named part: one of another size is an unreadable part, and says why.
TEST(BenchParts, AFileOfAnotherSizeThanThePartIsUnreadable) {
  struct Case {
    const char* type;
    int eepromWords;
    std::size_t fileWords;
  };
  const Case cases[] = {{"FT2232C", 256, 128}, {"FT2232C", 64, 128}, {"BM", 128, 64}, {"FT2232C", 128, 256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.eepromWords) + "/" +
                 std::to_string(c.fileWords));
    BenchDir bench;
    const eeprom::Image image = Pattern(c.fileWords);
    bench.AddAdapter("01", {{"type", c.type}, {"eepromWords", c.eepromWords}}, &image);
    auto library = bench.Open();
    FT_HANDLE h = nullptr;
    ASSERT_EQ(library->FT_Open(0, &h), FT_OK);
    WORD value = 0;
    EXPECT_EQ(library->FT_ReadEE(h, 0, &value), FT_EEPROM_READ_FAILED);
    EXPECT_NE(
        library->LastErrorText().find("не подходит к EEPROM из " + std::to_string(c.eepromWords) + " слов"),
        std::string::npos)
        << library->LastErrorText();
    PartRecord in;
    in.Set("X", "X1");
    EXPECT_EQ(library->FT_EE_Program(h, &in.record), FT_EEPROM_READ_FAILED);
    EXPECT_EQ(ReadImage(bench.Adapter("01") / "eeprom.bin"), image);
    // An erase writes the whole part, and makes it readable again.
    ASSERT_EQ(library->FT_EraseEE(h), FT_OK);
    EXPECT_EQ(library->LastErrorText(), "");
    EXPECT_EQ(library->FT_ReadEE(h, 0, &value), FT_OK);
    EXPECT_EQ(ReadImage(bench.Adapter("01") / "eeprom.bin").size(), static_cast<std::size_t>(c.eepromWords));
    library->FT_Close(h);
  }
}

TEST(BenchParts, OnlyTheThreePartSizesAreAccepted) {
  for (const json& words : {json(100), json(512), json(0), json("128"), json(-64)}) {
    SCOPED_TRACE(words.dump());
    BenchDir bench;
    bench.AddAdapter("01", {{"type", "FT2232C"}, {"eepromWords", words}});
    BenchConfig config;
    std::string error;
    EXPECT_FALSE(LoadBench(bench.path(), config, error));
    EXPECT_NE(error.find("\"eepromWords\" must be 64 (93C46), 128 (93C56) or 256 (93C66)"), std::string::npos)
        << error;
  }
}

}  // namespace
}  // namespace adapter::sim::testing
