// End-to-end runs of quorin7box-cli's `eeprom …` and `ua …` against a demo bench in a temporary folder:
// adapter 0 is a BM ("DLP USB232M") whose User Area holds the signature, adapters 1 and 2 are the two
// channels of an FT2232C ("DLP USB2232M A"/"B") with an empty User Area.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "adapter/chips.h"
#include "adapter/sim/bench_library.h"
#include "tests/cli/cli_runner.h"
#include "tests/scoped_env.h"

namespace cli::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class EepromBench : public CliBenchTest {
 protected:
  EepromBench() : CliBenchTest("q7-eeprom-cli-") {}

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

  // Puts a blank part of `words` words into the demo FT2232C (adapters 1 and 2).
  void SetDualPart(int words) {
    const fs::path folder = bench_ / "02-dlp-usb2232m";
    json config = json::parse(ReadFileText(folder / "adapter.json"));
    config["eepromWords"] = words;
    std::ofstream(folder / "adapter.json", std::ios::binary | std::ios::trunc) << config.dump();
    fs::remove(folder / "eeprom.bin");
  }
  std::string DualPartFile() { return ReadFileText(bench_ / "02-dlp-usb2232m" / "eeprom.bin"); }

  // The "Programmer" column of `list` for adapter `n`, and the lines under its row.
  std::string ListRow(int n) {
    const CliResult list = Cli({"list"});
    std::istringstream rows(list.out);
    std::string row, found;
    bool inRow = false;
    while (std::getline(rows, row)) {
      if (row.rfind(std::to_string(n) + " ", 0) == 0) {
        inRow = true;
        found = row;
      } else if (inRow && row.rfind("  ", 0) == 0) {
        found += "\n" + row;
      } else {
        inRow = false;
      }
    }
    return found;
  }

