// The hidden dump: the key sequence in Edit1 and the bytes of the dump file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "configurator_fixture.h"
#include "tests/common/without_root_powers.h"
#include "tests/scoped_env.h"

namespace configurator::testing {
namespace {

namespace fs = std::filesystem;

// "Адрес", TAB, "Символ", TAB, "Значение(h)" in Windows-1251, CR LF.
const std::string kHeader =
    "\xC0\xE4\xF0\xE5\xF1\t\xD1\xE8\xEC\xE2\xEE\xEB\t\xC7\xED\xE0\xF7\xE5\xED\xE8\xE5(h)\r\n";

// Binary mode keeps CR LF and zero bytes as they are on disk. A file that cannot be opened gives
// an empty string.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DumpTest : public ConfiguratorTest {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // folders.
    dir = fs::temp_directory_path() / ("q7-dump-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The default name is relative, so without this the dumps would land in the working directory.
    state().DumpFile = dir / "EEout.txt";
  }
  void TearDown() override { fs::remove_all(dir); }

  void Type(std::u32string_view keys) {
    // One call per key, as the form would deliver them; char32_t keeps a Cyrillic letter distinct
    // from its Latin look-alike.
    for (char32_t key : keys) configurator.Edit1KeyPress(key);
  }
  std::string Written() const { return ReadFile(dir / "EEout.txt"); }
  std::string DoneText() const { return "Данные записаны в файл \"" + (dir / "EEout.txt").string() + "\""; }

