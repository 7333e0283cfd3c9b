// End-to-end runs of quorin7box-cli's `eeprom …` and `ua …` against a demo bench in a temporary folder:
// adapter 0 is a BM ("DLP USB232M") whose User Area holds the signature, adapters 1 and 2 are the two
// channels of an FT2232C ("DLP USB2232M A"/"B") with an empty User Area.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "tests/cli/cli_runner.h"

namespace cli::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class EepromBench : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/q7-eeprom-cli-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    bench_ = dir_ / "bench";
    state_ = dir_ / "state";
    const CliResult init = RunCli({"bench", "init", bench_.string()}, dir_);
    ASSERT_EQ(init.exitCode, 0) << init.err;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs a command on the bench, with the backups going into the test's own state folder.
  CliResult Cli(std::vector<std::string> args, const std::string& input = {}) {
    args.insert(args.begin(), {"--bench", bench_.string()});
    return RunCli(args, dir_, {{"XDG_STATE_HOME", state_.string()}}, input);
  }

  json Read(int adapter) {
    const CliResult r = Cli({"eeprom", "read", "--adapter", std::to_string(adapter), "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.exitCode == 0 ? json::parse(r.out) : json();
  }

  // The raw image of the adapter's EEPROM, as `eeprom backup` saves it.
  std::string Image(int adapter) {
    const fs::path file = dir_ / "image.bin";
    const CliResult r = Cli({"eeprom", "backup", "--adapter", std::to_string(adapter), file.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return ReadFileText(file);
  }

  std::vector<fs::path> Backups() {
    std::vector<fs::path> files;
    const fs::path folder = state_ / "quorin7box" / "backups";
    if (fs::exists(folder)) {
      for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    }
    return files;
  }

  fs::path dir_, bench_, state_;
};

TEST_F(EepromBench, ReadShowsTheDescriptorAsTextAndJson) {
  const CliResult text = Cli({"eeprom", "read", "--adapter", "1"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_NE(text.out.find("Vendor ID: 0403\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Производитель: DLP Design\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Канал A: "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Содержание User Area. Размер UA: "), std::string::npos) << text.out;

  const json dual = Read(1);
  EXPECT_EQ(dual["type"], "2232C");
  EXPECT_EQ(dual["adapterDescription"], "DLP USB2232M A");
  EXPECT_EQ(dual["manufacturer"], "DLP Design");
  EXPECT_TRUE(dual["channelA"].is_object());
  const json bm = Read(0);
  EXPECT_EQ(bm["type"], "BM");
  EXPECT_TRUE(bm["channelA"].is_null());
  EXPECT_TRUE(bm["usb"].is_string());
  EXPECT_GE(bm["userAreaSize"].get<int>(), 11);
}

// Each option changes its own field and nothing else.
TEST_F(EepromBench, EveryWriteOptionRoundTripsAndChangesNothingElse) {
  struct Case {
    int adapter;
    std::vector<std::string> args;
    std::string key;
    json expected;
  };
  const Case cases[] = {
      {0, {"--vid", "04A3", "--force-vid"}, "/vid", "04A3"},
      {0, {"--vid", "0403"}, "/vid", "0403"},
      {0, {"--pid", "6015"}, "/pid", "6015"},
      {0, {"--manufacturer", "Мастерская"}, "/manufacturer", "Мастерская"},
      {0, {"--description", "Программатор 1"}, "/description", "Программатор 1"},
      {0, {"--serial", "DP000042"}, "/serial", "DP000042"},
      {0, {"--max-power", "150"}, "/maxPower", 150},
      {1, {"--pnp", "off"}, "/pnp", false},
      {1, {"--pnp", "on"}, "/pnp", true},
      {0, {"--self-powered", "on"}, "/selfPowered", true},
      {0, {"--remote-wakeup", "off"}, "/remoteWakeup", false},
      {0, {"--usb", "2.0"}, "/usb", "2.0"},
      {0, {"--usb", "1.1"}, "/usb", "1.1"},
      {0, {"--serial-enable", "off"}, "/serialEnable", false},
      {0, {"--serial-enable", "on"}, "/serialEnable", true},
      {1, {"--usb", "2.0"}, "/usb", "2.0"},
      {1, {"--serial-enable", "off"}, "/serialEnable", false},
      {1,
       {"--channel-a", "fifo,vcp,high"},
       "/channelA",
       {{"mode", "fifo"}, {"driver", "vcp"}, {"highCurrent", true}}},
      {1, {"--channel-a", "cpu-fifo,,"}, "/channelA/mode", "cpu-fifo"},
      {1,
       {"--channel-b", "fast-serial,d2xx,normal"},
       "/channelB",
       {{"mode", "fast-serial"}, {"driver", "d2xx"}, {"highCurrent", false}}},
      {2,
       {"--channel-b", ",vcp,high"},
       "/channelB",
       {{"mode", "fast-serial"}, {"driver", "vcp"}, {"highCurrent", true}}},
      {1,
       {"--channel-a", "uart,d2xx,normal"},
       "/channelA",
       {{"mode", "uart"}, {"driver", "d2xx"}, {"highCurrent", false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args[1] + " on adapter " + std::to_string(c.adapter));
    json before = Read(c.adapter);
    std::vector<std::string> args = {"eeprom", "write", "--adapter", std::to_string(c.adapter),
                                     "--no-backup"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliResult r = Cli(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("Message: Данные успешно занесены в EEPROM"), std::string::npos) << r.err;
    json after = Read(c.adapter);
    EXPECT_EQ(after.at(json::json_pointer(c.key)), c.expected);
    // Everything else as before; the User Area's size follows the strings' lengths.
    before.at(json::json_pointer(c.key)) = c.expected;
    before.erase("userAreaSize");
    after.erase("userAreaSize");
    EXPECT_EQ(after, before);
  }
}

// The manufacturer ID is kept only as the serial number's leading letters, and a BM has no place for the
// Plug and Play flag: the write reads the descriptor back and says what did not take.
TEST_F(EepromBench, WriteReportsValuesTheAdapterDoesNotKeep) {
  const CliResult together = Cli({"eeprom", "write", "--adapter", "0", "--manufacturer-id", "MW", "--serial",
                                  "MW000042", "--no-backup"});
  EXPECT_EQ(together.exitCode, 0) << together.err;
  EXPECT_EQ(Read(0)["manufacturerId"], "MW");

  const CliResult alone =
      Cli({"eeprom", "write", "--adapter", "0", "--manufacturer-id", "QQ", "--no-backup"});
  EXPECT_EQ(alone.exitCode, 1);
  EXPECT_NE(
      alone.err.find("Внимание: поле \"Код производителя\" после записи читается как \"MW\", а не \"QQ\""),
      std::string::npos)
      << alone.err;
  EXPECT_NE(alone.err.find("User Area записана обратно"), std::string::npos) << alone.err;

  const CliResult pnp = Cli({"eeprom", "write", "--adapter", "0", "--pnp", "off", "--no-backup"});
  if (Read(0)["pnp"] == true) {
    EXPECT_EQ(pnp.exitCode, 1);
    EXPECT_NE(
        pnp.err.find("поле \"Plug and Play\" после записи читается как \"Разрешено\", а не \"Запрещено\""),
        std::string::npos)
        << pnp.err;
  } else {
    EXPECT_EQ(pnp.exitCode, 0) << pnp.err;
  }
}

// A write the checks refuse leaves the EEPROM exactly as it was.
TEST_F(EepromBench, RefusedWriteLeavesEepromUnchanged) {
  struct Case {
    int adapter;
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  };
  const Case cases[] = {
      {0,
       {"--vid", "1234"},
       2,
       "Warning: VID не совпадает со стандартным значением 0403.\nОставить выбранное значение VID?"},
      {0, {"--vid", "04a3", "--force-vid"}, 1, "ERROR: Неверное значение Vendor ID\n"},
      {0, {"--vid", "", "--force-vid"}, 1, "ERROR: Неверное значение Vendor ID\n"},
      {0, {"--pid", "601"}, 1, "ERROR: Неверное значение Product ID\n"},
      {0, {"--pid", "60G1"}, 1, "ERROR: Неверное значение Product ID\n"},
      {0, {"--manufacturer", ""}, 1, "ERROR: Поле \"Производитель\" должно быть заполнено\n"},
      {0, {"--serial", ""}, 1, "ERROR: Поле \"Серийный номер\" должно быть заполнено\n"},
      {0, {"--max-power", ""}, 1, "ERROR: Поле \"Макс. потребляемый ток\" должно быть заполнено\n"},
      {0, {"--max-power", "abc"}, 1, "Ulvenstack: 'abc' is not a valid integer value.\n"},
      {0,
       {"--manufacturer", std::string(33, 'M')},
       1,
       "ERROR: Слишком большой размер названия производителя\n"},
      {0,
       {"--manufacturer-id", std::string(17, 'I')},
       1,
       "ERROR: Слишком большой размер строки с кодом производителя\nERROR: Данные не были записаны в "
       "EERPOM\n"},
      {0,
       {"--description", std::string(65, 'D'), "--serial", std::string(17, 'S')},
       1,
       "ERROR: Слишком большое описание устройства\nERROR: Данные не были записаны в EERPOM\n"},
      {0,
       {"--description", "Знак €, но не ☃"},
       1,
       "содержит символ, которого нет в кодовой странице Windows-1251"},
      {0, {"--channel-a", "fifo,vcp,high"}, 2, "есть только у FT2232C"},
      {1, {"--channel-a", "fifo,vcp"}, 2, "MODE,DRIVER,CURRENT"},
      {1, {"--channel-b", "uart,serial,high"}, 2, "драйвер \"serial\" неизвестен"},
      {1, {"--usb", "3.0"}, 2, "--usb"},
      {1, {"--pnp", "yes"}, 2, "--pnp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const std::string before = Image(c.adapter);
    std::vector<std::string> args = {"eeprom", "write", "--adapter", std::to_string(c.adapter)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliResult r = Cli(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Данные успешно занесены"), std::string::npos) << r.err;
    EXPECT_EQ(Image(c.adapter), before);
  }
}

TEST_F(EepromBench, UserAreaSurvivesADescriptorWriteWhenItFits) {
  const CliResult r = Cli({"eeprom", "write", "--adapter", "0", "--serial", "DP777"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("User Area записана обратно: 10 байт"), std::string::npos) << r.err;
  const CliResult ua = Cli({"ua", "read", "--adapter", "0"});
  EXPECT_EQ(ua.out, "Quorin7Box\n");
  EXPECT_EQ(Read(0)["serial"], "DP777");

  // --drop-user-area programs the descriptor alone.
  const CliResult dropped =
      Cli({"eeprom", "write", "--adapter", "0", "--serial", "DP778", "--drop-user-area"});
  ASSERT_EQ(dropped.exitCode, 0) << dropped.err;
  EXPECT_EQ(Cli({"ua", "read", "--adapter", "0"}).out, "");
}

TEST_F(EepromBench, SaysSoWhenTheUserAreaNoLongerFits) {
  const std::string original = Image(0);
  // 10 + 2 + 26 + 8 characters leave a User Area of 4 bytes, too small for the 10 signature bytes.
  const CliResult r = Cli({"eeprom", "write", "--adapter", "0", "--description", std::string(26, 'X')});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("Message: Данные успешно занесены в EEPROM"), std::string::npos) << r.err;
  EXPECT_NE(
      r.err.find("User Area не записана обратно: её данные (10 байт) больше нового размера UA (4 байт)"),
      std::string::npos)
      << r.err;
  EXPECT_EQ(Read(0)["description"], std::string(26, 'X'));
  // The backup taken ahead of the write still holds the old image.
  const auto backups = Backups();
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(ReadFileText(backups[0]), original);
  EXPECT_NE(r.err.find("Резервная копия EEPROM: " + backups[0].string()), std::string::npos) << r.err;
}

TEST_F(EepromBench, BackupThenRestoreGivesBackTheImage) {
  const fs::path saved = dir_ / "adapter1.bin";
  ASSERT_EQ(Cli({"eeprom", "backup", "--adapter", "1", saved.string()}).exitCode, 0);
  const std::string original = ReadFileText(saved);
  ASSERT_EQ(original.size(), 256u);

  ASSERT_EQ(Cli({"ua", "write", "--adapter", "1", "--text", "Quorin7Box"}).exitCode, 0);
  ASSERT_EQ(
      Cli({"eeprom", "write", "--adapter", "1", "--pid", "6011", "--channel-b", "fifo,vcp,high"}).exitCode,
      0);
  ASSERT_NE(Image(1), original);

  const CliResult r = Cli({"eeprom", "restore", "--adapter", "2", saved.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("все 128 слов совпадают с образом"), std::string::npos) << r.err;
  EXPECT_EQ(Image(1), original);

  // A BM image with a User Area goes back whole as well.
  const fs::path bm = dir_ / "adapter0.bin";
  ASSERT_EQ(Cli({"eeprom", "backup", "--adapter", "0", bm.string()}).exitCode, 0);
  ASSERT_EQ(Cli({"eeprom", "erase", "--adapter", "0", "--yes", "--no-backup"}).exitCode, 0);
  ASSERT_EQ(Cli({"eeprom", "restore", "--adapter", "0", bm.string(), "--no-backup"}).exitCode, 0);
  EXPECT_EQ(Image(0), ReadFileText(bm));
  EXPECT_EQ(Cli({"ua", "read", "--adapter", "0"}).out, "Quorin7Box\n");
}

TEST_F(EepromBench, RestoreRefusesAWrongSizeOrBadChecksum) {
  const fs::path bm = dir_ / "bm.bin";
  const fs::path dual = dir_ / "dual.bin";
  ASSERT_EQ(Cli({"eeprom", "backup", "--adapter", "0", bm.string()}).exitCode, 0);
  ASSERT_EQ(Cli({"eeprom", "backup", "--adapter", "1", dual.string()}).exitCode, 0);

  std::string corrupt = ReadFileText(dual);
  corrupt[0x20] ^= 0x01;
  std::ofstream(dir_ / "corrupt.bin", std::ios::binary) << corrupt;
  std::ofstream(dir_ / "odd.bin", std::ios::binary) << ReadFileText(dual).substr(0, 255);
  std::ofstream(dir_ / "huge.bin", std::ios::binary) << std::string(1024, '\xFF');
  std::ofstream(dir_ / "blank.bin", std::ios::binary) << std::string(256, '\xFF');

  struct Case {
    int adapter;
    fs::path file;
    std::string message;
  };
  const Case cases[] = {
      {1, bm, "Размер образа (128 байт) не подходит к адаптеру типа 2232C (256 байт)"},
      {0, dual, "Размер образа (256 байт) не подходит к адаптеру типа BM (128 байт)"},
      {1, dir_ / "corrupt.bin", "Неверная контрольная сумма образа"},
      {1, dir_ / "blank.bin", "Неверная контрольная сумма образа"},
      {1, dir_ / "odd.bin", "не является образом EEPROM: 255 байт"},
      {1, dir_ / "huge.bin", "больше любого образа EEPROM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.string());
    const std::string before = Image(c.adapter);
    const CliResult r = Cli({"eeprom", "restore", "--adapter", std::to_string(c.adapter), c.file.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(Image(c.adapter), before);
  }
  EXPECT_TRUE(Backups().empty());  // nothing was about to change
  EXPECT_EQ(Cli({"eeprom", "restore", "--adapter", "1", (dir_ / "missing.bin").string()}).exitCode, 2);
}

TEST_F(EepromBench, SignatureWrittenByUaWriteMakesTheAdapterAProgrammer) {
  const CliResult r = Cli({"ua", "write", "--adapter", "1", "--text", "Quorin7Box"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Message: Данные успешно записаны в UA"), std::string::npos) << r.err;
  EXPECT_EQ(Cli({"ua", "read", "--adapter", "2"}).out, "Quorin7Box\n");  // one EEPROM, two channels

  // The listing applies the programmer's signature test: adapter 1 now counts as a programmer.
  const CliResult list = Cli({"list"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  std::istringstream rows(list.out);
  std::string row;
  bool found = false;
  while (std::getline(rows, row)) {
    if (row.rfind("1 ", 0) == 0) {
      found = true;
      EXPECT_NE(row.find("DLP USB2232M A"), std::string::npos) << row;
      EXPECT_EQ(row.substr(row.size() - 3), "yes") << row;
    }
  }
  EXPECT_TRUE(found) << list.out;

  // And the programmer itself accepts it, when the program command is there.
  if (RunCli({"--help"}, dir_).out.find("program") == std::string::npos) {
    GTEST_SKIP() << "the program command is not available in this build";
  }
  const CliResult program =
      Cli({"program", "--adapter", "1", "--program", (bench_ / "demo-program.bin").string()});
  EXPECT_EQ(program.exitCode, 0) << program.err;
}

TEST_F(EepromBench, UserAreaTextRules) {
  // The area of the demo BM: 2 x (48 - 31) bytes.
  const int size = Read(0)["userAreaSize"];
  ASSERT_GT(size, 12);
  const std::string full(size, 'F');
  const CliResult exact = Cli({"ua", "write", "--adapter", "0", "--text", full, "--no-backup"});
  EXPECT_EQ(exact.exitCode, 0) << exact.err;
  EXPECT_EQ(Cli({"ua", "read", "--adapter", "0"}).out, full + "\n");

  const std::string before = Image(0);
  const CliResult longer = Cli({"ua", "write", "--adapter", "0", "--text", full + "F", "--no-backup"});
  EXPECT_EQ(longer.exitCode, 1);
  EXPECT_NE(longer.err.find("ERROR: Размер текста больше, чем свободное место в User Area"),
            std::string::npos);
  const CliResult snowman = Cli({"ua", "write", "--adapter", "0", "--text", "☃", "--no-backup"});
  EXPECT_EQ(snowman.exitCode, 1);
  EXPECT_NE(snowman.err.find("кодовой странице Windows-1251"), std::string::npos) << snowman.err;
  EXPECT_EQ(Cli({"ua", "write", "--adapter", "0", "--text", ""}).exitCode, 2);
  EXPECT_EQ(Cli({"ua", "write", "--adapter", "0"}).exitCode, 2);
  EXPECT_EQ(Image(0), before);

  // Cyrillic text goes in as Windows-1251 bytes and reads back as the same text.
  ASSERT_EQ(Cli({"ua", "write", "--adapter", "0", "--text", "Привет", "--no-backup"}).exitCode, 0);
  EXPECT_EQ(Cli({"ua", "read", "--adapter", "0"}).out, "Привет\n");
  EXPECT_NE(Image(0).find("\xCF\xF0\xE8\xE2\xE5\xF2\0\0", 0, 8), std::string::npos);

  // A file's bytes are stored exactly: a line end stays in, and such an adapter is no programmer.
  std::ofstream(dir_ / "sig.txt", std::ios::binary) << "Quorin7Box\r\n";
  ASSERT_EQ(
      Cli({"ua", "write", "--adapter", "0", "--file", (dir_ / "sig.txt").string(), "--no-backup"}).exitCode,
      0);
  EXPECT_EQ(Cli({"ua", "read", "--adapter", "0"}).out, "Quorin7Box\r\n\n");

  // Clearing needs its answer.
  const std::string filled = Image(0);
  const CliResult unanswered = Cli({"ua", "clear", "--adapter", "0"});
  EXPECT_EQ(unanswered.exitCode, 2);
  EXPECT_NE(unanswered.err.find("Message: Вы действительно ходите удалить всю информацию из User Area?"),
            std::string::npos);
  EXPECT_EQ(Image(0), filled);
  const CliResult cleared = Cli({"ua", "clear", "--adapter", "0", "--yes", "--no-backup"});
  EXPECT_EQ(cleared.exitCode, 0) << cleared.err;
  EXPECT_NE(cleared.err.find("Message: Информация из User Area была удалена"), std::string::npos);
  EXPECT_EQ(Cli({"ua", "read", "--adapter", "0"}).out, "");
}

TEST_F(EepromBench, DestructiveCommandsSaveABackupFirst) {
  const std::string original = Image(1);
  const CliResult erased = Cli({"eeprom", "erase", "--adapter", "1", "--yes"});
  ASSERT_EQ(erased.exitCode, 0) << erased.err;
  EXPECT_NE(erased.err.find("Message: EEPROM успешно очищена"), std::string::npos);
  auto backups = Backups();
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(ReadFileText(backups[0]), original);
  EXPECT_NE(backups[0].filename().string().find("-adapter1-DLP_USB2232M_A"), std::string::npos);
  EXPECT_EQ(Image(1), std::string(256, '\xFF'));

  const CliResult unreadable = Cli({"eeprom", "read", "--adapter", "1"});
  EXPECT_EQ(unreadable.exitCode, 1);
  EXPECT_NE(unreadable.err.find("ERROR: Ошибка при чтении из EEPROM: "), std::string::npos);

  // Restoring that backup brings the adapter back; the blank state is itself backed up first.
  ASSERT_EQ(Cli({"eeprom", "restore", "--adapter", "1", backups[0].string()}).exitCode, 0);
  EXPECT_EQ(Image(1), original);
  EXPECT_EQ(Backups().size(), 2u);

  // --no-backup saves nothing; an erase without its answer changes nothing and saves nothing.
  ASSERT_EQ(Cli({"ua", "write", "--adapter", "1", "--text", "x", "--no-backup"}).exitCode, 0);
  const CliResult unanswered = Cli({"eeprom", "erase", "--adapter", "1"});
  EXPECT_EQ(unanswered.exitCode, 2);
  EXPECT_NE(unanswered.err.find("Warning: Вы уверены, что хотите стереть всю информацию из EEPROM?"),
            std::string::npos);
  EXPECT_EQ(Backups().size(), 2u);

  // A backup folder that cannot be made stops the command before any change.
  const std::string before = Image(1);
  std::ofstream(dir_ / "file") << "x";
  const CliResult blocked = RunCli({"--bench", bench_.string(), "ua", "clear", "--adapter", "1", "--yes"},
                                   dir_, {{"XDG_STATE_HOME", (dir_ / "file").string()}});
  EXPECT_EQ(blocked.exitCode, 1);
  EXPECT_NE(blocked.err.find("Резервная копия не сохранена"), std::string::npos) << blocked.err;
  EXPECT_EQ(Image(1), before);
}

TEST_F(EepromBench, DumpWritesEeoutInTheWorkingDirectory) {
  const CliResult r = Cli({"eeprom", "dump", "--adapter", "1"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Message: Данные записаны в файл \"EEout.txt\""), std::string::npos) << r.err;
  const std::string dump = ReadFileText(dir_ / "EEout.txt");
  // Header in Windows-1251, then one CR LF line per word: 128 on the FT2232C.
  EXPECT_EQ(dump.rfind("\xC0\xE4\xF0\xE5\xF1\t", 0), 0u);
  std::size_t lines = 0;
  for (std::size_t p = dump.find("\r\n"); p != std::string::npos; p = dump.find("\r\n", p + 2)) ++lines;
  EXPECT_EQ(lines, 129u);
  EXPECT_NE(dump.find("\r\n7F\t"), std::string::npos);

  const fs::path other = dir_ / "bm-dump.txt";
  ASSERT_EQ(Cli({"eeprom", "dump", "--adapter", "0", "--output", other.string()}).exitCode, 0);
  const std::string bm = ReadFileText(other);
  EXPECT_NE(bm.find("\r\n3F\t"), std::string::npos);
  EXPECT_EQ(bm.find("\r\n40\t"), std::string::npos);
}

TEST_F(EepromBench, UnknownAdapterIsAFailureAndOutOfRangeIsUsage) {
  const CliResult missing = Cli({"ua", "read", "--adapter", "3"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("ERROR: Ошибка при открытии порта: "), std::string::npos) << missing.err;
  EXPECT_EQ(Cli({"ua", "read", "--adapter", "4"}).exitCode, 2);
  EXPECT_EQ(Cli({"eeprom", "read"}).exitCode, 2);
}

}  // namespace
}  // namespace cli::testing
