// The command line's own mechanics as a new user meets them, through the built quorin7box-cli: commands
// that do not exist, the global options wherever they stand, --help's exit codes and limits, and Vendor
// and Product IDs as Linux tools print them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "cli/eeprom_cli.h"
#include "tests/cli/cli_runner.h"

namespace cli::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class Usage : public CliBenchTest {
 protected:
  Usage() : CliBenchTest("q7-usage-cli-") {}

  // Runs with the words as given; "BENCH" stands for the test's bench folder.
  CliResult Run(std::vector<std::string> args) {
    for (auto& word : args) {
      if (word == "BENCH") word = bench_.string();
      if (word == "--bench=BENCH") word = "--bench=" + bench_.string();
    }
    return RunCli(args, dir_, {{"XDG_STATE_HOME", (dir_ / "state").string()}});
  }
};

TEST_F(Usage, CommandsAndGlobalOptions) {
  std::ofstream(dir_ / "plain.txt") << "not a bench";
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string err;  // a part of standard error; empty: not looked at
  };
  const Case cases[] = {
      // A word that names no command says so, with the commands there are at that level.
      {{"frobnicate"},
       2,
       "unknown command 'frobnicate'\nCommands: bench, list, program, reset, eeprom, ua\n"},
      {{"--bench", "BENCH", "eeprom", "wipe", "--adapter", "0"},
       2,
       "unknown command 'eeprom wipe'\neeprom commands: read, write, erase, dump, backup, restore\n"},
      {{"ua", "erase"}, 2, "unknown command 'ua erase'\nua commands: read, write, clear\n"},
      // An extra word after a command with no subcommands is no unknown command.
      {{"--bench", "BENCH", "ua", "read", "--adapter", "0", "extra"}, 2, "not expected: extra"},
      // --bench and --d2xx may stand after the command, also after a nested one.
      {{"list", "--bench", "BENCH"}, 0, ""},
      {{"eeprom", "read", "--adapter", "0", "--bench", "BENCH"}, 0, ""},
      {{"ua", "read", "--bench=BENCH", "--adapter", "0"}, 0, ""},
      {{"eeprom", "--bench", "BENCH", "read", "--adapter", "0", "--json"}, 0, ""},
      // Both backends at once is a usage error, in either order and place.
      {{"--d2xx", "--bench", "BENCH", "list"}, 2, "--bench excludes --d2xx"},
      {{"list", "--bench", "BENCH", "--d2xx"}, 2, "excludes"},
      {{"eeprom", "read", "--adapter", "0", "--d2xx=/nowhere/libftd2xx.so", "--bench", "BENCH"},
       2,
       "excludes"},
      // A bench folder that is a file, or is not there.
      {{"--bench", "plain.txt", "list"}, 2, "--bench: plain.txt is a file, not a bench folder\n"},
      {{"list", "--bench", "no-such-folder"}, 2, "--bench: no-such-folder: no such bench folder\n"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& word : c.args) line += word + " ";
    SCOPED_TRACE(line);
    const CliResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    if (!c.err.empty()) {
      EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
  }
}

// An input file that exists but cannot be read is a usage error, as a missing one is, with its own message.
TEST_F(Usage, AnUnreadableInputFileIsAUsageError) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads a file of mode 000";
  const fs::path file = dir_ / "locked.bin";
  std::ofstream(file, std::ios::binary) << std::string(128, '\xFF');
  fs::permissions(file, fs::perms::none);
  const std::vector<std::string> commands[] = {
      {"--bench", "BENCH", "ua", "write", "--adapter", "0", "--file", file.string()},
      {"--bench", "BENCH", "eeprom", "restore", "--adapter", "0", file.string()},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[2]);
    const CliResult r = Run(args);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find(file.string() + ": cannot be read ("), std::string::npos) << r.err;
  }
  const CliResult missing =
      Run({"--bench", "BENCH", "ua", "write", "--adapter", "0", "--file", "nothing.bin"});
  EXPECT_EQ(missing.exitCode, 2) << missing.err;
}

