// Image files, the configuration word and the file choice.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "programmer/core/programmer.h"
#include "tests/adapter/fake_adapter_library.h"
#include "tests/common/fifo_guard.h"
#include "tests/programmer/core/temp_dir.h"
#include "tests/programmer/core/test_services.h"

namespace programmer {
namespace {

using testing::Pattern;
using testing::RecordingMainWindow;
using testing::RecordingProgress;
using testing::TempDir;

// The expected words build up by OR: RC gives 0x0000, internal 0x01C0, high crystal 0x0038, low
// crystal 0x01F8, and the start-up delay adds 0x0007. Internal with delay is therefore 0x01C0 |
// 0x0007 = 0x01C7.
TEST(ConfigWordTest, EveryOptionCombination) {
  struct Case {
    OptionStates options;
    std::uint16_t word;
  };
  // All five flags are bool, so two swapped arguments still compile; the order here has to match
  // the fields of OptionStates.
  auto opts = [](bool rc, bool internal, bool high, bool low, bool delay) {
    return OptionStates{rc, internal, high, low, delay};
  };
  const std::vector<Case> cases = {
      {opts(true, false, false, false, true), 0x0007},
      {opts(true, false, false, false, false), 0x0000},
      {opts(false, true, false, false, true), 0x01C7},
      {opts(false, true, false, false, false), 0x01C0},
      {opts(false, false, true, false, true), 0x003F},
      {opts(false, false, true, false, false), 0x0038},
      {opts(false, false, false, true, true), 0x01FF},
      {opts(false, false, false, true, false), 0x01F8},
      // No oscillator checked: bits 7..3 keep their value from 0x3F.
      {opts(false, false, false, false, true), 0x003F},
      {opts(false, false, false, false, false), 0x0038},
  };
  for (const auto& c : cases) {
    // On failure the flags print as five digits in argument order, so 10001 means RC with start-up
    // delay.
    EXPECT_EQ(ComputeConfigWord(c.options).Value(), c.word)
        << c.options.rc << c.options.internal << c.options.xtalHigh << c.options.xtalLow
        << c.options.startupDelay;
  }
}

TEST(ConfigWordTest, UpdateReadsTheOptionControls) {
  adapter::testing::FakeAdapterLibrary lib;
  ProgrammerState state{lib};
  RecordingMainWindow win;
  win.options = {{IDC_OSC_XTAL_LOW, true}, {IDC_STARTUP_DELAY, false}};
  UpdateConfigWord(state, win);
  // Low crystal without delay, the same row as in the table above; the next two checks pin how the
  // word splits, 0x01 * 256 + 0xF8 = 0x01F8.
  EXPECT_EQ(state.images.Config.Value(), 0x01F8);
  EXPECT_EQ(state.images.Config.low, 0xF8);
  EXPECT_EQ(state.images.Config.high, 0x01);
}

// Both separators count on every platform, and whichever comes last wins: "dir/sub\x.SAV" gives
// "x.SAV". On POSIX, std::filesystem's own filename() would not split at the backslash.
TEST(FileNameTest, LastSlashOrBackslashAndDriveLetter) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/home/u/blink.hex", "blink.hex"}, {"C:\\work\\ee.bin", "ee.bin"},
      {"C:prog.sav", "prog.sav"},         {"plain", "plain"},
      {"dir/sub\\x.SAV", "x.SAV"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(FileNameOf(path), name) << path;
}

// The numbers are tied together: used is size minus skip, never below 0 and cut at 2048. For
// "full.sav" that is 4000 - 512 = 3488, cut to 2048; for "tiny.Sav" 100 - 512 gives 0.
struct ImageCase {
  std::string name;  // file name, relative to the temp folder
  std::size_t size;  // pattern bytes in the file
  std::size_t skip;  // file offset where the image starts
  std::size_t used;  // image bytes taken from the file
};

TEST(ProgramImageTest, RawFilesAreReadAsTheRulesSay) {
  // A ".sav" ending in any letter case moves the start to byte 512. Only the end of the last path
  // component counts, so "prog.sav.bin" and "x.sav/inner" start at 0.
  const std::vector<ImageCase> cases = {
      {"p100.bin", 100, 0, 100},     {"empty.bin", 0, 0, 0},       {"long.rom", 3000, 0, 2048},
      {"exact.rom", 2048, 0, 2048},  {"prog.sav", 600, 512, 88},   {"PROG.SAV", 600, 512, 88},
      {"small.sav", 512, 512, 0},    {"tiny.Sav", 100, 512, 0},    {"full.sav", 4000, 512, 2048},
      {"prog.sav.bin", 600, 0, 600}, {"x.sav/inner", 600, 0, 600}, {"noext", 10, 0, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto bytes = Pattern(c.size, 7);
    const auto file = dir.Write(c.name, bytes);
    adapter::testing::FakeAdapterLibrary lib;
    ProgrammerState state{lib};
    state.images.ProgramFilePath = file;
    state.images.Config = ConfigWord{0xF8, 0x01};
    // A filler that differs from the 0xFF padding, so bytes the load leaves untouched show up as
    // failures.
    state.images.Image.fill(0x11);
    RecordingProgress progress;
    ASSERT_TRUE(LoadProgramImage(state, progress));
    for (std::size_t i = 0; i < 2048; ++i) {
      // The file is indexed only while i < used, which keeps skip + i inside bytes even when skip
      // is larger than the whole file.
      const std::uint8_t expected = i < c.used ? bytes[c.skip + i] : 0xFF;
      ASSERT_EQ(state.images.Image[i], expected) << "image byte " << i;
    }
    // The configuration word follows the 2048 program bytes, low byte first, and comes from
    // state.images.Config rather than from the file.
    EXPECT_EQ(state.images.Image[2048], 0xF8);
    EXPECT_EQ(state.images.Image[2049], 0x01);
    EXPECT_TRUE(progress.Reports().empty());
  }
}

TEST(DataImageTest, FirstSixtyFourBytesAndPadding) {
  // Sizes lie on both sides of the 64-byte limit: 10 leaves 54 bytes of 0xFF padding, 100 loses
  // its last 36.
  for (std::size_t size : {std::size_t{0}, std::size_t{10}, std::size_t{64}, std::size_t{100}}) {
    SCOPED_TRACE(size);
    TempDir dir;
    const auto bytes = Pattern(size, 3);
    adapter::testing::FakeAdapterLibrary lib;
    ProgrammerState state{lib};
    state.images.DataFilePath = dir.Write("ee.sav", bytes);  // the extension plays no role here
    // The data load writes to the same buffer as the program load, starting at byte 0, so it
    // replaces the start of any program image held there.
    state.images.Image.fill(0x11);
    RecordingProgress progress;
    ASSERT_TRUE(LoadDataImage(state, progress));
    for (std::size_t i = 0; i < 64; ++i) ASSERT_EQ(state.images.Image[i], i < size ? bytes[i] : 0xFF) << i;
  }
}

TEST(ProgramImageTest, MissingFileShowsMessageOnProgressWindow) {
  TempDir dir;
  adapter::testing::FakeAdapterLibrary lib;
  ProgrammerState state{lib};
  state.ProgressWindowOpen = true;
  RecordingProgress progress;
  // A folder is reported just like a missing file. Two paths times two loads make the four equal
  // reports expected below.
  for (const auto& path : {dir.path() / "gone.bin", dir.path()}) {
    state.images.ProgramFilePath = path;
    state.images.DataFilePath = path;
    EXPECT_FALSE(LoadProgramImage(state, progress));
    EXPECT_FALSE(LoadDataImage(state, progress));
  }
  EXPECT_EQ(progress.Reports(), std::vector<std::string>(4, std::string("error ") + texts::kFileNotFound));
}

// A FIFO or a device chosen as an image file is refused at once, naming it and what it is: never waited
// on, neither by the check before the run nor by the loads of the run.
TEST(ImageFileTest, AFifoOrADeviceIsRefusedAtOnceNamingIt) {
  TempDir dir;
  const auto fifo = dir.path() / "prog.bin";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const struct {
    std::filesystem::path path;
    const char* what;
  } files[] = {{fifo, "именованный канал (FIFO)"}, {"/dev/null", "символьное устройство"}};
  for (const auto& file : files) {
    SCOPED_TRACE(file.path.string());
    for (const ImageKind kind : {ImageKind::Program, ImageKind::Data}) {
      ImageReadResult read;
      // Opening a FIFO for reading normally blocks until a writer appears, so each read runs under
      // the guard, which must return true before the result is looked at.
      ASSERT_TRUE(
          testing_support::EndsWithoutWaitingOn({fifo}, [&] { read = ReadImageFile(file.path, kind); }));
      EXPECT_EQ(read.status, ImageReadResult::Status::NotAFile);
      EXPECT_NE(read.message.find(file.path.string()), std::string::npos) << read.message;
      EXPECT_NE(read.message.find(file.what), std::string::npos) << read.message;
      // A refused read still hands back a full-size image of 0xFF, 2048 or 64 bytes by kind.
      EXPECT_EQ(read.bytes, std::vector<std::uint8_t>(kind == ImageKind::Program ? 2048 : 64, 0xFF));
    }
    adapter::testing::FakeAdapterLibrary lib;
    ProgrammerState state{lib};
    state.ProgressWindowOpen = true;
    state.images.HaveProgramFile = state.images.HaveDataFile = true;
    // The program file is good here, so the objection can only come from the data file.
    state.images.ProgramFilePath = dir.Write("ok.bin", Pattern(10));
    state.images.DataFilePath = file.path;
    std::string objection;
    ASSERT_TRUE(
        testing_support::EndsWithoutWaitingOn({fifo}, [&] { objection = CheckChosenImageFiles(state); }));
    EXPECT_EQ(objection, ReadImageFile(file.path, ImageKind::Data).message);
    state.images.ProgramFilePath = file.path;
    RecordingProgress progress;
    // Starts as true so that a lambda that never ran cannot pass for a refused load.
    bool loaded = true;
    // The data load runs only because the program load returns false; both must run to give the
    // two reports checked below.
    ASSERT_TRUE(testing_support::EndsWithoutWaitingOn(
        {fifo}, [&] { loaded = LoadProgramImage(state, progress) || LoadDataImage(state, progress); }));
    EXPECT_FALSE(loaded);
    EXPECT_EQ(progress.Reports(), std::vector<std::string>(2, "error " + objection));
  }
}

TEST(ProgramImageTest, LongPathsAndAnyBytesInNames) {
  TempDir dir;
  std::filesystem::path deep = dir.path();
  // Six folders of 60 letters plus separators add 366 characters, which passes 260 while each
  // single name stays short.
  for (int i = 0; i < 6; ++i) deep /= std::string(60, static_cast<char>('a' + i));
  // A hex escape swallows every hex digit after it; the space and the dot end these two in time.
  const std::string oddName = "\xff\xfe name \xc0.sav";  // not UTF-8
  const auto bytes = Pattern(700);
  const auto file = dir.Write(std::filesystem::relative(deep, dir.path()) / oddName, bytes);
  ASSERT_GT(file.string().size(), 260u);
  const auto result = ReadImageFile(file, ImageKind::Program);
  ASSERT_EQ(result.status, ImageReadResult::Status::Ok);
  // 700 - 512 leaves 188 bytes to compare, so the ".sav" rule also holds for a name that is not
  // UTF-8.
  EXPECT_TRUE(std::equal(bytes.begin() + 512, bytes.end(), result.bytes.begin()));
  EXPECT_EQ(FileNameOf(file), oddName);
}

// lib is declared before state because members are built in declaration order and state is
// constructed from it.
class SelectFilesTest : public ::testing::Test {
 protected:
  adapter::testing::FakeAdapterLibrary lib;
  ProgrammerState state{lib};
  RecordingMainWindow win;
};

TEST_F(SelectFilesTest, ProgramAndDataFile) {
  // Answers are used up in dialog order, program first, and std::nullopt stands for a cancelled
  // dialog. The paths need not exist: choosing does not refuse them.
  win.fileAnswers = {std::filesystem::path("/x/blink.hex"), std::filesystem::path("/y/ee.bin")};
  ASSERT_TRUE(SelectImageFiles(state, win));
  EXPECT_TRUE(state.images.HaveProgramFile);
  EXPECT_TRUE(state.images.HaveDataFile);
  EXPECT_EQ(state.images.TitleSuffix, "    blink.hex / ee.bin");
  ASSERT_EQ(win.fileDialogs.size(), 2u);
  EXPECT_EQ(win.fileDialogs[0].first, FileDialogKind::Program);
  EXPECT_EQ(win.fileDialogs[1].first, FileDialogKind::Data);
  // Eight spaces in all: four from the title and four that TitleSuffix brings along.
  EXPECT_EQ(ComposeTitleText(state), "Quorin7Box        blink.hex / ee.bin");
  EXPECT_TRUE(lib.Calls().empty());
}

TEST_F(SelectFilesTest, DataDialogCancelledKeepsProgramFile) {
  win.fileAnswers = {std::filesystem::path("/x/blink.hex"), std::nullopt};
  ASSERT_TRUE(SelectImageFiles(state, win));
  EXPECT_TRUE(state.images.HaveProgramFile);
  EXPECT_FALSE(state.images.HaveDataFile);
  EXPECT_EQ(state.images.TitleSuffix, "    blink.hex");
}

TEST_F(SelectFilesTest, ProgramDialogCancelledClearsChoiceButKeepsPathsAsInitialNames) {
  win.fileAnswers = {std::filesystem::path("/x/a.hex"), std::filesystem::path("/y/b.bin")};
  ASSERT_TRUE(SelectImageFiles(state, win));
  // One answer is enough, since cancelling the program dialog skips the data dialog; hence three
  // dialogs in total, not four.
  win.fileAnswers = {std::nullopt};
  ASSERT_TRUE(SelectImageFiles(state, win));
  EXPECT_FALSE(state.images.HaveProgramFile);
  EXPECT_FALSE(state.images.HaveDataFile);
  EXPECT_EQ(state.images.TitleSuffix, "");
  EXPECT_EQ(state.images.ProgramFilePath, "/x/a.hex");
  ASSERT_EQ(win.fileDialogs.size(), 3u);
  EXPECT_EQ(win.fileDialogs[2].second, "/x/a.hex");  // the previous choice is offered again
  // With an open adapter the run is then refused for want of a program file.
  state.link.ProgrammerOpen = true;
  // ProgramFilePath is still set, so the refusal hangs on HaveProgramFile and not on an empty
  // path.
  EXPECT_FALSE(StartProgramming(state, win));
  EXPECT_EQ(win.errors, std::vector<std::string>{texts::kFileNotFound});
  EXPECT_EQ(win.progressWindowRuns, 0);
}

}  // namespace
}  // namespace programmer