  std::vector<fs::path> Backups() {
    std::vector<fs::path> files;
    const fs::path folder = state_ / "quorin7box" / "backups";
    if (fs::exists(folder)) {
      for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    }
    return files;
  }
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

// Strings as long as the write admits (32-character manufacturer, 16-character serial number) are read
// back whole, as text and as JSON, and a write that changes nothing leaves every EEPROM word as it was.
TEST_F(EepromBench, FullLengthStringsReadBackWhole) {
  const std::string manufacturer = "Мастерская программаторов Q7 BOX";
  const std::string serial = "MWABCDEFGH000042";
  const CliResult write = Cli({"eeprom", "write", "--adapter", "0", "--no-backup", "--drop-user-area",
                               "--manufacturer", manufacturer, "--description", "Q", "--serial", serial});
  ASSERT_EQ(write.exitCode, 0) << write.err;
  const json read = Read(0);
  EXPECT_EQ(read["manufacturer"], manufacturer);
  EXPECT_EQ(read["serial"], serial);
  EXPECT_EQ(read["manufacturerId"], "MWABCDEFGH");
  const CliResult text = Cli({"eeprom", "read", "--adapter", "0"});
  EXPECT_NE(text.out.find("Производитель: " + manufacturer + "\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Серийный номер: " + serial + "\n"), std::string::npos) << text.out;

  const std::string stored = Image(0);
  const CliResult again = Cli({"eeprom", "write", "--adapter", "0", "--no-backup", "--max-power",
                               std::to_string(read["maxPower"].get<int>())});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(Image(0), stored);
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

  // The BM keeps no Plug and Play flag: --pnp is named as such before the write and left out, so the
  // write succeeds instead of reporting the flag as not kept; on a blank BM it is never asked for.
  const CliResult pnp = Cli({"eeprom", "write", "--adapter", "0", "--pnp", "off", "--no-backup"});
  EXPECT_EQ(pnp.exitCode, 0) << pnp.err;
  EXPECT_NE(pnp.err.find("--pnp: an adapter of type BM stores no Plug and Play flag"), std::string::npos)
      << pnp.err;
  EXPECT_LT(pnp.err.find("--pnp: an adapter"), pnp.err.find("Данные успешно занесены")) << pnp.err;
  ASSERT_EQ(Cli({"eeprom", "erase", "--adapter", "0", "--yes", "--no-backup"}).exitCode, 0);
  const CliResult blank = Cli(
      {"eeprom",          "write", "--adapter",         "0",   "--vid",           "0403", "--pid",    "6001",
       "--manufacturer",  "A",     "--manufacturer-id", "MW",  "--description",   "B",    "--serial", "MW1",
       "--max-power",     "100",   "--self-powered",    "off", "--remote-wakeup", "off",  "--usb",    "2.0",
       "--serial-enable", "on",    "--no-backup"});
  EXPECT_EQ(blank.exitCode, 0) << blank.err;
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
      {0, {"--vid", "0x04a", "--force-vid"}, 1, "ERROR: Неверное значение Vendor ID\n"},
      {0, {"--vid", "0403:6001", "--force-vid"}, 1, "ERROR: Неверное значение Vendor ID\n"},
      {0, {"--vid", "", "--force-vid"}, 1, "ERROR: Неверное значение Vendor ID\n"},
      {0, {"--pid", "601"}, 1, "ERROR: Неверное значение Product ID\n"},
      {0, {"--pid", "60G1"}, 1, "ERROR: Неверное значение Product ID\n"},
      {0, {"--manufacturer", ""}, 1, "ERROR: Поле \"Производитель\" должно быть заполнено\n"},
      {0, {"--serial", ""}, 1, "ERROR: Поле \"Серийный номер\" должно быть заполнено\n"},
      {0, {"--max-power", ""}, 1, "ERROR: Поле \"Макс. потребляемый ток\" должно быть заполнено\n"},
      {0, {"--max-power", "abc"}, 1, "Ulvenstack: 'abc' is not a valid integer value.\n"},
      // Too long: each text has the configurator's limit and the room the three stored strings share
      // (50 characters on a BM; "DLP Design", "DLP USB232M" and "DP000001" hold 29 of them).
      {0,
       {"--manufacturer", std::string(33, 'M')},
       1,
       "ERROR: Поле \"Производитель\" (--manufacturer) слишком длинное (символов: 33, осталось места: 31)\n"
       "  Производитель, описание устройства и серийный номер хранятся в EEPROM адаптера типа BM вместе: "
       "не более 50 символов на все три"},
      {0,
       {"--manufacturer-id", std::string(17, 'I')},
       1,
       "ERROR: Поле \"Код производителя\" (--manufacturer-id) слишком длинное (символов: 17, осталось места: "
       "16)\nEEPROM не изменена\n"},
      {0,
       {"--description", std::string(65, 'D'), "--serial", std::string(17, 'S')},
       1,
       "ERROR: Поле \"Описание устройства\" (--description) слишком длинное (символов: 65, осталось места: "
       "23)\n"},
      {0,
       {"--description", "Знак €, но не ☃"},
       1,
       "содержит символ, которого нет в кодовой странице Windows-1251"},
      {0, {"--channel-a", "fifo,vcp,high"}, 2, "--channel-a and --channel-b are for an FT2232C only"},
      {1, {"--channel-a", "fifo,vcp"}, 2, "MODE,DRIVER,CURRENT"},
      {1, {"--channel-b", "uart,serial,high"}, 2, "--channel-b: unknown driver \"serial\" (d2xx, vcp)"},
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

// New strings that leave the User Area too small for what it holds: the new layout is known before the
// write, so the write is refused with the count of bytes that would be lost, and nothing is written (not
// even a backup); --drop-user-area asks for the loss.
TEST_F(EepromBench, AWriteThatWouldLoseUserAreaBytesIsRefusedUnlessAskedFor) {
  const std::string original = Image(0);
  struct Case {
    std::string description;
    std::string lost;  // "" when the write goes on
  };
  // 10 + 2 + N + 8 characters leave 2 x (28 - N) bytes for the 10 signature bytes.
  const Case cases[] = {
      {std::string(26, 'X'), "потерялось бы 6 байт"},
      {std::string(24, 'X'), "потерялось бы 2 байт"},
      {std::string(28, 'X'), "потерялось бы 10 байт"},
      {std::string(23, 'X'), ""},  // exactly 10 bytes: fits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description.size());
    const CliResult r = Cli({"eeprom", "write", "--adapter", "0", "--description", c.description});
    if (!c.lost.empty()) {
      EXPECT_EQ(r.exitCode, 1) << r.err;
      EXPECT_NE(
          r.err.find("User Area не поместится после записи: её данные (10 байт) больше нового размера UA"),
          std::string::npos)
          << r.err;
      EXPECT_NE(r.err.find(c.lost + ". EEPROM не изменена; --drop-user-area"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("Данные успешно занесены"), std::string::npos) << r.err;
      EXPECT_EQ(Image(0), original);
      EXPECT_TRUE(Backups().empty());
    } else {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(Cli({"ua", "read", "--adapter", "0"}).out, "Quorin7Box\n");
    }
  }

  const CliResult dropped =
      Cli({"eeprom", "write", "--adapter", "0", "--description", std::string(26, 'X'), "--drop-user-area"});
  EXPECT_EQ(dropped.exitCode, 0) << dropped.err;
  EXPECT_EQ(Read(0)["description"], std::string(26, 'X'));
  EXPECT_EQ(Cli({"ua", "read", "--adapter", "0"}).out, "");
}

// An image holds the chip type it was made for (its bcdDevice word): an AM and a BM image are of one size,
// and either one restored onto the other type is refused before anything is written.
TEST_F(EepromBench, RestoreRefusesAnImageOfAnotherChipType) {
  const fs::path bm = dir_ / "bm.bin";
  ASSERT_EQ(Cli({"eeprom", "backup", "--adapter", "0", bm.string()}).exitCode, 0);
  const fs::path adapterJson = bench_ / "01-dlp-usb232m" / "adapter.json";
  const auto setType = [&](const std::string& type) {
    json config = json::parse(ReadFileText(adapterJson));
    config["type"] = type;
    std::ofstream(adapterJson, std::ios::binary | std::ios::trunc) << config.dump();
  };
  // An AM adapter: programmed through the command line so that its image is an AM one.
  setType("AM");
  ASSERT_EQ(
      Cli({"eeprom", "write", "--adapter", "0", "--serial", "AM000001", "--no-backup", "--drop-user-area"})
          .exitCode,
      0);
  const fs::path am = dir_ / "am.bin";
  ASSERT_EQ(Cli({"eeprom", "backup", "--adapter", "0", am.string()}).exitCode, 0);

  struct Case {
    std::string adapterType;
    fs::path image;
    std::string message;
  };
  const Case cases[] = {
      {"AM", bm, "сделан для адаптера типа BM, а адаптер типа AM; образ не записан"},
      {"BM", am, "сделан для адаптера типа AM, а адаптер типа BM; образ не записан"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    setType(c.adapterType);
    const std::string before = Image(0);
    const CliResult r = Cli({"eeprom", "restore", "--adapter", "0", c.image.string()});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(Image(0), before);
  }
  EXPECT_TRUE(Backups().empty());
  setType("BM");
  EXPECT_EQ(Cli({"eeprom", "restore", "--adapter", "0", bm.string(), "--no-backup"}).exitCode, 0);
}

// --max-power: the EEPROM keeps 0..510 mA in steps of 2; any other number is a usage error before the
// adapter is touched, and one it keeps reads back as given.
TEST_F(EepromBench, MaxPowerIsCheckedForRangeAndStep) {
  const std::string original = Image(0);
  struct Case {
    std::string value;
    std::string message;
  };
  const Case refused[] = {
      {"65536", "--max-power: 65536 mA is out of range: 0 to 510 mA in steps of 2"},
      {"512", "out of range"},
      {"-2", "out of range"},
      {"101", "--max-power: 101 mA cannot be stored (steps of 2 mA): 100 or 102"},
      {"509", "508 or 510"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.value);
    const CliResult r = Cli({"eeprom", "write", "--adapter", "0", "--max-power", c.value});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(Image(0), original);
  }
  EXPECT_TRUE(Backups().empty());
  for (const int kept : {0, 2, 100, 510}) {
    SCOPED_TRACE(kept);
    const CliResult r =
        Cli({"eeprom", "write", "--adapter", "0", "--max-power", std::to_string(kept), "--no-backup"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Read(0)["maxPower"], kept);
  }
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
      {1, bm, "Размер образа (128 байт) не подходит к EEPROM адаптера типа 2232C (93C56, 256 байт)"},
      {0, dual, "Размер образа (256 байт) не подходит к EEPROM адаптера типа BM (128 байт)"},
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
  EXPECT_NE(
      longer.err.find("ERROR: Размер текста больше, чем свободное место в User Area\n  User Area вмещает " +
                      std::to_string(size) + " байт, в тексте " + std::to_string(size + 1) + "\n"),
      std::string::npos)
      << longer.err;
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
  // A blank part does not show its size: its backup holds every word the biggest part has.
  EXPECT_EQ(Image(1), std::string(512, '\xFF'));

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

// Any position may be named (the command line is not bound to the menu's four); one the listing lacks is
// an adapter that is not attached, a usage error as a negative position or none is.
TEST_F(EepromBench, UnknownAdapterAndOutOfRangeAreUsage) {
  for (const std::string position : {"3", "4", "17"}) {
    const CliResult missing = Cli({"ua", "read", "--adapter", position});
    EXPECT_EQ(missing.exitCode, 2) << position;
    EXPECT_EQ(missing.err, "Адаптер " + position +
                               " не подключён (подключено: 3); список адаптеров: quorin7box-cli list\n");
  }
  EXPECT_EQ(Cli({"ua", "read", "--adapter", "-1"}).exitCode, 2);
  EXPECT_EQ(Cli({"eeprom", "read"}).exitCode, 2);
}

// A blank EEPROM is what `eeprom write --from-defaults` expects: it says the part is blank once, as a note,
// and prints no error line before it writes.
TEST_F(EepromBench, WritingABlankPartFromTheDefaultsPrintsNoError) {
  ASSERT_EQ(Cli({"eeprom", "erase", "--adapter", "0", "--yes", "--no-backup"}).exitCode, 0);
  const CliResult r =
      Cli({"eeprom", "write", "--adapter", "0", "--from-defaults", "--serial", "MW000001", "--no-backup"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("EEPROM незапрограммирована: описателя и User Area на ней нет\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Данные успешно занесены в EEPROM"), std::string::npos) << r.err;
}

// An FT2232C on each part it takes, from a blank EEPROM to a programmer and back: the descriptor written
// from the defaults, backups of the part's own size, the User Area, and a restore verified word by word.
TEST_F(EepromBench, EveryFt2232cPartFromBlankToProgrammerAndBack) {
  for (const int words : {64, 128, 256}) {
    SCOPED_TRACE(words);
    SetDualPart(words);
    fs::remove_all(state_);

    // Blank: nothing tells the size, so its backup holds all 256 words.
    const fs::path blank = dir_ / "blank.bin";
    const CliResult blankBackup = Cli({"eeprom", "backup", "--adapter", "1", blank.string()});
    ASSERT_EQ(blankBackup.exitCode, 0) << blankBackup.err;
    EXPECT_EQ(ReadFileText(blank), std::string(512, '\xFF'));
    EXPECT_NE(blankBackup.err.find("Размер EEPROM адаптера не определён: сохранены все 256 слов\n  "),
              std::string::npos)
        << blankBackup.err;

    const CliResult written =
        Cli({"eeprom", "write", "--adapter", "1", "--from-defaults", "--serial", "MW000001", "--manufacturer",
             "Мастерская", "--description", "Quorin7Box programmer"});
    ASSERT_EQ(written.exitCode, 0) << written.err;
    EXPECT_NE(written.err.find("Message: Данные успешно занесены в EEPROM"), std::string::npos)
        << written.err;
    ASSERT_EQ(Backups().size(), 1u);  // the automatic backup of the blank part
    const json read = Read(1);
    EXPECT_EQ(read["vid"], "0403");
    EXPECT_EQ(read["pid"], "6010");
    EXPECT_EQ(read["manufacturer"], "Мастерская");
    EXPECT_EQ(read["manufacturerId"], "MW");
    EXPECT_EQ(read["description"], "Quorin7Box programmer");
    EXPECT_EQ(read["serial"], "MW000001");
    EXPECT_EQ(read["maxPower"], 90);
    EXPECT_EQ(read["usb"], "1.1");
    EXPECT_EQ(read["channelA"], json({{"mode", "uart"}, {"driver", "d2xx"}, {"highCurrent", false}}));
    const std::string file = DualPartFile();
    ASSERT_EQ(file.size(), static_cast<std::size_t>(words * 2));
    EXPECT_EQ(static_cast<unsigned char>(file[0x14]), words == 64 ? 0x46 : words == 128 ? 0x56 : 0x66);
    if (words == 256) {
      EXPECT_EQ(file.substr(256), std::string(256, '\xFF')) << "the 93C66's upper half was written";
    }

    ASSERT_EQ(Cli({"ua", "write", "--adapter", "1", "--text", "Quorin7Box", "--no-backup"}).exitCode, 0);
    EXPECT_EQ(ListRow(1).substr(ListRow(1).size() - 3), "yes") << ListRow(1);
    const fs::path saved = dir_ / "programmer.bin";
    const CliResult backup = Cli({"eeprom", "backup", "--adapter", "1", saved.string()});
    ASSERT_EQ(backup.exitCode, 0) << backup.err;
    EXPECT_EQ(ReadFileText(saved), DualPartFile());
    EXPECT_EQ(backup.err.find("не определён"), std::string::npos) << backup.err;

    // A new serial number keeps the User Area; the restore brings back the image, every word compared.
    const CliResult changed =
        Cli({"eeprom", "write", "--adapter", "2", "--serial", "MW000002", "--no-backup"});
    ASSERT_EQ(changed.exitCode, 0) << changed.err;
    EXPECT_NE(changed.err.find("User Area записана обратно: 10 байт"), std::string::npos) << changed.err;
    ASSERT_NE(DualPartFile(), ReadFileText(saved));
    const CliResult restored = Cli({"eeprom", "restore", "--adapter", "1", saved.string(), "--no-backup"});
    ASSERT_EQ(restored.exitCode, 0) << restored.err;
    EXPECT_NE(restored.err.find("все " + std::to_string(words) + " слов совпадают с образом"),
              std::string::npos)
        << restored.err;
    EXPECT_EQ(DualPartFile(), ReadFileText(saved));
  }
}

// A 93C66 holds words of its own above the 128 the descriptor uses: a restore brings back every word of the
// image, onto the erased part and onto one holding other words there.
TEST_F(EepromBench, RestoreOfA93C66BringsBackItsUpperHalf) {
  SetDualPart(256);
  ASSERT_EQ(
      Cli({"eeprom", "write", "--adapter", "1", "--from-defaults", "--serial", "MW000001", "--no-backup"})
          .exitCode,
      0);
  ASSERT_EQ(Cli({"ua", "write", "--adapter", "1", "--text", "Quorin7Box", "--no-backup"}).exitCode, 0);
  const fs::path part = bench_ / "02-dlp-usb2232m" / "eeprom.bin";
  const auto setUpperHalf = [&](int seed) {
    std::string words = DualPartFile();
    for (std::size_t i = 256; i < words.size(); ++i) words[i] = static_cast<char>(i * seed);
    std::ofstream(part, std::ios::binary | std::ios::trunc) << words;
  };
  setUpperHalf(7);
  const fs::path saved = dir_ / "93c66.bin";
  ASSERT_EQ(Cli({"eeprom", "backup", "--adapter", "1", saved.string()}).exitCode, 0);
  const std::string image = ReadFileText(saved);
  ASSERT_EQ(image, DualPartFile());

  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"erased",
       [&] {
         ASSERT_EQ(Cli({"eeprom", "erase", "--adapter", "1", "--yes", "--no-backup"}).exitCode, 0);
       }},
      {"other words",
       [&] {
         ASSERT_EQ(Cli({"eeprom", "write", "--adapter", "2", "--serial", "MW000002", "--no-backup"}).exitCode,
                   0);
         setUpperHalf(13);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    ASSERT_NE(DualPartFile(), image);
    const CliResult r = Cli({"eeprom", "restore", "--adapter", "1", saved.string(), "--no-backup"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("все 256 слов совпадают с образом"), std::string::npos) << r.err;
    EXPECT_EQ(DualPartFile(), image);
    EXPECT_EQ(Cli({"ua", "read", "--adapter", "2"}).out, "Quorin7Box\n");
  }
}

// A 93C56 holding one 93C46 image in both halves reads like that 93C46. A restore of a 93C46 image finds the
// part's real size at its first write, puts that word back and refuses: nothing changed, nothing pending.
TEST_F(EepromBench, RestoreOntoAPartBiggerThanItReadsIsRefusedWithNothingChanged) {
  SetDualPart(64);
  ASSERT_EQ(
      Cli({"eeprom", "write", "--adapter", "1", "--from-defaults", "--serial", "MW000001", "--no-backup"})
          .exitCode,
      0);
  ASSERT_EQ(Cli({"ua", "write", "--adapter", "1", "--text", "Quorin7Box", "--no-backup"}).exitCode, 0);
  const std::string first = DualPartFile();
  ASSERT_EQ(Cli({"eeprom", "write", "--adapter", "1", "--serial", "MW000002", "--no-backup"}).exitCode, 0);
  const fs::path second = dir_ / "second.bin";
  ASSERT_EQ(Cli({"eeprom", "backup", "--adapter", "1", second.string()}).exitCode, 0);
  ASSERT_EQ(ReadFileText(second).size(), 128u);

  SetDualPart(128);
  std::ofstream(bench_ / "02-dlp-usb2232m" / "eeprom.bin", std::ios::binary) << first + first;
  const CliResult r = Cli({"eeprom", "restore", "--adapter", "1", second.string(), "--no-backup"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("EEPROM адаптера (93C56, 256 байт) не того размера, что образ (128 байт)"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("EEPROM не изменена"), std::string::npos) << r.err;
  EXPECT_EQ(DualPartFile(), first + first);
  const CliResult later = Cli({"eeprom", "read", "--adapter", "1"});
  EXPECT_EQ(later.err.find("прервана"), std::string::npos) << later.err;
}

// A restore that fails before it has changed a word leaves no record of an interrupted write: the later
// commands on the adapter warn of nothing.
TEST_F(EepromBench, ARestoreThatChangesNothingLeavesNoInterruptedWriteBehind) {
  const fs::path saved = dir_ / "bm.bin";
  ASSERT_EQ(Cli({"eeprom", "backup", "--adapter", "0", saved.string()}).exitCode, 0);
  ASSERT_EQ(Cli({"eeprom", "write", "--adapter", "0", "--serial", "DP000099", "--no-backup"}).exitCode, 0);
  const fs::path config = bench_ / "01-dlp-usb232m" / "adapter.json";
  json faulty = json::parse(ReadFileText(config));
  // Whichever operation the restore writes with fails.
  faulty["faults"] = {{"FT_EE_Program", 4}, {"FT_EE_UAWrite", 4}, {"FT_WriteEE", 4}};
  std::ofstream(config, std::ios::binary | std::ios::trunc) << faulty.dump();
  const std::string before = Image(0);

  const CliResult r = Cli({"eeprom", "restore", "--adapter", "0", saved.string()});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("EEPROM не изменена"), std::string::npos) << r.err;
  EXPECT_EQ(Image(0), before);
  for (const fs::path& file : Backups()) {
    EXPECT_NE(file.filename().string().rfind("pending-", 0), 0u) << file;
  }
  const CliResult later = Cli({"ua", "read", "--adapter", "0"});
  EXPECT_EQ(later.out, "Quorin7Box\n");
  EXPECT_EQ(later.err.find("прервана"), std::string::npos) << later.err;
}

// A blank part cannot show its size: a restore writes only an image that names its own part, and the first
// word written shows whether the part is that size; on another part the word is put back and nothing else
// is written.
TEST_F(EepromBench, RestoreOntoABlankPartNeedsAnImageThatNamesItsPart) {
  const fs::path dual = dir_ / "dual.bin";
  const fs::path bm = dir_ / "bm.bin";
  ASSERT_EQ(Cli({"eeprom", "backup", "--adapter", "1", dual.string()}).exitCode, 0);  // a 93C56 image
  ASSERT_EQ(Cli({"eeprom", "backup", "--adapter", "0", bm.string()}).exitCode, 0);
  SetDualPart(64);

  // A BM image is 64 words, as a 93C46 image is, but names no part: refused before anything is written.
  const CliResult foreign = Cli({"eeprom", "restore", "--adapter", "1", bm.string()});
  EXPECT_EQ(foreign.exitCode, 1);
  EXPECT_NE(
      foreign.err.find("не называет свою EEPROM (байт 0x14), а размер чистой EEPROM адаптера не определён"),
      std::string::npos)
      << foreign.err;
  EXPECT_FALSE(fs::exists(bench_ / "02-dlp-usb2232m" / "eeprom.bin"));
  EXPECT_TRUE(Backups().empty());

  // An image of no part's size is refused for its size, however intact its words: 96 zero words with the
  // checksum in the last.
  std::uint16_t checksum = 0xAAAA;
  for (int k = 0; k < 95; ++k) checksum = static_cast<std::uint16_t>((checksum << 1) | (checksum >> 15));
  std::ofstream(dir_ / "odd.bin", std::ios::binary)
      << std::string(190, '\0') << static_cast<char>(checksum & 0xFF) << static_cast<char>(checksum >> 8);
  const CliResult oddSize = Cli({"eeprom", "restore", "--adapter", "1", (dir_ / "odd.bin").string()});
  EXPECT_EQ(oddSize.exitCode, 1);
  EXPECT_NE(
      oddSize.err.find("Размер образа (192 байт) не подходит к EEPROM адаптера типа 2232C (128, 256 или 512 "
                       "байт)"),
      std::string::npos)
      << oddSize.err;
  EXPECT_FALSE(fs::exists(bench_ / "02-dlp-usb2232m" / "eeprom.bin"));

  // The 93C56 image on the blank 93C46: refused at its first word, which is blanked again.
  const CliResult wrongPart = Cli({"eeprom", "restore", "--adapter", "1", dual.string(), "--no-backup"});
  EXPECT_EQ(wrongPart.exitCode, 1);
  EXPECT_EQ(wrongPart.err.find("совпадают с образом"), std::string::npos) << wrongPart.err;
  EXPECT_NE(wrongPart.err.find("EEPROM адаптера (93C46, 128 байт) не того размера, что образ (256 байт); "
                               "образ не записан\n"),
            std::string::npos)
      << wrongPart.err;
  EXPECT_NE(wrongPart.err.find("EEPROM не изменена"), std::string::npos) << wrongPart.err;
  EXPECT_EQ(DualPartFile(), std::string(128, '\xFF'));
  EXPECT_EQ(Cli({"eeprom", "read", "--adapter", "1"}).err.find("прервана"), std::string::npos);

  // The same image on a blank 93C56 goes back whole.
  SetDualPart(128);
  const CliResult restored = Cli({"eeprom", "restore", "--adapter", "1", dual.string(), "--no-backup"});
  EXPECT_EQ(restored.exitCode, 0) << restored.err;
  EXPECT_EQ(DualPartFile(), ReadFileText(dual));
}

// Words that repeat every 64 words and name no part: the size cannot be told, so nothing is restored onto
// them, while a backup still saves every word.
TEST_F(EepromBench, APartOfUnknownSizeIsBackedUpWholeButNotRestoredOnto) {
  const fs::path dual = dir_ / "dual.bin";
  const fs::path bm = dir_ / "bm.bin";
  ASSERT_EQ(Cli({"eeprom", "backup", "--adapter", "1", dual.string()}).exitCode, 0);
  ASSERT_EQ(Cli({"eeprom", "backup", "--adapter", "0", bm.string()}).exitCode, 0);
  const std::string mirrored = ReadFileText(bm) + ReadFileText(bm);  // a BM image twice on the 93C56
  std::ofstream(bench_ / "02-dlp-usb2232m" / "eeprom.bin", std::ios::binary | std::ios::trunc) << mirrored;

  const CliResult refused = Cli({"eeprom", "restore", "--adapter", "1", dual.string()});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("ERROR: Размер EEPROM адаптера не определён; образ не записан\n  "),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(DualPartFile(), mirrored);
  EXPECT_TRUE(Backups().empty());

  const fs::path whole = dir_ / "whole.bin";
  const CliResult backup = Cli({"eeprom", "backup", "--adapter", "2", whole.string()});
  ASSERT_EQ(backup.exitCode, 0) << backup.err;
  EXPECT_EQ(ReadFileText(whole), mirrored + mirrored);
  EXPECT_NE(backup.err.find("Образ EEPROM (256 слов)"), std::string::npos) << backup.err;
}

// On a blank EEPROM there is no descriptor to keep: `eeprom write` wants every field, or --from-defaults
// with a serial number, and otherwise changes nothing and says both ways.
TEST_F(EepromBench, WriteOnABlankEepromNeedsEveryFieldOrTheDefaults) {
  ASSERT_EQ(Cli({"eeprom", "erase", "--adapter", "0", "--yes", "--no-backup"}).exitCode, 0);
  ASSERT_EQ(Cli({"eeprom", "erase", "--adapter", "1", "--yes", "--no-backup"}).exitCode, 0);
  const std::string blankBm = Image(0);
  const std::string blankDual = Image(1);

  struct Refused {
    int adapter;
    std::vector<std::string> args;
    std::vector<std::string> named;     // in the message
    std::vector<std::string> notNamed;  // not in it: the type has no such field, or it was given
  };
  const Refused refusals[] = {
      {0,
       {"--serial", "MW1"},
       {"Give these as well: --vid, --pid, --manufacturer, --manufacturer-id, --description, --max-power, "
        "--self-powered, --remote-wakeup, --usb, --serial-enable\n",
        "--from-defaults"},
       {"--channel-a", "--serial,", "--pnp"}},  // a BM stores no Plug and Play flag: never asked for
      {1,
       {"--vid",
        "0403",
        "--pid",
        "6010",
        "--manufacturer",
        "M",
        "--manufacturer-id",
        "MW",
        "--description",
        "D",
        "--serial",
        "MW1",
        "--max-power",
        "90",
        "--pnp",
        "on",
        "--self-powered",
        "off",
        "--remote-wakeup",
        "on",
        "--usb",
        "2.0",
        "--serial-enable",
        "on",
        "--channel-a",
        "uart,d2xx,normal",
        "--channel-b",
        "uart,,"},
       {"Give these as well: --channel-b MODE,DRIVER,CURRENT\n"},
       {"--channel-a MODE"}},
  };
  for (const Refused& r : refusals) {
    SCOPED_TRACE(r.named.front());
    std::vector<std::string> args = {"eeprom", "write", "--adapter", std::to_string(r.adapter)};
    args.insert(args.end(), r.args.begin(), r.args.end());
    const CliResult result = Cli(args);
    EXPECT_EQ(result.exitCode, 2) << result.err;
    EXPECT_NE(result.err.find("The descriptor could not be read (a blank or unreadable EEPROM)"),
              std::string::npos)
        << result.err;
    // Nothing is asked about a field the user did not type.
    EXPECT_EQ(result.err.find("Warning:"), std::string::npos) << result.err;
    for (const auto& text : r.named) EXPECT_NE(result.err.find(text), std::string::npos) << result.err;
    for (const auto& text : r.notNamed) EXPECT_EQ(result.err.find(text), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("Данные успешно занесены"), std::string::npos) << result.err;
  }
  const CliResult noSerial = Cli({"eeprom", "write", "--adapter", "0", "--from-defaults"});
  EXPECT_EQ(noSerial.exitCode, 2);
  EXPECT_NE(noSerial.err.find("--from-defaults needs --serial"), std::string::npos) << noSerial.err;
  EXPECT_EQ(Image(0), blankBm);
  EXPECT_EQ(Image(1), blankDual);
  EXPECT_TRUE(Backups().empty());

  // Every field given: written as given, after the automatic backup.
  const CliResult full = Cli({"eeprom",
                              "write",
                              "--adapter",
                              "0",
                              "--vid",
                              "0403",
                              "--pid",
                              "6001",
                              "--manufacturer",
                              "Мастерская",
                              "--manufacturer-id",
                              "MW",
                              "--description",
                              "Программатор",
                              "--serial",
                              "MW000007",
                              "--max-power",
                              "100",
                              "--pnp",
                              "on",
                              "--self-powered",
                              "off",
                              "--remote-wakeup",
                              "on",
                              "--usb",
                              "2.0",
                              "--serial-enable",
                              "on"});
  ASSERT_EQ(full.exitCode, 0) << full.err;
  EXPECT_EQ(Backups().size(), 1u);
  json bmRead = Read(0);
  EXPECT_EQ(bmRead["description"], "Программатор");
  EXPECT_EQ(bmRead["maxPower"], 100);
  EXPECT_EQ(bmRead["selfPowered"], false);
  EXPECT_EQ(bmRead["usb"], "2.0");

  // The defaults, with what is given on top; on a readable descriptor too they replace its values.
  const CliResult defaults = Cli({"eeprom", "write", "--adapter", "0", "--from-defaults", "--serial", "12345",
                                  "--max-power", "150", "--no-backup"});
  ASSERT_EQ(defaults.exitCode, 0) << defaults.err;
  bmRead = Read(0);
  EXPECT_EQ(bmRead["manufacturer"], "FTDI");
  EXPECT_EQ(bmRead["description"], "USB <-> Serial");
  EXPECT_EQ(bmRead["serial"], "12345");
  EXPECT_EQ(bmRead["maxPower"], 150);
  EXPECT_EQ(bmRead["selfPowered"], true);
  EXPECT_EQ(bmRead["remoteWakeup"], true);
  EXPECT_EQ(bmRead["usb"], "1.1");
  EXPECT_EQ(bmRead["serialEnable"], false);
}

// The bench's detail behind a failed call is printed under the status, where the person looks.
TEST_F(EepromBench, ListPrintsTheDetailUnderTheAdaptersRow) {
  const fs::path folder = bench_ / "01-dlp-usb232m";
  json config = json::parse(ReadFileText(folder / "adapter.json"));
  config["faults"] = {{"FT_Open", 3}};
  std::ofstream(folder / "adapter.json", std::ios::binary | std::ios::trunc) << config.dump();
  EXPECT_EQ(ListRow(0),
            "0   DLP USB232M                ?         cannot open: FT_DEVICE_NOT_OPENED (3)\n  Ошибка задана "
            "в файле стенда " +
                (folder / "adapter.json").string() + ": \"FT_Open\": 3.");

  SetDualPart(256);
  std::ofstream(bench_ / "02-dlp-usb2232m" / "eeprom.bin", std::ios::binary) << std::string(256, '\xFF');
  const std::string dual = ListRow(1);
  EXPECT_NE(dual.find("no (User Area unreadable: FT_EEPROM_READ_FAILED (11))\n  "), std::string::npos)
      << dual;
  EXPECT_NE(dual.find("не подходит к EEPROM из 256 слов (нужно 512 байт, в файле 256)"), std::string::npos)
      << dual;
}

// Every command that reports a failed library call prints the library's detail on the line after the
// status text: the configurator's boxes, the programmer's boxes and the listing.
TEST_F(EepromBench, TheDetailFollowsTheStatusInEveryCommand) {
  struct Case {
    std::vector<std::string> args;
    std::string faultOp;
    int status;
    std::string statusLine;  // the start of the line the detail follows
  };
  const std::string program = (bench_ / "demo-program.bin").string();
  const Case cases[] = {
      {{"eeprom", "read", "--adapter", "0"}, "FT_EE_Read", 11, "ERROR: Ошибка при чтении из EEPROM: "},
      {{"ua", "write", "--adapter", "0", "--text", "x", "--no-backup"},
       "FT_EE_UAWrite",
       12,
       "ERROR: Ошибка при записи в UA: "},
      {{"eeprom", "backup", "--adapter", "0", (dir_ / "b.bin").string()},
       "FT_ReadEE",
       4,
       "ERROR: Ошибка при чтении слова 0 EEPROM: "},
      {{"reset", "--adapter", "0"}, "FT_Open", 3, "Ошибка! Ошибка при открытии порта"},
      {{"program", "--adapter", "0", "--program", program}, "FT_EE_UARead", 4, "Ошибка! "},
  };
  const fs::path config = bench_ / "01-dlp-usb232m" / "adapter.json";
  const std::string original = ReadFileText(config);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front() + " " + c.args[1]);
    json faulty = json::parse(original);
    faulty["faults"] = {{c.faultOp, c.status}};
    std::ofstream(config, std::ios::binary | std::ios::trunc) << faulty.dump();
    const CliResult r = Cli(c.args);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    const std::string detail = "  Ошибка задана в файле стенда " + config.string() + ": \"" + c.faultOp +
                               "\": " + std::to_string(c.status) + ".\n";
    const std::size_t at = r.err.find(detail);
    ASSERT_NE(at, std::string::npos) << r.err;
    const std::size_t lineStart =
        r.err.rfind('\n', at - 2) == std::string::npos ? 0 : r.err.rfind('\n', at - 2) + 1;
    EXPECT_EQ(r.err.compare(lineStart, c.statusLine.size(), c.statusLine), 0) << r.err;
  }

  std::ofstream(config, std::ios::binary | std::ios::trunc) << original;
  std::ofstream(bench_ / "bench.json", std::ios::binary | std::ios::trunc) << R"({"listing": {"status": 4}})";
  const CliResult list = Cli({"list"});
  EXPECT_EQ(list.exitCode, 1);
  EXPECT_EQ(list.err, "The adapters cannot be listed: FT_IO_ERROR (4)\n  Ошибка задана в файле стенда " +
                          (bench_ / "bench.json").string() + ": \"listing\": {\"status\": 4}.\n");
}

// A blank EEPROM holds no descriptor: `eeprom read --json` says so in an object a script can test, and
// succeeds; a programmed one carries "blank": false with its fields.
TEST_F(EepromBench, ReadJsonOnABlankEepromSaysItIsBlank) {
  EXPECT_EQ(Read(0)["blank"], false);
  ASSERT_EQ(Cli({"eeprom", "erase", "--adapter", "0", "--yes", "--no-backup"}).exitCode, 0);
  const CliResult r = Cli({"eeprom", "read", "--adapter", "0", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(json::parse(r.out), json({{"adapter", 0},
                                      {"adapterDescription", "DLP USB232M"},
                                      {"type", "BM"},
                                      {"blank", true},
                                      {"status", "FT_EEPROM_NOT_PROGRAMMED"}}));
  EXPECT_EQ(r.err, "");
  // The text form keeps the configurator's box.
  const CliResult text = Cli({"eeprom", "read", "--adapter", "0"});
  EXPECT_EQ(text.exitCode, 1);
  EXPECT_NE(text.err.find("ERROR: Ошибка при чтении из EEPROM: "), std::string::npos) << text.err;

  // Another read failure is no blank EEPROM: it fails, with nothing on standard output.
  const fs::path config = bench_ / "02-dlp-usb2232m" / "adapter.json";
  json faulty = json::parse(ReadFileText(config));
  faulty["faults"] = {{"FT_EE_Read", 4}};
  std::ofstream(config, std::ios::binary | std::ios::trunc) << faulty.dump();
  const CliResult failed = Cli({"eeprom", "read", "--adapter", "1", "--json"});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_NE(failed.err.find("ERROR: Ошибка при чтении из EEPROM: "), std::string::npos) << failed.err;
}

// The configurator's dump leaves out a word it cannot read; the command line fails instead, naming the
// word and the status, and writes no file (nor replaces one already there).
TEST_F(EepromBench, DumpOfAnUnreadableEepromFails) {
  const fs::path config = bench_ / "01-dlp-usb232m" / "adapter.json";
  json faulty = json::parse(ReadFileText(config));
  faulty["faults"] = {{"FT_ReadEE", 11}};
  std::ofstream(config, std::ios::binary | std::ios::trunc) << faulty.dump();
  std::ofstream(dir_ / "earlier.txt", std::ios::binary) << "earlier dump";
  for (const std::string output : {"EEout.txt", "earlier.txt", "-"}) {
    SCOPED_TRACE(output);
    const CliResult r = Cli({"eeprom", "dump", "--adapter", "0", "--output", output});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("ERROR: Ошибка при чтении слова 0 EEPROM: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Дамп не записан\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Данные записаны"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(fs::exists(dir_ / "EEout.txt"));
  EXPECT_EQ(ReadFileText(dir_ / "earlier.txt"), "earlier dump");
}

// The command line is not bound to the configurator's four menu positions: every eeprom and ua command
// works on an adapter listed fifth or later, and names it by its own description.
TEST_F(EepromBench, CommandsReachAdaptersBeyondTheFourthPosition) {
  for (int k = 3; k <= 5; ++k) {
    const fs::path folder = bench_ / ("0" + std::to_string(k) + "-extra");
    fs::create_directories(folder);
    std::ofstream(folder / "adapter.json", std::ios::binary)
        << json({{"type", "BM"},
                 {"description", "Extra " + std::to_string(k)},
                 {"serial", "EX00000" + std::to_string(k)}})
               .dump();
  }
  // Positions 0 to 2 are the demo adapters; the extras follow as 3, 4 and 5.
  const int fifth = 4;
  const std::string at = std::to_string(fifth);
  const CliResult written = Cli({"eeprom", "write", "--adapter", at, "--from-defaults", "--serial",
                                 "EX000099", "--description", "Fifth"});
  ASSERT_EQ(written.exitCode, 0) << written.err;
  const json read = Read(fifth);
  EXPECT_EQ(read["adapter"], fifth);
  EXPECT_EQ(read["adapterDescription"], "Extra 4");
  EXPECT_EQ(read["description"], "Fifth");
  EXPECT_EQ(read["serial"], "EX000099");
  ASSERT_EQ(Cli({"ua", "write", "--adapter", at, "--text", "Quorin7Box", "--no-backup"}).exitCode, 0);
  EXPECT_EQ(Cli({"ua", "read", "--adapter", at}).out, "Quorin7Box\n");
  const fs::path image = dir_ / "fifth.bin";
  ASSERT_EQ(Cli({"eeprom", "backup", "--adapter", at, image.string()}).exitCode, 0);
  ASSERT_EQ(Cli({"ua", "clear", "--adapter", at, "--yes"}).exitCode, 0);
  const auto backups = Backups();
  ASSERT_FALSE(backups.empty());
  EXPECT_NE(backups.back().filename().string().find("adapter4-Extra_4"), std::string::npos) << backups.back();
  ASSERT_EQ(Cli({"eeprom", "restore", "--adapter", at, image.string(), "--no-backup"}).exitCode, 0);
  EXPECT_EQ(Cli({"ua", "read", "--adapter", at}).out, "Quorin7Box\n");
  ASSERT_EQ(Cli({"eeprom", "dump", "--adapter", at}).exitCode, 0);
  EXPECT_TRUE(fs::exists(dir_ / "EEout.txt"));
  // The other adapters are untouched: the sixth still holds no descriptor, and with six listed the
  // menu's positions open as before.
  EXPECT_EQ(Read(5)["blank"], true);
  EXPECT_EQ(Read(0)["adapterDescription"], "DLP USB232M");
  EXPECT_EQ(Read(0)["description"], "DLP USB232M");
}

// The bench of every chip: 0 BM, 1 AM, 2-3 FT2232C, 4 232R, 5-6 2232H, 7-10 4232H, 11 232H, 12 X_SERIES.
class EveryChipEeprom : public EepromBench {
 protected:
  void SetUp() override {
    EepromBench::SetUp();
    std::filesystem::remove_all(bench_);
    const CliResult init = RunCli({"bench", "init", "--every-chip", bench_.string()}, dir_);
    ASSERT_EQ(init.exitCode, 0) << init.err;
  }

  // Changes fields of the adapter's record block through the bench library, as another tool would have
  // programmed them, so that a write which lost them would show.
  void ProgramChipFields(int adapter, const std::function<void(FT_PROGRAM_DATA&)>& change) {
    std::string error;
    auto library = adapter::sim::OpenBench(bench_, error);
    ASSERT_TRUE(library) << error;
    FT_HANDLE h = nullptr;
    ASSERT_EQ(library->FT_Open(adapter, &h), FT_OK);
    FT_DEVICE type = FT_DEVICE_UNKNOWN;
    DWORD id = 0;
    ASSERT_EQ(library->FT_GetDeviceInfo(h, &type, &id, nullptr, nullptr, nullptr), FT_OK);
    char manufacturer[64] = {}, manufacturerId[32] = {}, description[128] = {}, serial[32] = {};
    FT_PROGRAM_DATA record{};
    record.Signature2 = 0xFFFFFFFF;
    record.Version = adapter::FindEepromRules(type)->recordVersion;
    record.Manufacturer = manufacturer;
    record.ManufacturerId = manufacturerId;
    record.Description = description;
    record.SerialNumber = serial;
    ASSERT_EQ(library->FT_EE_Read(h, &record), FT_OK);
    change(record);
    EXPECT_EQ(library->FT_EE_Program(h, &record), FT_OK);
    library->FT_Close(h);
  }
};

// Each chip is named as itself and shows the fields its chip stores: the serial-number flag from the chip's
// own record block, USB version and channels only where kept, and the block's fields under "chipFields".
TEST_F(EveryChipEeprom, ReadNamesEachChipAndShowsWhatItStores) {
  struct Case {
    int adapter;
    const char* type;
    bool usb, channels;
    const char* blockField;       // a field of the chip's block, or null: the chip has no block of its own
    const char* serialFlag;       // the block field the serial-number flag is kept in
    const char* otherBlockField;  // a field of another chip's block, never shown for this one
  };
  const Case cases[] = {
      {0, "BM", true, false, nullptr, nullptr, nullptr},
      {2, "2232C", true, true, nullptr, nullptr, nullptr},
      {4, "232R", false, false, "Cbus4", "SerNumEnableR", "Cbus4H"},
      {5, "2232H", false, false, "PowerSaveEnable", "SerNumEnable7", "DIsVCP8"},
      {7, "4232H", false, false, "DRIIsTXDEN", "SerNumEnable8", "BIsVCP7"},
      {11, "232H", false, false, "Cbus9H", "SerNumEnableH", "Cbus0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const json read = Read(c.adapter);
    EXPECT_EQ(read["type"], c.type);
    EXPECT_EQ(read["usb"].is_string(), c.usb);
    EXPECT_EQ(read["channelA"].is_object(), c.channels);
    EXPECT_TRUE(read["serialEnable"].is_boolean());
    const CliResult text = Cli({"eeprom", "read", "--adapter", std::to_string(c.adapter)});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("(Тип: " + std::string(c.type) + ")"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Serial Number Enable: "), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("Версия USB: ") != std::string::npos, c.usb) << text.out;
    if (c.blockField == nullptr) {
      EXPECT_FALSE(read.contains("chipFields"));
      EXPECT_EQ(text.out.find("Поля микросхемы:"), std::string::npos) << text.out;
      continue;
    }
    ASSERT_TRUE(read["chipFields"].is_object()) << read.dump();
    EXPECT_TRUE(read["chipFields"].contains(c.blockField)) << read["chipFields"].dump();
    EXPECT_FALSE(read["chipFields"].contains(c.otherBlockField)) << read["chipFields"].dump();
    EXPECT_EQ(read["serialEnable"].get<bool>(), read["chipFields"][c.serialFlag].get<int>() != 0);
    EXPECT_NE(text.out.find("Поля микросхемы:\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  " + std::string(c.blockField) + ": "), std::string::npos) << text.out;
  }
}

// A descriptor write changes the fields asked for and keeps every other field of the chip's block as
// another tool left it.
TEST_F(EveryChipEeprom, ADescriptorWriteKeepsTheChipFieldsAsRead) {
  struct Case {
    int adapter;
    const char* serialFlag;
    std::function<void(FT_PROGRAM_DATA&)> change;
  };
  const Case cases[] = {
      {4, "SerNumEnableR",
       [](FT_PROGRAM_DATA& r) {
         r.InvertTXD = 1;
         r.InvertRI = 1;
         r.HighDriveIOs = 1;
         r.Cbus0 = 3;
         r.Cbus4 = 1;
         r.RIsD2XX = 1;
       }},
      {5, "SerNumEnable7",
       [](FT_PROGRAM_DATA& r) {
         r.ALDriveCurrent = 16;
         r.BHSlowSlew = 1;
         r.BLSchmittInput = 1;
         r.IFBIsFifo7 = 1;
         r.AIsVCP7 = 1;
         r.PowerSaveEnable = 1;
       }},
      {7, "SerNumEnable8",
       [](FT_PROGRAM_DATA& r) {
         r.CDriveCurrent = 12;
         r.DSlowSlew = 1;
         r.BRIIsTXDEN = 1;
         r.DIsVCP8 = 1;
       }},
      {11, "SerNumEnableH",
       [](FT_PROGRAM_DATA& r) {
         r.ADDriveCurrentH = 8;
         r.ACSchmittInputH = 1;
         r.Cbus2H = 5;
         r.Cbus9H = 7;
         r.IsFifoH = 1;
         r.IsVCPH = 1;
         r.PowerSaveEnableH = 1;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.serialFlag);
    ProgramChipFields(c.adapter, c.change);
    json before = Read(c.adapter)["chipFields"];
    ASSERT_TRUE(before[c.serialFlag].get<int>() != 0) << "the bench's descriptor has the flag set";
    const CliResult write = Cli({"eeprom", "write", "--adapter", std::to_string(c.adapter), "--description",
                                 "Changed", "--serial-enable", "off", "--yes", "--no-backup"});
    ASSERT_EQ(write.exitCode, 0) << write.err;
    const json after = Read(c.adapter);
    EXPECT_EQ(after["description"], "Changed");
    EXPECT_EQ(after["serialEnable"], false);
    before[c.serialFlag] = 0;
    EXPECT_EQ(after["chipFields"], before);
  }
}

// --from-defaults on a blank newer chip: the chip's own Product ID, its serial-number flag off, its record
// block as a blank chip reads it.
TEST_F(EveryChipEeprom, DefaultsOnABlankNewerChipTakeItsOwnProductId) {
  const struct {
    int adapter;
    const char* folder;
    const char* pid;
  } cases[] = {
      {4, "04-232r", "6001"}, {5, "05-2232h", "6010"}, {7, "06-4232h", "6011"}, {11, "07-232h", "6014"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    fs::remove(bench_ / c.folder / "eeprom.bin");
    const CliResult write = Cli({"eeprom", "write", "--adapter", std::to_string(c.adapter), "--from-defaults",
                                 "--serial", "QB000099", "--yes", "--no-backup"});
    ASSERT_EQ(write.exitCode, 0) << write.err;
    const json read = Read(c.adapter);
    EXPECT_EQ(read["pid"], c.pid);
    EXPECT_EQ(read["serial"], "QB000099");
    EXPECT_EQ(read["serialEnable"], false);
    EXPECT_TRUE(read["chipFields"].is_object());
  }
}

// An option for a field the chip does not store is refused as a usage error, before anything is written.
TEST_F(EveryChipEeprom, OptionsTheChipDoesNotStoreAreRefusedBeforeAnyWrite) {
  struct Case {
    int adapter;
    const char* folder;
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {4,
       "04-232r",
       {"--channel-a", "uart,vcp,normal"},
       "--channel-a and --channel-b are for an FT2232C only;"},
      {5,
       "05-2232h",
       {"--channel-b", "fifo,d2xx,high"},
       "--channel-a and --channel-b are for an FT2232C only;"},
      {4, "04-232r", {"--usb", "2.0"}, "--usb is for a BM or an FT2232C only; adapter 4 is of type 232R"},
      {11, "07-232h", {"--usb", "1.1", "--serial-enable", "on"}, "--usb is for a BM or an FT2232C only;"},
      {1, "02-am", {"--serial-enable", "on"}, "--usb and --serial-enable are for a BM, an FT2232C, a 232R,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string image = ReadFileText(bench_ / c.folder / "eeprom.bin");
    std::vector<std::string> args = {"eeprom",        "write",   "--adapter", std::to_string(c.adapter),
                                     "--description", "Changed", "--yes"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliResult r = Cli(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileText(bench_ / c.folder / "eeprom.bin"), image);
  }
  EXPECT_TRUE(Backups().empty());
}

}  // namespace
}  // namespace cli::testing