// Every command's --help ends with the exit codes; `eeprom write --help` gives the real limits of the
// strings and of the current, and the figures are the ones the adapter is then held to.
TEST_F(Usage, HelpStatesExitCodesAndLimits) {
  const std::vector<std::vector<std::string>> commands = {
      {},
      {"eeprom", "read"},
      {"eeprom", "write"},
      {"eeprom", "erase"},
      {"eeprom", "dump"},
      {"eeprom", "backup"},
      {"eeprom", "restore"},
      {"ua", "read"},
      {"ua", "write"},
      {"ua", "clear"},
  };
  for (auto args : commands) {
    args.push_back("--help");
    const CliResult r = Run(args);
    SCOPED_TRACE(args.front());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(
        r.out.find("Exit codes: 0 done; 1 failure; 2 usage (a bad option, an input file missing or "
                   "unreadable, no adapter\nor more than one matching); 130, 143, 129 stopped by SIGINT "
                   "(Ctrl-C), SIGTERM, SIGHUP."),
        std::string::npos)
        << r.out;
    EXPECT_NE(
        r.out.find("every message about an\noperation on a chip, an adapter or its EEPROM is in Russian"),
        std::string::npos)
        << r.out;
  }
  const CliResult write = Run({"eeprom", "write", "--help"});
  EXPECT_NE(write.out.find("together at most 50 characters on an AM or BM, 47 on an FT2232C"),
            std::string::npos)
      << write.out;
  EXPECT_NE(write.out.find("--max-power: 0 to 510 mA, even"), std::string::npos) << write.out;
  EXPECT_NE(write.out.find("saying how many characters are\nleft for it"), std::string::npos) << write.out;

  // The figures hold: the three stored strings fill the room exactly, one character more is refused with
  // what is left for the text. Adapter 0 is a BM, adapter 1 a channel of an FT2232C.
  struct Room {
    int adapter;
    int room;
  };
  for (const Room& r : {Room{0, 50}, Room{1, 47}}) {
    SCOPED_TRACE(r.adapter);
    const std::string serial = "MW000001";
    const std::string description(16, 'D');
    const std::string fits(r.room - 8 - 16, 'M');
    const std::string at = std::to_string(r.adapter);
    const CliResult refused =
        Run({"--bench", "BENCH", "eeprom", "write", "--adapter", at, "--drop-user-area", "--no-backup",
             "--serial", serial, "--description", description, "--manufacturer", fits + "M"});
    EXPECT_EQ(refused.exitCode, 1) << refused.err;
    EXPECT_NE(refused.err.find("ERROR: Поле \"Производитель\" (--manufacturer) слишком длинное (символов: " +
                               std::to_string(fits.size() + 1) +
                               ", осталось места: " + std::to_string(fits.size()) + ")\n"),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("не более " + std::to_string(r.room) + " символов на все три"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.err.find("Данные успешно занесены"), std::string::npos) << refused.err;
    const CliResult written =
        Run({"--bench", "BENCH", "eeprom", "write", "--adapter", at, "--drop-user-area", "--no-backup",
             "--serial", serial, "--description", description, "--manufacturer", fits});
    EXPECT_EQ(written.exitCode, 0) << written.err;
    const CliResult read = Run({"--bench", "BENCH", "eeprom", "read", "--adapter", at, "--json"});
    ASSERT_EQ(read.exitCode, 0) << read.err;
    EXPECT_EQ(json::parse(read.out)["manufacturer"], fits);
    EXPECT_EQ(json::parse(read.out)["userAreaSize"], 0);
  }
}

TEST(NormalizeUsbId, TakesWhatLinuxToolsPrint) {
  const std::pair<std::string, std::string> cases[] = {
      {"0403", "0403"},
      {"60a1", "60A1"},
      {"60A1", "60A1"},
      {"0x0403", "0403"},
      {"0X0403", "0403"},
      {"0xabCD", "ABCD"},
      {"FFFF", "FFFF"},
      // Anything else goes on as typed, for the configurator's own message.
      {"403", "403"},
      {"0x403", "0x403"},
      {"04031", "04031"},
      {"0x", "0x"},
      {"", ""},
      {"g403", "g403"},
      {"0403:6001", "0403:6001"},
      {" 0403", " 0403"},
      {"0x0x04", "0x0x04"},
      {"x0403", "x0403"},
  };
  for (const auto& [typed, normalised] : cases) EXPECT_EQ(NormalizeUsbId(typed), normalised) << typed;
}

// Written through the command line, such IDs reach the adapter as the numbers they name, and 0x0403 is
// the standard Vendor ID, so nothing is asked about it.
TEST_F(Usage, VendorAndProductIdsAsLsusbPrintsThem) {
  struct Case {
    std::vector<std::string> args;
    std::string vid, pid;
  };
  const Case cases[] = {
      {{"--vid", "0x0403", "--pid", "60a1"}, "0403", "60A1"},
      {{"--vid", "0X0403", "--pid", "0x6015"}, "0403", "6015"},
      {{"--pid", "0X6001"}, "0403", "6001"},
      {{"--vid", "16c0", "--force-vid", "--pid", "05dc"}, "16C0", "05DC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vid + ":" + c.pid);
    std::vector<std::string> args = {"--bench", "BENCH", "eeprom", "write", "--adapter", "0", "--no-backup"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliResult r = Run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    if (c.vid == "0403") {
      EXPECT_EQ(r.err.find("Warning: VID"), std::string::npos) << r.err;
    }
    const json read =
        json::parse(Run({"--bench", "BENCH", "eeprom", "read", "--adapter", "0", "--json"}).out);
    EXPECT_EQ(read["vid"], c.vid);
    EXPECT_EQ(read["pid"], c.pid);
  }
  // Not an ID: the configurator's own message, nothing written.
  const CliResult bad = Run({"--bench", "BENCH", "eeprom", "write", "--adapter", "0", "--no-backup", "--vid",
                             "0x0403", "--pid", "0x601"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("ERROR: Неверное значение Product ID\n"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace cli::testing
