// The eeprom/ua commands in-process against the recording fake: the order of backup, program and User
// Area write, and the failures a bench does not readily produce.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "adapter/eeprom/codec.h"
#include "cli/commands.h"
#include "cli/eeprom_cli.h"
#include "cli/eeprom_image.h"
#include "cli/eeprom_image_run.h"
#include "tests/adapter/fake_adapter_library.h"
#include "tests/scoped_env.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// The recording fake, with a program that changes what the next read returns, as an EEPROM does, and
// optionally one EEPROM word that keeps its value whatever is written to it.
class FakeAdapterLibrary : public adapter::testing::FakeAdapterLibrary {
 public:
  // The base call records the call and applies injected failures first. The descriptor is replaced
  // only on FT_OK, so a failed program leaves the old one to be read.
  FT_STATUS FT_EE_Program(FT_HANDLE handle, FT_PROGRAM_DATA* data) override {
    const FT_STATUS status = adapter::testing::FakeAdapterLibrary::FT_EE_Program(handle, data);
    if (status == FT_OK) descriptor = *programmed;
    return status;
  }
  // The stuck word is saved before the base write and put back after it. The call is still
  // recorded and its status returned, so to the caller the write looks successful and only a later
  // read shows the difference. stuckWord must be a valid index into eepromWords.
  FT_STATUS FT_WriteEE(FT_HANDLE handle, DWORD wordOffset, WORD value) override {
    const WORD kept = stuckWord ? eepromWords[*stuckWord] : 0;
    const FT_STATUS status = adapter::testing::FakeAdapterLibrary::FT_WriteEE(handle, wordOffset, value);
    if (stuckWord) eepromWords[*stuckWord] = kept;
    return status;
  }
  std::optional<std::size_t> stuckWord;
};

