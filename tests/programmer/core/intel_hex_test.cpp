// Intel HEX image files: decoded by byte address when valid, refused with the line named when they start
// like Intel HEX but are malformed, and every other file stays raw bytes.
#include <gtest/gtest.h>

#include <cstdio>

#include "programmer/core/programmer.h"
#include "tests/adapter/fake_adapter_library.h"
#include "tests/programmer/core/temp_dir.h"
#include "tests/programmer/core/test_services.h"

namespace programmer {
namespace {

using testing::RecordingMainWindow;
using testing::TempDir;

// One record with its checksum: ":LLAAAATT<data>CC".
std::string Record(std::uint16_t address, std::uint8_t type, const std::vector<std::uint8_t>& data) {
  std::string line = ":";
  char buf[16];
  std::uint8_t sum = static_cast<std::uint8_t>(data.size() + (address >> 8) + (address & 0xFF) + type);
  std::snprintf(buf, sizeof buf, "%02X%04X%02X", static_cast<unsigned>(data.size()), address, type);
  line += buf;
  for (auto b : data) {
    std::snprintf(buf, sizeof buf, "%02X", b);
    line += buf;
    sum = static_cast<std::uint8_t>(sum + b);
  }
  std::snprintf(buf, sizeof buf, "%02X", static_cast<std::uint8_t>(-sum));
  return line + buf;
}
const std::string kEof = ":00000001FF";

TEST(IntelHexTest, DataGoesToItsByteAddressLikeARawFile) {
  TempDir dir;
  const std::string hex = Record(0x0000, 0, {0x12, 0x34}) + "\r\n" + Record(0x07FE, 0, {0xAB, 0xCD}) +
                          "\r\n" + Record(0x0000, 5, {0, 0, 0, 0}) + "\r\n" + kEof + "\r\n";
  const auto result = ReadImageFile(dir.Write("blink.hex", hex), ImageKind::Program);
  ASSERT_EQ(result.status, ImageReadResult::Status::Ok) << result.message;
  EXPECT_TRUE(result.intelHex);
  ASSERT_EQ(result.bytes.size(), 2048u);
  EXPECT_EQ(result.bytes[0], 0x12);  // low byte of word 0
  EXPECT_EQ(result.bytes[1], 0x34);  // high byte of word 0
  EXPECT_EQ(result.bytes[2], 0xFF);  // not in the file
  EXPECT_EQ(result.bytes[2046], 0xAB);
  EXPECT_EQ(result.bytes[2047], 0xCD);
}

TEST(IntelHexTest, ExtendedAddressesAndAnyFileName) {
  TempDir dir;
  const std::string hex = Record(0, 4, {0x00, 0x00}) + "\n" + Record(0, 2, {0x00, 0x01}) + "\n" +
                          Record(0x0000, 0, {0x5A}) + "\n" + kEof;  // segment 0x0010 -> byte 16
  const auto result = ReadImageFile(dir.Write("prog.sav", hex), ImageKind::Program);
  ASSERT_EQ(result.status, ImageReadResult::Status::Ok) << result.message;
  EXPECT_EQ(result.bytes[16], 0x5A);
  EXPECT_EQ(result.bytes[0], 0xFF);
}

TEST(IntelHexTest, DataImageOfSixtyFourBytes) {
  TempDir dir;
  std::vector<std::uint8_t> data(16, 0x42);
  const std::string hex = Record(0x0030, 0, data) + "\n" + kEof + "\n";
  const auto ok = ReadImageFile(dir.Write("ee.hex", hex), ImageKind::Data);
  ASSERT_EQ(ok.status, ImageReadResult::Status::Ok) << ok.message;
  EXPECT_EQ(ok.bytes[0x30], 0x42);
  EXPECT_EQ(ok.bytes[0x3F], 0x42);
  const std::string beyond = Record(0x0031, 0, data) + "\n" + kEof + "\n";
  const auto refused = ReadImageFile(dir.Write("ee2.hex", beyond), ImageKind::Data);
  EXPECT_EQ(refused.status, ImageReadResult::Status::BadIntelHex);
}

TEST(IntelHexTest, MalformedFilesAreRefusedNamingTheLine) {
  const std::string good = Record(0, 0, {1, 2, 3, 4});
  std::string badSum = Record(0x10, 0, {1, 2});
  badSum.back() = badSum.back() == '0' ? '1' : '0';
  struct Case {
    std::string name;
    std::string content;
    int line;
    std::string what;
  };
  const std::vector<Case> cases = {
      {"checksum", good + "\n" + badSum + "\n" + kEof, 2, "контрольная сумма"},
      {"character", good + "\n:02001000XX0000\n" + kEof, 2, "символ"},
      {"odd digits", good + "\n:0200100001020\n" + kEof, 2, "нечётное"},
      {"length field", good + "\n" + Record(0x10, 0, {1, 2}).replace(1, 2, "03") + "\n" + kEof, 2, "длина"},
      {"record type", good + "\n" + Record(0, 0x07, {}) + "\n" + kEof, 2, "тип записи 0x07"},
      {"beyond image", good + "\n" + Record(0x07FF, 0, {1, 2}) + "\n" + kEof, 2, "адрес 0x0800"},
      {"config word", good + "\n" + Record(0x0800, 0, {0x3F, 0}) + "\n" + kEof, 2, "за пределами"},
      {"no end record", good + "\n" + good + "\n", 2, "конца файла"},
      {"after end", good + "\n" + kEof + "\n\n" + good + "\n", 4, "после записи конца"},
      {"not a record", good + "\nhello\n" + kEof, 2, "не начинается"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto result = ReadImageFile(dir.Write("prog.hex", c.content), ImageKind::Program);
    ASSERT_EQ(result.status, ImageReadResult::Status::BadIntelHex);
    EXPECT_NE(result.message.find("строка " + std::to_string(c.line) + ":"), std::string::npos)
        << result.message;
    EXPECT_NE(result.message.find(c.what), std::string::npos) << result.message;
    EXPECT_NE(result.message.find("prog.hex"), std::string::npos) << result.message;
  }
}

TEST(IntelHexTest, OtherFilesStayRawWhateverTheirName) {
  const std::vector<std::string> contents = {
      "hello world, not hex",
      ":0102",                             // too short for a record
      std::string("\x3A\x01\x02\x03", 4),  // a raw image that happens to start with ':'
      " :00000001FF",                      // leading blank: not Intel HEX
  };
  for (const auto& content : contents) {
    TempDir dir;
    const auto result = ReadImageFile(dir.Write("looks.hex", content), ImageKind::Program);
    ASSERT_EQ(result.status, ImageReadResult::Status::Ok);
    EXPECT_FALSE(result.intelHex);
    EXPECT_TRUE(std::equal(content.begin(), content.end(), result.bytes.begin()));
    EXPECT_EQ(result.bytes[content.size()], 0xFF);
  }
}

// The check runs when "Программирование" is pressed: the run is refused before any adapter call.
TEST(IntelHexTest, MalformedFileRefusedBeforeTheRunStarts) {
  TempDir dir;
  adapter::testing::FakeAdapterLibrary lib;
  ProgrammerState state{lib};
  RecordingMainWindow win;
  state.link.ProgrammerOpen = true;
  state.images.HaveProgramFile = true;
  state.images.ProgramFilePath = dir.Write("ok.hex", Record(0, 0, {1}) + "\n" + kEof + "\n");
  state.images.HaveDataFile = true;
  state.images.DataFilePath =
      dir.Write("bad.hex", Record(0, 0, {1}) + "\n" + Record(0x40, 0, {1}) + "\n" + kEof);
  EXPECT_FALSE(StartProgramming(state, win));
  ASSERT_EQ(win.errors.size(), 1u);
  EXPECT_NE(win.errors[0].find("bad.hex"), std::string::npos);
  EXPECT_NE(win.errors[0].find("строка 2"), std::string::npos);
  EXPECT_EQ(win.progressWindowRuns, 0);
  EXPECT_TRUE(lib.Calls().empty());

  // A missing file is not refused here: the run reports it after the erase, as it always did.
  state.images.DataFilePath = dir.path() / "gone.bin";
  win.errors.clear();
  EXPECT_TRUE(StartProgramming(state, win));
  EXPECT_TRUE(win.errors.empty());
  EXPECT_EQ(win.progressWindowRuns, 1);
}

}  // namespace
}  // namespace programmer