  fs::path dir;
};

// The last eleven key presses have to equal the sequence, and a match flips the button's
// visibility, so typing it twice hides the button again. Backspace counts as a press and does not
// undo one, so a corrected typing error still breaks the match.
TEST_F(DumpTest, TheKeySequenceTogglesTheDumpButton) {
  const struct {
    const char* name;
    std::u32string keys;
    bool visible;
  } cases[] = {
      {"sequence", U"TaPPy cargo", true},
      {"sequence twice", U"TaPPy cargoTaPPy cargo", false},
      {"after other input", U"0403 xyz\b\rTaPPy cargo", true},
      {"other letter case", U"tappy cargo", false},
      {"a character between", U"TaPPy  cargo", false},
      {"a backspace between", U"TaPPy \bcargo", false},
      {"fewer than eleven presses", U"aPPy cargo", false},
      {"Cyrillic look-alike", U"TаPPy cargo", false},  // the second letter is Cyrillic
  };
  for (const auto& c : cases) {
    // A new form and configurator for each row start with a hidden button and no keys left from
    // the row before.
    MemoryFormView form;
    ScriptedDialogs boxes;
    adapter::testing::FakeAdapterLibrary lib;
    Configurator conf(lib, form, boxes);
    for (char32_t key : c.keys) conf.Edit1KeyPress(key);
    EXPECT_EQ(form.GetVisible("Button1"), c.visible) << c.name;
    EXPECT_TRUE(lib.Calls().empty());
  }
}

TEST_F(DumpTest, TheWindowIsNotClearedAfterAMatch) {
  Type(U"TaPPy cargo");
  ASSERT_TRUE(view.GetVisible("Button1"));
  Type(U"TaPPy cargo");
  EXPECT_FALSE(view.GetVisible("Button1"));
  Type(U"TaPPy cargo");
  EXPECT_TRUE(view.GetVisible("Button1"));
}

TEST_F(DumpTest, WithoutAnAdapterTheFileIsNotTouched) {
  StartWith({"A"});
  // The old content must survive, which requires the check for an open adapter to come before the
  // file is opened for writing.
  std::ofstream(dir / "EEout.txt") << "earlier dump";
  configurator.Button1Click();
  EXPECT_EQ(dialogs.shown, std::vector<ScriptedDialogs::Box>{Done("Нет открытого порта")});
  EXPECT_EQ(Written(), "earlier dump");
  EXPECT_TRUE(library.Calls().empty());
}

TEST_F(DumpTest, ABmDumpHas64LinesWithTheLineBreakByteReplaced) {
  library.eepromWords.assign(64, 0xFFFF);
  library.eepromWords[0] = 0x0000;
  library.eepromWords[1] = 0x0403;
  // Only the character column is changed: a byte 0A appears there as 0B, while the hex column
  // still says 0A41. A byte 0D stays, so 0D0A appears as 0D 0B.
  library.eepromWords[5] = 0x0A41;
  library.eepromWords[6] = 0x0D0A;
  library.eepromWords[0x3F] = 0x4142;
  OpenFirst(FT_DEVICE_BM, SampleDescriptor());
  configurator.Button1Click();

  std::string expected = kHeader;
  // The explicit length is needed because the two zero bytes would end a plain C string. A line
  // has 12 bytes: two for the offset, two raw, four hex digits, two tabs and CR LF.
  expected += std::string("00\t\0\0\t0000\r\n", 12);
  expected += "01\t\x04\x03\t0403\r\n";
  for (const char* offset : {"02", "03", "04"}) expected += std::string(offset) + "\t\xFF\xFF\tFFFF\r\n";
  // The literal is split so that the hex escape does not take in the letter A.
  expected +=
      "05\t\x0B"
      "A\t0A41\r\n";
  expected += "06\t\r\x0B\t0D0A\r\n";
  for (int offset = 7; offset < 0x3F; ++offset) {
    char line[32];
    std::snprintf(line, sizeof line, "%02X\t\xFF\xFF\tFFFF\r\n", offset);
    expected += line;
  }
  expected += "3F\tAB\t4142\r\n";
  EXPECT_EQ(Written(), expected);
  EXPECT_EQ(dialogs.shown, std::vector<ScriptedDialogs::Box>{Done(DoneText())});
  // One read per word, from 0 to 63; the calls made by the opening are not counted.
  EXPECT_EQ(library.Calls().size(), 64u);
  EXPECT_EQ(library.Calls().back(), "FT_ReadEE 63");
}

// Each type dumps the words of its default part: 128 on the FT2232C and the H chips, 64 on the others and on
// a type whose EEPROM is not laid out.
TEST_F(DumpTest, EachTypeDumpsTheWordsOfItsDefaultPart) {
  const struct {
    FT_DEVICE type;
    std::size_t lines;
    const char* last;
  } cases[] = {{FT_DEVICE_2232C, 128, "7F\t\x12\x34\t1234\r\n"},
               {FT_DEVICE_AM, 64, "3F\t\x12\x34\t1234\r\n"},
               {FT_DEVICE_232R, 64, "3F\t\x12\x34\t1234\r\n"},
               {FT_DEVICE_4232H, 128, "7F\t\x12\x34\t1234\r\n"},
               {FT_DEVICE_X_SERIES, 64, "3F\t\x12\x34\t1234\r\n"}};
  for (const auto& c : cases) {
    // The fake holds 128 words for all types, so a dump of 64 lines must come from the type and
    // not from where the data ends.
    library.eepromWords.assign(128, 0x1234);
    OpenFirst(c.type, SampleDescriptor());
    configurator.Button1Click();
    const std::string file = Written();
    // For example, 128 lines take 1536 bytes after the header.
    EXPECT_EQ(file.size(), kHeader.size() + c.lines * 12) << c.type;
    EXPECT_EQ(file.substr(file.size() - 12), c.last) << c.type;
  }
}

TEST_F(DumpTest, AWordThatDoesNotReadIsLeftOutSilently) {
  library.eepromWords.assign(64, 0x3132);
  OpenFirst(FT_DEVICE_BM, SampleDescriptor());
  // Only the next call fails, and that is the read of word 0, so the file starts at 01 and has 63
  // lines.
  library.FailNext("FT_ReadEE", FT_EEPROM_READ_FAILED);
  configurator.Button1Click();
  const std::string file = Written();
  EXPECT_EQ(file.substr(0, kHeader.size() + 12), kHeader + "01\t12\t3132\r\n");
  EXPECT_EQ(file.size(), kHeader.size() + 63 * 12);
  EXPECT_EQ(dialogs.shown, std::vector<ScriptedDialogs::Box>{Done(DoneText())});
}

TEST_F(DumpTest, ASecondDumpReplacesTheFirst) {
  library.eepromWords.assign(64, 0x3132);
  OpenFirst(FT_DEVICE_BM, SampleDescriptor());
  // Longer than a full dump of 26 + 64 * 12 = 794 bytes, so a tail that was not cut off would show
  // in the size.
  std::ofstream(dir / "EEout.txt") << std::string(5000, 'x');
  configurator.Button1Click();
  library.eepromWords.assign(64, 0x3334);
  configurator.Button1Click();
  const std::string file = Written();
  EXPECT_EQ(file.size(), kHeader.size() + 64 * 12);
  EXPECT_EQ(file.substr(kHeader.size(), 12), "00\t34\t3334\r\n");
}

TEST_F(DumpTest, AFileThatCannotBeCreatedIsReportedAndNoWordIsRead) {
  OpenFirst(FT_DEVICE_BM, SampleDescriptor());
  state().DumpFile = dir / "missing" / "EEout.txt";
  configurator.Button1Click();
  EXPECT_EQ(dialogs.shown, std::vector<ScriptedDialogs::Box>{
                               Failure("Ошибка при создании файла \"" + state().DumpFile.string() + "\"",
                                       "не удалось записать файл \"" + state().DumpFile.string() +
                                           "\": нет каталога \"" + (dir / "missing").string() + "\"")});
  // The file is opened before the first word is read, so a bad path costs no access to the
  // adapter.
  EXPECT_TRUE(library.Calls().empty());
  EXPECT_FALSE(fs::exists(state().DumpFile));
}

// The box says why the file cannot be created, as a second paragraph under the configurator's text.
TEST_F(DumpTest, AFolderWithoutWritePermissionIsReportedWithTheReason) {
  OpenFirst(FT_DEVICE_BM, SampleDescriptor());
  const fs::path folder = dir / "read-only";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  state().DumpFile = folder / "EEout.txt";
  {
    // Root ignores permission bits, so the click has to run without that power for the folder to
    // refuse the file.
    testing_support::ScopedWithoutFileOverride asAUser;
    configurator.Button1Click();
  }
  // Restored so that TearDown can empty the folder even if a file was created in it.
  fs::permissions(folder, fs::perms::owner_all);
  // The first box is indexed below, so there must be one.
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].kind, BoxKind::Failure);
  EXPECT_EQ(dialogs.shown[0].text, "Ошибка при создании файла \"" + state().DumpFile.string() + "\"");
  EXPECT_EQ(dialogs.shown[0].detail,
            "в каталоге \"" + folder.string() + "\" нельзя создать файл: нет прав доступа");
  EXPECT_TRUE(library.Calls().empty());
  EXPECT_FALSE(fs::exists(state().DumpFile));
}

TEST_F(DumpTest, TheDefaultFileIsEEoutTxtInTheWorkingDirectory) {
  // A fresh state is needed to see the default, since SetUp has replaced the path in the shared
  // one.
  FormState fresh;
  EXPECT_EQ(fresh.DumpFile, fs::path("EEout.txt"));
  {
    // The relative name now resolves inside the test's folder, where Written looks for it, and the
    // working directory is left alone.
    testing_support::ScopedCurrentPath inDir(dir);
    state().DumpFile = "EEout.txt";
    OpenFirst(FT_DEVICE_BM, SampleDescriptor());
    configurator.Button1Click();
  }
  EXPECT_EQ(dialogs.shown, std::vector<ScriptedDialogs::Box>{Done("Данные записаны в файл \"EEout.txt\"")});
  EXPECT_EQ(Written().substr(0, kHeader.size()), kHeader);
}

}  // namespace
}  // namespace configurator::testing