// Every test here starts from a BM adapter with a full descriptor, a 20-byte User Area holding a
// 10-byte signature, and a temporary directory as XDG_STATE_HOME, which keeps backups out of the
// real state directory. Tests call the Run functions directly, then look at three things: the
// calls the fake recorded, the text in out_ and err_, and the files under dir_.
class EepromCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::MakeTempDir("q7-eeprom-fake-");
    ASSERT_FALSE(dir_.empty());
    stateHome_.Set(dir_.string());
    fake_.descriptions = {"DLP USB232M"};
    fake_.deviceType = FT_DEVICE_BM;
    auto& d = fake_.descriptor;
    d.record.VendorId = 0x0403;
    d.record.ProductId = 0x6001;
    d.record.MaxPower = 90;
    d.record.PnP = 1;
    d.manufacturer = "DLP Design";
    d.manufacturerId = "DP";
    d.description = "DLP USB232M";
    d.serialNumber = "DP000001";
    // The signature fills bytes 0 to 9 and the other ten stay zero, so a test can tell the text
    // itself from the padding of the full area.
    fake_.userArea.assign(20, 0);
    const std::string signature = "Quorin7Box";
    std::copy(signature.begin(), signature.end(), fake_.userArea.begin());
    // Each word's value depends on its index, for example word 5 holds 0x0505 and word 63 holds
    // 0x3F3F, so a word saved at the wrong position shows up in the comparison.
    for (std::size_t k = 0; k < fake_.eepromWords.size(); ++k)
      fake_.eepromWords[k] = static_cast<WORD>(k * 0x0101);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Gives the position of the first exact match, or the number of calls when there is none. A
  // caller has to compare the result with Calls().size() to learn whether the call happened at
  // all.
  std::size_t IndexOf(const std::string& call) const {
    const auto calls = fake_.Calls();
    return static_cast<std::size_t>(std::find(calls.begin(), calls.end(), call) - calls.begin());
  }
  // Matches only at the start of the recorded text, so a bare function name finds the call
  // whatever its arguments: "FT_EE_UAWrite" matches "FT_EE_UAWrite 20". It looks at everything
  // recorded since the last ClearCalls.
  bool Called(const std::string& prefix) const {
    for (const auto& c : fake_.Calls()) {
      if (c.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
  // A missing folder counts as no backups, which is the normal state before the first save.
  // Directory order is unspecified, so tests rely on the count, or on index 0 when there is
  // exactly one file.
  std::vector<fs::path> Backups() const {
    std::vector<fs::path> files;
    const fs::path folder = dir_ / "quorin7box" / "backups";
    if (fs::exists(folder)) {
      for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path());
    }
    return files;
  }

  fs::path dir_;
  testing_support::ScopedEnv stateHome_{"XDG_STATE_HOME", std::nullopt};
  FakeAdapterLibrary fake_;
  std::ostringstream out_, err_;
  // Declared after out_ and err_ because it is built from them. It is given neither an input
  // stream nor a terminal, so questions asked through it cannot be answered by typing.
  Console console_{out_, err_};
};

TEST_F(EepromCommands, WriteBacksUpThenProgramsThenPutsTheUserAreaBack) {
  EepromWriteOptions options;
  // The text is read as hexadecimal without a prefix: "6002" must arrive in the record as 0x6002.
  options.pid = "6002";
  fake_.ClearCalls();
  ASSERT_EQ(RunEepromWrite(fake_, console_, options), kDone) << err_.str();

  ASSERT_TRUE(fake_.programmed.has_value());
  EXPECT_EQ(fake_.programmed->record.ProductId, 0x6002);
  EXPECT_EQ(fake_.programmed->manufacturer, "DLP Design");
  // Word 63 is the last of the 64 words, so its position marks the end of the backup, not merely
  // its start.
  const std::size_t lastBackupRead = IndexOf("FT_ReadEE 63");
  const std::size_t program = IndexOf("FT_EE_Program 1");
  const std::size_t uaWrite = IndexOf("FT_EE_UAWrite 20");
  // The three comparisons form a chain. A missing call has the index Calls().size(), so a missing
  // backup read or program fails against the next step, and the last comparison catches a missing
  // User Area write.
  EXPECT_LT(lastBackupRead, program);
  EXPECT_LT(program, uaWrite);
  EXPECT_LT(uaWrite, fake_.Calls().size());
  std::vector<std::uint8_t> expected(20, 0);
  std::copy_n("Quorin7Box", 10, expected.begin());
  EXPECT_EQ(fake_.lastUserAreaWrite, expected);

  // The backup holds every word, low byte first.
  const auto backups = Backups();
  ASSERT_EQ(backups.size(), 1u);
  adapter::eeprom::Image saved;
  std::string error;
  ASSERT_TRUE(LoadImageFile(backups[0], saved, error)) << error;
  EXPECT_EQ(saved, adapter::eeprom::Image(fake_.eepromWords.begin(), fake_.eepromWords.end()));
  // The mask drops special bits such as setgid, which a directory may inherit from its parent, and
  // leaves the plain permissions to compare with 0700.
  EXPECT_EQ(fs::status(backups[0].parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(EepromCommands, NothingChangesWhenTheBackupCannotBeRead) {
  // Queued results are used in order: the FT_OK lets word 0 through, so the failure falls on word
  // 1 and the message has to name that word.
  fake_.FailNext("FT_ReadEE", FT_OK);
  fake_.FailNext("FT_ReadEE", FT_EEPROM_READ_FAILED);  // word 1
  EepromWriteOptions options;
  options.pid = "6002";
  EXPECT_EQ(RunEepromWrite(fake_, console_, options), kFailure);
  EXPECT_NE(
      err_.str().find("Резервная копия не сохранена: ошибка при чтении слова 1 EEPROM: ошибка чтения EEPROM"),
      std::string::npos)
      << err_.str();
  EXPECT_FALSE(Called("FT_EE_Program"));
  EXPECT_FALSE(Called("FT_EE_UAWrite"));
  // Word 0 had already been read, yet no partial backup file may be left behind.
  EXPECT_TRUE(Backups().empty());

  // The same for the other destructive commands.
  for (int command = 0; command < 3; ++command) {
    // One failure is queued per pass because each command uses it up on its first backup read. The
    // commands must stop there, before their own erase or write.
    fake_.FailNext("FT_ReadEE", FT_IO_ERROR);
    const int result = command == 0   ? RunEepromErase(fake_, console_, 0, true, false)
                       : command == 1 ? RunUaClear(fake_, console_, 0, true, false)
                                      : RunUaWrite(fake_, console_, 0, "x", std::nullopt, false);
    EXPECT_EQ(result, kFailure) << command;
  }
  EXPECT_FALSE(Called("FT_EraseEE"));
  EXPECT_FALSE(Called("FT_EE_UAWrite"));
}

TEST_F(EepromCommands, FailedProgramLeavesTheUserAreaAlone) {
  fake_.FailNext("FT_EE_Program", FT_EEPROM_WRITE_FAILED);
  EepromWriteOptions options;
  options.serial = "DP000002";
  options.noBackup = true;
  EXPECT_EQ(RunEepromWrite(fake_, console_, options), kFailure);
  EXPECT_NE(err_.str().find("ERROR: Ошибка при программировании EEPROM: ошибка записи EEPROM\n"),
            std::string::npos);
  EXPECT_FALSE(Called("FT_EE_UAWrite"));
  // The descriptor itself is read with FT_EE_Read, which this prefix does not match, so the check
  // covers only the word-by-word backup.
  EXPECT_FALSE(Called("FT_ReadEE"));  // --no-backup
}

TEST_F(EepromCommands, UnreadableUserAreaStopsTheWriteUnlessDropped) {
  // The failure stays in force for both runs below. The second can therefore succeed only by doing
  // without the User Area contents.
  fake_.FailAlways("FT_EE_UARead", FT_IO_ERROR);
  EepromWriteOptions options;
  options.serial = "DP000002";
  EXPECT_EQ(RunEepromWrite(fake_, console_, options), kFailure);
  EXPECT_NE(err_.str().find("Ошибка при чтении данных из UA: ошибка ввода/вывода"), std::string::npos);
  EXPECT_FALSE(Called("FT_EE_Program"));

  options.dropUserArea = true;
  EXPECT_EQ(RunEepromWrite(fake_, console_, options), kDone) << err_.str();
  EXPECT_TRUE(Called("FT_EE_Program"));
  // The call log was not cleared between the runs, so this covers both of them.
  EXPECT_FALSE(Called("FT_EE_UAWrite"));
}

// The User Area write stores a file's bytes exactly and converts a text into Windows-1251.
TEST_F(EepromCommands, UserAreaBytes) {
  // The explicit length keeps the bytes after the embedded NUL. 0xFF, 0x98 and CR LF are there
  // because a text conversion or newline translation would be likely to change them; 0x98 has no
  // character in Windows-1251.
  const std::string fileBytes("Q\0\xFF\x98\r\n", 6);
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the command opens it.
  std::ofstream(dir_ / "ua.bin", std::ios::binary) << fileBytes;
  ASSERT_EQ(RunUaWrite(fake_, console_, 0, std::nullopt, dir_ / "ua.bin", true), kDone) << err_.str();
  std::vector<std::uint8_t> expected(20, 0);
  std::copy(fileBytes.begin(), fileBytes.end(), expected.begin());
  EXPECT_EQ(fake_.lastUserAreaWrite, expected);

  // Six Cyrillic letters take 12 bytes in UTF-8 but 6 in Windows-1251, starting with 0xCF. The
  // other 14 bytes of the area must be written as zeros.
  ASSERT_EQ(RunUaWrite(fake_, console_, 0, "Привет", std::nullopt, true), kDone);
  expected.assign(20, 0);
  const std::string cp1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";
  std::copy(cp1251.begin(), cp1251.end(), expected.begin());
  EXPECT_EQ(fake_.lastUserAreaWrite, expected);
}

// Restore verifies every word: a difference the library leaves is reported, never passed as success.
TEST_F(EepromCommands, RestoreReportsWordsThatDifferAfterProgramming) {
  adapter::eeprom::Image image;
  ASSERT_EQ(adapter::eeprom::Encode(adapter::eeprom::Chip::BM, fake_.descriptor, image), FT_OK);
  std::string error;
  ASSERT_TRUE(SaveImageFile(dir_ / "bm.bin", image, error)) << error;
  // The EEPROM starts equal to the image, so the single bit flipped next, in the high byte of word
  // 5, is the only difference and the reported count must be 1.
  fake_.eepromWords = std::vector<WORD>(image.begin(), image.end());
  fake_.eepromWords[5] ^= 0x0100;  // what the fake reads back whatever is written
  fake_.stuckWord = 5;

  EXPECT_EQ(RunEepromRestore(fake_, console_, 0, dir_ / "bm.bin", true), kFailure);
  char written[32];
  std::snprintf(written, sizeof written, "FT_WriteEE 5 0x%04X", image[5]);
  // The log must show the image's value being written to word 5. This proves that restore tried
  // the write, and that the mismatch was found by reading back.
  EXPECT_LT(IndexOf(written), fake_.Calls().size());
  // The finished line is 51 bytes in UTF-8, since each Cyrillic letter takes two, and fits here
  // with its terminator.
  char line[64];
  std::snprintf(line, sizeof line, "слово 05: в образе %.4X, в EEPROM %.4X", image[5], image[5] ^ 0x0100);
  EXPECT_NE(err_.str().find(line), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("ERROR: EEPROM отличается от образа в 1 словах"), std::string::npos)
      << err_.str();
}

TEST_F(EepromCommands, QuestionsWithoutTheirFlagAreAnsweredNo) {
  // With no terminal and no flag, the command refuses with kUsage. A No typed at a terminal gives
  // kCancelled instead, as the end of this test shows.
  EXPECT_EQ(RunEepromErase(fake_, console_, 0, false, false), kUsage);
  EXPECT_NE(err_.str().find("  -> No: not a terminal, and --yes was not given (it answers Yes)\n"),
            std::string::npos)
      << err_.str();
  EXPECT_FALSE(Called("FT_EraseEE"));
  EXPECT_TRUE(Backups().empty());

  EepromWriteOptions options;
  // The vendor ID differs from the descriptor's 0x0403, which raises a question with a flag of its
  // own. The message must name that flag and not --yes.
  options.vid = "1234";
  EXPECT_EQ(RunEepromWrite(fake_, console_, options), kUsage);
  EXPECT_NE(err_.str().find("--force-vid was not given (it answers Yes)"), std::string::npos) << err_.str();
  EXPECT_FALSE(Called("FT_EE_Program"));

  // At a terminal the user answers.
  std::istringstream answers("n\ny\n");
  Console terminal{out_, err_, &answers, true};
  EXPECT_EQ(RunUaClear(fake_, terminal, 0, false, true), kCancelled);
  EXPECT_FALSE(Called("FT_EE_UAWrite"));
  EXPECT_EQ(RunUaClear(fake_, terminal, 0, false, true), kDone);
  // Clearing writes zeros over all 20 bytes, so nothing of the old signature remains at the end of
  // the area.
  EXPECT_EQ(fake_.lastUserAreaWrite, std::vector<std::uint8_t>(20, 0));
}

// A descriptor write was killed before it wrote the User Area back: the record holds "Quorin7Box" and the
// adapter's User Area is empty. Every command prints the notice. `ua read` then asks at a terminal whether
// to write it back now; Yes writes it (the read shows it) and the record goes, No leaves both as they are
// and the command goes on; --yes writes it without asking; without a terminal and without --yes nothing
// more happens than the notice.
TEST_F(EepromCommands, TheUserAreaOfAnInterruptedWriteIsOfferedBack) {
  struct Case {
    const char* name;
    bool terminal;
    const char* answer;
    bool yes;
    // asked is also true for the --yes case: the question is still printed, followed by the
    // automatic answer in place of a prompt.
    bool asked, restored;
  };
  const Case cases[] = {
      {"terminal, Yes", true, "y\n", false, true, true},
      {"terminal, No", true, "n\n", false, true, false},
      {"--yes", false, "", true, true, true},
      {"no terminal", false, "", false, false, false},
  };
  const std::string question = "Вернуть User Area сейчас (10 байт), сохранив новый дескриптор?\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A restored case leaves the signature in the fake, so the area is emptied again before each
    // case. The streams and the call log are cleared below for the same reason.
    fake_.userArea.assign(20, 0);
    std::string error;
    ASSERT_TRUE(RecordPendingWriteBack("", "DLP USB232M", {'Q', 'u', 'o', 'r', 'i', 'n', '7', 'B', 'o', 'x'},
                                       {}, error))
        << error;
    out_.str("");
    err_.str("");
    fake_.ClearCalls();
    std::istringstream answers(c.answer);
    Console console{out_, err_, &answers, c.terminal};
    EXPECT_EQ(RunUaRead(fake_, console, 0, c.yes), kDone) << err_.str();
    const std::string err = err_.str();
    EXPECT_NE(err.find("была прервана: User Area не записана обратно"), std::string::npos) << err;
    EXPECT_EQ(err.find(question) != std::string::npos, c.asked) << err;
    if (c.asked) {
      // The question must follow the notice's own advice. If the advice is missing, find returns
      // npos, the largest value, and the comparison fails.
      EXPECT_GT(err.find(question), err.find("  Вернуть User Area, сохранив новый дескриптор:")) << err;
      EXPECT_NE(err.find(question + (c.yes ? "  -> Yes (--yes)\n" : "  Yes/No [y/N]: ")), std::string::npos)
          << err;
    }
    EXPECT_EQ(Called("FT_EE_UAWrite"), c.restored);
    // The read prints the text without its zero padding, and prints nothing at all for an empty
    // area, not even a newline.
    EXPECT_EQ(out_.str(), c.restored ? "Quorin7Box\n" : "");
    EXPECT_EQ(FindPendingWriteBack("").has_value(), !c.restored);
    ClearPendingWriteBack("");
    EXPECT_EQ(Backups().size(), c.restored ? 1u : 0u);  // a backup ahead of the write-back
    // Backups() returns a finished list, so deleting files during the loop does not disturb a
    // directory scan. Removing them keeps the count correct for the next case.
    for (const auto& backup : Backups()) fs::remove(backup);
  }
}

// `eeprom write --yes` first puts the User Area back, then keeps it across the new descriptor.
TEST_F(EepromCommands, AWriteWithYesKeepsTheUserAreaItPutBack) {
  // With the area empty, the bytes 'Q' and '7' in the final write can only have come from the
  // pending record.
  fake_.userArea.assign(20, 0);
  std::string error;
  ASSERT_TRUE(RecordPendingWriteBack("", "DLP USB232M", {'Q', '7'}, {}, error)) << error;
  EepromWriteOptions options;
  options.serial = "DP000009";
  options.yes = true;
  ASSERT_EQ(RunEepromWrite(fake_, console_, options), kDone) << err_.str();
  EXPECT_EQ(fake_.programmed->serialNumber, "DP000009");
  // The third byte is checked as well, to show that zero padding follows the two recorded bytes.
  EXPECT_EQ(std::vector<std::uint8_t>(fake_.lastUserAreaWrite.begin(), fake_.lastUserAreaWrite.begin() + 3),
            (std::vector<std::uint8_t>{'Q', '7', 0}));
  EXPECT_FALSE(FindPendingWriteBack("").has_value());
}

// The configurator's boxes carry the library's detail: printed on the lines after the box's own text,
// indented; without a detail the box is one line as before.
TEST_F(EepromCommands, ConsoleBoxesPrintTheDetailUnderTheirText) {
  ConsoleDialogs dialogs(console_);
  // This detail ends in a newline and the last one below does not. Both must end in exactly one
  // line break, with no blank indented line after the first.
  dialogs.Show(configurator::BoxKind::Failure, "Ошибка при открытии порта: FT_DEVICE_NOT_OPENED",
               "Permission denied for 0403:6001 at 1-2.\nInstall the udev rule:\n");
  dialogs.Show(configurator::BoxKind::Done, "Данные успешно занесены в EEPROM", "");
  dialogs.Show(configurator::BoxKind::Failure, "Ошибка при чтении из EEPROM: ошибка чтения EEPROM",
               "EEPROM word 0x05 reads back 0x1234.");
  EXPECT_EQ(err_.str(),
            "ERROR: Ошибка при открытии порта: FT_DEVICE_NOT_OPENED\n"
            "  Permission denied for 0403:6001 at 1-2.\n"
            "  Install the udev rule:\n"
            "Message: Данные успешно занесены в EEPROM\n"
            "ERROR: Ошибка при чтении из EEPROM: ошибка чтения EEPROM\n"
            "  EEPROM word 0x05 reads back 0x1234.\n");
}

// An unreadable descriptor: the write goes on only with every field or with the defaults, and the
// defaults are the configurator's for the adapter type.
TEST_F(EepromCommands, WriteOverAnUnreadableDescriptorWantsAnExplicitChoice) {
  EepromWriteOptions options;
  options.serial = "MW000001";
  // The failure serves one read only, so it has to be queued again before the second run.
  fake_.FailNext("FT_EE_Read", FT_EEPROM_NOT_PROGRAMMED);
  EXPECT_EQ(RunEepromWrite(fake_, console_, options), kUsage);
  EXPECT_NE(err_.str().find("--from-defaults"), std::string::npos) << err_.str();
  EXPECT_FALSE(Called("FT_EE_Program"));
  EXPECT_FALSE(Called("FT_ReadEE"));  // not even the backup: nothing was about to change
  EXPECT_TRUE(Backups().empty());

  options.fromDefaults = true;
  fake_.FailNext("FT_EE_Read", FT_EEPROM_NOT_PROGRAMMED);
  ASSERT_EQ(RunEepromWrite(fake_, console_, options), kDone) << err_.str();
  EXPECT_EQ(Backups().size(), 1u);
  ASSERT_TRUE(fake_.programmed.has_value());
  const FT_PROGRAM_DATA& r = fake_.programmed->record;
  EXPECT_EQ(r.VendorId, 0x0403);
  EXPECT_EQ(r.ProductId, 0x6001);
  EXPECT_EQ(fake_.programmed->manufacturer, "FTDI");
  EXPECT_EQ(fake_.programmed->manufacturerId, "MW");
  EXPECT_EQ(fake_.programmed->description, "USB <-> Serial");
  EXPECT_EQ(fake_.programmed->serialNumber, "MW000001");
  // The remaining fields are compared with what InitProgramData produces, so the test follows the
  // configurator's defaults. Flags are compared through != 0 because any nonzero value means set.
  FT_PROGRAM_DATA defaults{};
  configurator::InitProgramData(defaults);
  EXPECT_EQ(r.MaxPower, defaults.MaxPower);
  EXPECT_EQ(r.PnP != 0, defaults.PnP != 0);
  EXPECT_EQ(r.SelfPowered != 0, defaults.SelfPowered != 0);
  EXPECT_EQ(r.RemoteWakeup != 0, defaults.RemoteWakeup != 0);
  EXPECT_EQ(r.USBVersion, defaults.USBVersion);
  EXPECT_EQ(r.SerNumEnable, defaults.SerNumEnable);
}

// The User Area cannot be put back when its new size cannot be read: that failed call is reported, with
// its detail, rather than as an area that has become too small.
TEST_F(EepromCommands, AFailedSizeReadAfterProgrammingIsReportedAsSuch) {
  // The size read works until a program has been recorded and fails from then on. The command can
  // thus read and keep the old User Area, and fails only when it is about to write it back.
  class SizeFailsAfterProgram : public FakeAdapterLibrary {
   public:
    FT_STATUS FT_EE_UASize(FT_HANDLE handle, DWORD* size) override {
      if (programmed) return FT_IO_ERROR;
      return FakeAdapterLibrary::FT_EE_UASize(handle, size);
    }
  } fake;
  // SetUp filled only fake_, so its adapter state is copied into this separate object.
  fake.descriptions = fake_.descriptions;
  fake.descriptor = fake_.descriptor;
  fake.userArea = fake_.userArea;
  fake.lastErrorText = "Адаптер не отвечает.";
  EepromWriteOptions options;
  options.serial = "DP000002";
  options.noBackup = true;
  EXPECT_EQ(RunEepromWrite(fake, console_, options), kFailure);
  EXPECT_NE(
      err_.str().find("ERROR: Ошибка при чтении размера UA: ошибка ввода/вывода\n  Адаптер не отвечает.\n"
                      "User Area не записана обратно (10 байт)\n"),
      std::string::npos)
      << err_.str();
  // A failed size read must not be treated as a size of zero, which would produce this other
  // message.
  EXPECT_EQ(err_.str().find("больше нового размера UA"), std::string::npos) << err_.str();
}

TEST(BackupDirectory, FollowsXdgStateHomeOnlyWhenAbsolute) {
  std::string error;
  testing_support::ScopedEnv stateHome("XDG_STATE_HOME", "/srv/state");
  // HOME is fixed so that the fallback path does not depend on who runs the test.
  testing_support::ScopedEnv home("HOME", "/home/op");
  EXPECT_EQ(BackupDirectory(error), fs::path("/srv/state/quorin7box/backups"));
  // The XDG rules have relative paths ignored, so this gives the same fallback as an unset
  // variable.
  stateHome.Set("relative/state");
  EXPECT_EQ(BackupDirectory(error), fs::path("/home/op/.local/state/quorin7box/backups"));
  stateHome.Set(std::nullopt);
  EXPECT_EQ(BackupDirectory(error), fs::path("/home/op/.local/state/quorin7box/backups"));
}

TEST(SaveBackup, NeverReplacesAnEarlierBackupAndKeepsNamesSafe) {
  const fs::path pattern = testing_support::MakeTempDir("q7-backup-");
  ASSERT_FALSE(pattern.empty());
  testing_support::ScopedEnv stateHome("XDG_STATE_HOME", pattern.string());
  std::string error;
  const adapter::eeprom::Image first(64, 0x1111), second(64, 0x2222);
  // Both saves use the same adapter index and serial number, so their names would clash unless
  // SaveBackup keeps them apart.
  const fs::path a = SaveBackup(first, 0, "../../etc/passwd x", error);
  const fs::path b = SaveBackup(second, 0, "../../etc/passwd x", error);
  ASSERT_FALSE(a.empty()) << error;
  ASSERT_FALSE(b.empty()) << error;
  EXPECT_NE(a, b);
  // A serial number used unchanged as part of the path would lead out of this folder through its
  // "../" parts.
  EXPECT_EQ(a.parent_path(), fs::path(pattern) / "quorin7box" / "backups");
  EXPECT_EQ(b.parent_path(), a.parent_path());
  EXPECT_EQ(a.filename().string().find('/'), std::string::npos);
  // Each slash and the space become an underscore and one more is put in front, so
  // "../../etc/passwd x" turns into "_.._.._etc_passwd_x".
  EXPECT_NE(a.filename().string().find("-adapter0-_.._.._etc_passwd_x.bin"), std::string::npos) << a;
  adapter::eeprom::Image back;
  // Reading both files back shows that the second save left the contents of the first intact,
  // which different names alone would not prove.
  ASSERT_TRUE(LoadImageFile(a, back, error));
  EXPECT_EQ(back, first);
  ASSERT_TRUE(LoadImageFile(b, back, error));
  EXPECT_EQ(back, second);
  fs::remove_all(pattern);
}

}  // namespace
}  // namespace cli
