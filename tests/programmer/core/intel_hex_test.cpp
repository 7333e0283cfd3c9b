// Intel HEX image files: decoded by byte address when valid (after a byte-order mark and blank lines, and
// with Ctrl-Z after the end record), refused with the line named when they start like Intel HEX but are
// malformed or give a byte twice with different values, refused when named "*.hex" without being Intel
// HEX, and every other file stays raw bytes.
#include <gtest/gtest.h>

#include <cstdio>

#include "programmer/core/programmer.h"
#include "tests/adapter/fake_adapter_library.h"
#include "tests/programmer/core/protocol_fake.h"
#include "tests/programmer/core/temp_dir.h"
#include "tests/programmer/core/test_services.h"

namespace programmer {
namespace {

using testing::Pattern;
using testing::ProtocolFake;
using testing::RecordingMainWindow;
using testing::RecordingProgress;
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

// What editors and DOS-era tools put around the records; recognised by content whatever the file's name.
TEST(IntelHexTest, ByteOrderMarkBlankLinesAndCtrlZAfterTheEnd) {
  const std::string body = Record(0x0000, 0, {0x12, 0x34}) + "\r\n" + Record(0x0010, 0, {0x56}) + "\r\n";
  struct Case {
    std::string name;
    std::string content;
  };
  const std::vector<Case> cases = {
      {"byte-order mark", "\xEF\xBB\xBF" + body + kEof + "\r\n"},
      {"blank lines first", "\n\n" + body + kEof + "\n"},
      {"white space first", "\r\n \t\r\n  " + body + kEof},
      {"mark and blank lines", "\xEF\xBB\xBF\r\n\r\n" + body + kEof + "\r\n"},
      {"ctrl-z after the end", body + kEof + "\r\n\x1A"},
      {"ctrl-z on the end line", body + kEof + "\x1A"},
      {"ctrl-z, blanks, ctrl-z", body + kEof + "\r\n\x1A\x1A\r\n \x1A\n"},
  };
  for (const auto& c : cases) {
    for (const char* name : {"prog.hex", "prog.bin"}) {
      SCOPED_TRACE(c.name + " in " + name);
      TempDir dir;
      const auto result = ReadImageFile(dir.Write(name, c.content), ImageKind::Program);
      ASSERT_EQ(result.status, ImageReadResult::Status::Ok) << result.message;
      EXPECT_TRUE(result.intelHex);
      std::vector<std::uint8_t> expected(2048, 0xFF);
      expected[0] = 0x12;
      expected[1] = 0x34;
      expected[0x10] = 0x56;
      EXPECT_EQ(result.bytes, expected);
      EXPECT_TRUE(result.message.empty());
    }
  }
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
      // Addresses 0x800..0x801 hold the configuration word; only what lies past them is outside.
      {"beyond config word", good + "\n" + Record(0x0801, 0, {0, 1}) + "\n" + kEof, 2, "адрес 0x0802"},
      {"far beyond",
       good + "\n" + Record(0, 4, {0xFF, 0xFF}) + "\n" + Record(0xFFFF, 0, {1, 2}) + "\n" + kEof, 3,
       "адрес 0xFFFFFFFF"},
      {"no end record", good + "\n" + good + "\n", 2, "конца файла"},
      {"after end", good + "\n" + kEof + "\n\n" + good + "\n", 4, "после записи конца"},
      {"not a record", good + "\nhello\n" + kEof, 2, "не начинается"},
      // Lines keep their numbers after leading blank lines and a byte-order mark.
      {"after blank lines", "\xEF\xBB\xBF\r\n\r\n" + badSum + "\r\n" + kEof, 3, "контрольная сумма"},
      // Ctrl-Z is taken only after the end record.
      {"ctrl-z before end", good + "\n\x1A\n" + kEof + "\n", 2, "не начинается"},
      {"ctrl-z in a record", good + "\x1A\n" + kEof + "\n", 1, "нечётное"},
      {"record after ctrl-z", good + "\n" + kEof + "\n\x1A" + good + "\n", 3, "после записи конца"},
      {"ctrl-z without end", good + "\r\n\x1A", 1, "конца файла"},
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

// A byte given by more than one record keeps its first value: the same value again is taken, another one
// is refused, naming the line that gives it again, the line of the record that gave it first, its address
// and both values. Addresses count as the extended address records before each record set them.
TEST(IntelHexTest, ByteGivenTwiceMustKeepItsValue) {
  struct Case {
    std::string name;
    std::vector<std::string> lines;  // the end record follows
    ImageKind kind;
    std::string refusal;  // empty: accepted; else the message after the file name
    std::vector<std::pair<std::size_t, std::uint8_t>> bytes;  // accepted: bytes of the image
  };
  const std::vector<Case> cases = {
      {"same record twice",
       {Record(0x10, 0, {1, 2, 3}), Record(0x10, 0, {1, 2, 3})},
       ImageKind::Program,
       "",
       {{0x10, 1}, {0x11, 2}, {0x12, 3}, {0x13, 0xFF}}},
      {"partial overlap with the same values",
       {Record(0x10, 0, {1, 2, 3, 4}), Record(0x12, 0, {3, 4, 5})},
       ImageKind::Program,
       "",
       {{0x10, 1}, {0x13, 4}, {0x14, 5}}},
      {"same value through a segment record",
       {Record(0x10, 0, {7}), Record(0, 2, {0x00, 0x01}), Record(0x0000, 0, {7})},
       ImageKind::Program,
       "",
       {{0x10, 7}, {0x00, 0xFF}}},
      {"configuration word repeated",
       {Record(0x07FE, 0, {0xAA, 0xBB, 0x3F, 0x00}), Record(0x0800, 0, {0x3F, 0x00})},
       ImageKind::Program,
       "",
       {{0x7FE, 0xAA}, {0x7FF, 0xBB}}},
      {"same address, another value",
       {Record(0, 0, {1}), Record(0, 0, {2})},
       ImageKind::Program,
       "строка 2: байт по адресу 0x0000 уже задан в строке 1 другим значением (там 0x01, здесь 0x02)",
       {}},
      {"partial overlap names the first byte that differs",
       {Record(0x10, 0, {1, 2, 3, 4}), Record(0x40, 0, {9}), Record(0x12, 0, {3, 9, 5})},
       ImageKind::Program,
       "строка 3: байт по адресу 0x0013 уже задан в строке 1 другим значением (там 0x04, здесь 0x09)",
       {}},
      {"the first record is named after an identical repeat",
       {Record(5, 0, {1}), Record(5, 0, {1}), Record(5, 0, {2})},
       ImageKind::Program,
       "строка 3: байт по адресу 0x0005 уже задан в строке 1 другим значением (там 0x01, здесь 0x02)",
       {}},
      {"lines keep their numbers across blank lines",
       {Record(0, 0, {1}), "", Record(0, 0, {2})},
       ImageKind::Program,
       "строка 3: байт по адресу 0x0000 уже задан в строке 1 другим значением (там 0x01, здесь 0x02)",
       {}},
      {"through segment records",
       {Record(0, 2, {0x00, 0x01}), Record(0x0000, 0, {7}), Record(0, 2, {0x00, 0x00}),
        Record(0x0000, 0, {8}), Record(0x0010, 0, {9})},
       ImageKind::Program,
       "строка 5: байт по адресу 0x0010 уже задан в строке 2 другим значением (там 0x07, здесь 0x09)",
       {}},
      {"through a linear address record",
       {Record(0x20, 0, {1}), Record(0, 4, {0x00, 0x00}), Record(0x20, 0, {2})},
       ImageKind::Program,
       "строка 3: байт по адресу 0x0020 уже задан в строке 1 другим значением (там 0x01, здесь 0x02)",
       {}},
      {"configuration word given twice",
       {Record(0x0800, 0, {0x3F, 0x00}), Record(0x0801, 0, {0x01})},
       ImageKind::Program,
       "строка 2: байт по адресу 0x0801 уже задан в строке 1 другим значением (там 0x00, здесь 0x01)",
       {}},
      {"data image",
       {Record(0x3F, 0, {1}), Record(0x30, 0, std::vector<std::uint8_t>(16, 0x42))},
       ImageKind::Data,
       "строка 2: байт по адресу 0x003F уже задан в строке 1 другим значением (там 0x01, здесь 0x42)",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    for (const auto& line : c.lines) text += line + "\r\n";
    TempDir dir;
    const auto result = ReadImageFile(dir.Write("prog.hex", text + kEof + "\r\n"), c.kind);
    if (c.refusal.empty()) {
      ASSERT_EQ(result.status, ImageReadResult::Status::Ok) << result.message;
      for (const auto& [address, value] : c.bytes) EXPECT_EQ(result.bytes[address], value) << address;
    } else {
      ASSERT_EQ(result.status, ImageReadResult::Status::BadIntelHex);
      EXPECT_EQ(result.message, "Ошибка в файле Intel HEX «prog.hex», " + c.refusal);
    }
  }
}

TEST(IntelHexTest, OtherFilesStayRawUnlessNamedHex) {
  const std::vector<std::string> contents = {
      "hello world, not hex",
      ":0102",                                           // too short for a record
      std::string("\x3A\x01\x02\x03", 4),                // a raw image that happens to start with ':'
      " \r\n:010203040",                                 // white space, then too few digits
      "\xEF\xBB\xBF\x01\x02",                            // a mark followed by no record
      std::string("\x1A\n:00000001FF\n\0\x10\x20", 17),  // Ctrl-Z is no white space
  };
  for (const auto& content : contents) {
    SCOPED_TRACE(content);
    TempDir dir;
    const auto result = ReadImageFile(dir.Write("looks.bin", content), ImageKind::Program);
    ASSERT_EQ(result.status, ImageReadResult::Status::Ok);
    EXPECT_FALSE(result.intelHex);
    EXPECT_EQ(std::string(result.bytes.begin(), result.bytes.begin() + content.size()), content);
    EXPECT_EQ(result.bytes[content.size()], 0xFF);
  }
}

// A "*.hex" file (letters in any case) that is not Intel HEX is never sent raw: it is refused, naming the
// file and what is wrong.
TEST(IntelHexTest, FileNamedHexThatIsNotIntelHexIsRefused) {
  struct Case {
    std::string name;
    std::string content;
    std::string what;
  };
  const std::vector<Case> cases = {
      {"binary.hex", std::string("\x00\x3F\xFF\x10\n\x01", 6), "строка 1: запись не начинается с «:»"},
      {"BAD.HEX", ":10000000GGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGEE\r\n" + kEof + "\r\n",
       "строка 1: недопустимый символ"},
      {"short.Hex", "\r\n\r\n:0102\r\n", "строка 3: запись слишком коротка"},
      {"empty.hex", "", "файл пуст"},
      {"blank.hex", "\xEF\xBB\xBF\r\n \t\r\n\x1A", "нет ни одной записи"},
  };
  for (const auto& c : cases) {
    for (ImageKind kind : {ImageKind::Program, ImageKind::Data}) {
      SCOPED_TRACE(c.name);
      TempDir dir;
      const auto result = ReadImageFile(dir.Write(c.name, c.content), kind);
      ASSERT_EQ(result.status, ImageReadResult::Status::BadIntelHex);
      EXPECT_EQ(result.message.rfind("Файл «" + c.name + "» назван как Intel HEX, но не является им: ", 0),
                0u)
          << result.message;
      EXPECT_NE(result.message.find(c.what), std::string::npos) << result.message;
      EXPECT_EQ(result.bytes, std::vector<std::uint8_t>(kind == ImageKind::Program ? 2048 : 64, 0xFF));
    }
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
  // So is a data file named as Intel HEX that holds binary data.
  state.images.DataFilePath = dir.Write("ee.hex", Pattern(64));
  win.errors.clear();
  EXPECT_FALSE(StartProgramming(state, win));
  ASSERT_EQ(win.errors.size(), 1u);
  EXPECT_NE(win.errors[0].find("«ee.hex» назван как Intel HEX"), std::string::npos) << win.errors[0];
  EXPECT_EQ(win.progressWindowRuns, 0);
  EXPECT_TRUE(lib.Calls().empty());

  state.images.DataFilePath = dir.path() / "gone.bin";
  win.errors.clear();
  EXPECT_TRUE(StartProgramming(state, win));
  EXPECT_TRUE(win.errors.empty());
  EXPECT_EQ(win.progressWindowRuns, 1);
}

// The configuration word comes from the options. A program file may give it at byte addresses 0x800 (low)
// and 0x801 (high): taken when equal to the options' word, refused before the run when it differs, and
// never sent instead of the options' word.
TEST(IntelHexTest, ConfigurationWordInTheFileMustEqualTheOptions) {
  const std::string code = Record(0x07FE, 0, {0xAA, 0xBB}) + "\n";
  struct Case {
    std::string name;
    std::string records;
    std::vector<std::string> refusal;  // empty: accepted; else the parts of the message
  };
  const std::vector<Case> cases = {
      {"none", code, {}},
      {"equal", code + Record(0x0800, 0, {0x3F, 0x00}) + "\n", {}},
      {"equal in the record of the last words", Record(0x07FE, 0, {0xAA, 0xBB, 0x3F, 0x00}) + "\n", {}},
      {"equal low byte only", code + Record(0x0800, 0, {0x3F}) + "\n", {}},
      {"equal high byte only", code + Record(0x0801, 0, {0x00}) + "\n", {}},
      {"different",
       code + Record(0x0800, 0, {0xF8, 0x01}) + "\n",
       {"В файле «prog.hex» задано слово конфигурации 0x01F8 (адрес 0x800), а параметры задают 0x003F. "
        "Слово конфигурации берётся из параметров"}},
      {"different low byte only",
       code + Record(0x0800, 0, {0x07}) + "\n",
       {"младший байт слова конфигурации 0x07 (адрес 0x800)", "параметры задают 0x3F (слово 0x003F)"}},
      {"different high byte only",
       code + Record(0x0801, 0, {0x01}) + "\n",
       {"старший байт слова конфигурации 0x01 (адрес 0x801)", "параметры задают 0x00 (слово 0x003F)"}},
      // Refused as a byte given twice, before its value is compared with the options.
      {"given twice, the second time otherwise",
       code + Record(0x0800, 0, {0x3F, 0x00}) + "\n" + Record(0x0801, 0, {0x01}) + "\n",
       {"Ошибка в файле Intel HEX «prog.hex», строка 3: байт по адресу 0x0801 уже задан в строке 2 другим "
        "значением (там 0x00, здесь 0x01)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    adapter::testing::FakeAdapterLibrary lib;
    ProgrammerState state{lib};
    RecordingMainWindow win;  // options "Кварц > 100кГц" and "Задержка пуска": 0x003F
    state.link.ProgrammerOpen = true;
    state.images.HaveProgramFile = true;
    state.images.ProgramFilePath = dir.Write("prog.hex", c.records + kEof + "\n");
    const bool started = StartProgramming(state, win);
    EXPECT_TRUE(lib.Calls().empty());
    if (c.refusal.empty()) {
      EXPECT_TRUE(started);
      EXPECT_TRUE(win.errors.empty()) << win.errors.front();
      EXPECT_EQ(win.progressWindowRuns, 1);
      RecordingProgress progress;
      EXPECT_TRUE(LoadProgramImage(state, progress));
      EXPECT_EQ(state.images.Image[2046], 0xAA);
      EXPECT_EQ(state.images.Image[2047], 0xBB);
      EXPECT_EQ(state.images.Image[2048], 0x3F);
      EXPECT_EQ(state.images.Image[2049], 0x00);
    } else {
      EXPECT_FALSE(started);
      EXPECT_EQ(win.progressWindowRuns, 0);
      ASSERT_EQ(win.errors.size(), 1u);
      for (const auto& part : c.refusal)
        EXPECT_NE(win.errors[0].find(part), std::string::npos) << win.errors[0];
    }
  }
}

// The read reports the bytes the file gives at 0x800..0x801 apart from the image; a data image has none.
TEST(IntelHexTest, ConfigurationBytesAreReportedApartFromTheImage) {
  TempDir dir;
  const auto both = ReadImageFile(dir.Write("a.hex", Record(0x07FF, 0, {0x11, 0xC7, 0x01}) + "\n" + kEof),
                                  ImageKind::Program);
  ASSERT_EQ(both.status, ImageReadResult::Status::Ok) << both.message;
  EXPECT_EQ(both.bytes.size(), 2048u);
  EXPECT_EQ(both.bytes[2047], 0x11);
  EXPECT_EQ(both.configLow, std::optional<std::uint8_t>(0xC7));
  EXPECT_EQ(both.configHigh, std::optional<std::uint8_t>(0x01));
  EXPECT_EQ(ConfigWordObjection(both, "a.hex", ConfigWord{0xC7, 0x01}), "");

  const auto high =
      ReadImageFile(dir.Write("b.hex", Record(0x0801, 0, {0xFF}) + "\n" + kEof), ImageKind::Program);
  ASSERT_EQ(high.status, ImageReadResult::Status::Ok) << high.message;
  EXPECT_EQ(high.configLow, std::nullopt);
  EXPECT_EQ(high.configHigh, std::optional<std::uint8_t>(0xFF));

  // The same bytes in a raw file are not looked at, and a data image ends at 0x3F.
  const auto raw = ReadImageFile(dir.Write("c.bin", Pattern(3000)), ImageKind::Program);
  EXPECT_EQ(raw.configLow, std::nullopt);
  EXPECT_EQ(raw.configHigh, std::nullopt);
  const auto data =
      ReadImageFile(dir.Write("d.hex", Record(0x0800, 0, {0x3F}) + "\n" + kEof), ImageKind::Data);
  EXPECT_EQ(data.status, ImageReadResult::Status::BadIntelHex);
  EXPECT_NE(data.message.find("адрес 0x0800"), std::string::npos) << data.message;
}

// The run reads the file again after the erase: changed since the check, with another configuration word,
// it is refused in an error box on the progress window and the run leaves programming mode.
TEST(IntelHexTest, FileChangedBeforeTheRunIsRefusedAtTheProgramPhase) {
  TempDir dir;
  ProtocolFake fake;
  ProgrammerState state{fake};
  RecordingMainWindow win;
  RecordingProgress progress;
  state.link.ProgrammerOpen = true;
  state.link.AdapterHandle = ProtocolFake::Handle();
  state.PauseHook = [](int) {};
  state.images.HaveProgramFile = true;
  state.images.ProgramFilePath = dir.Write("prog.hex", Record(0x0800, 0, {0x3F, 0x00}) + "\n" + kEof);
  win.onRunProgressWindow = [&] {
    dir.Write("prog.hex", Record(0x0800, 0, {0xC7, 0x01}) + "\n" + kEof);
    state.ProgressWindowOpen = true;
    RunProgramming(state, progress);
  };
  EXPECT_TRUE(StartProgramming(state, win));
  EXPECT_TRUE(win.errors.empty());
  const auto reports = progress.Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], "phase память программ");
  EXPECT_EQ(reports[1].rfind("error В файле «prog.hex» задано слово конфигурации 0x01C7", 0), 0u)
      << reports[1];
  // Entry, erase, then out of programming mode: not one word was sent.
  EXPECT_EQ(fake.Written(), (std::vector<std::uint8_t>{0xFD, 0xFC, 0x0C, 0x1C, 0x0C, 0x1C, 0xFD, 0xFF}));
  EXPECT_EQ(state.LastRunOutcome.load(), RunOutcome::ImageError);
}

}  // namespace
}  // namespace programmer
