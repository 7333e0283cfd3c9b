// The command line's own mechanics as a new user meets them, through the built quorin7box-cli: commands
// that do not exist, the global options wherever they stand, --help's exit codes and limits, and Vendor
// and Product IDs as Linux tools print them. The options the three programs share, with the one rule
// they follow, also through the built window programs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "adapter/program_options.h"
#include "cli/eeprom_cli.h"
#include "tests/cli/cli_runner.h"

namespace cli::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class Usage : public CliBenchTest {
 protected:
  Usage() : CliBenchTest("q7-usage-cli-") {}

  // Runs with the words as given; "BENCH" stands for the test's bench folder (also before a file in it).
  CliResult Run(std::vector<std::string> args) {
    for (auto& word : args) {
      if (word == "BENCH") word = bench_.string();
      if (word == "--bench=BENCH") word = "--bench=" + bench_.string();
      if (word.rfind("BENCH/", 0) == 0) word = (bench_ / word.substr(6)).string();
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
      // An adapter position is a whole number from 0: anything else says what a position is.
      {{"--bench", "BENCH", "program", "--adapter", "-1", "--program", "p.bin"},
       2,
       "--adapter: \"-1\" is not an adapter position: positions are 0, 1, ..."},
      {{"--bench", "BENCH", "reset", "--adapter", "0x"}, 2, "\"0x\" is not an adapter position"},
      {{"--bench", "BENCH", "eeprom", "read", "--adapter", "99999999999"},
       2,
       "\"99999999999\" is not an adapter position"},
      // An adapter that is not attached is a usage error, said alike by every command that takes one.
      {{"--bench", "BENCH", "program", "--adapter", "9", "--program", "BENCH/demo-program.bin"},
       2,
       "Адаптер 9 не подключён (подключено: 3); список адаптеров: quorin7box-cli list\n"},
      {{"--bench", "BENCH", "reset", "--adapter", "9"}, 2, "Адаптер 9 не подключён (подключено: 3)"},
      {{"--bench", "BENCH", "eeprom", "read", "--adapter", "9"}, 2, "Адаптер 9 не подключён (подключено: 3)"},
      {{"--bench", "BENCH", "eeprom", "erase", "--adapter", "9", "--yes"}, 2, "Адаптер 9 не подключён"},
      {{"--bench", "BENCH", "eeprom", "dump", "--adapter", "9", "--output", "-"},
       2,
       "Адаптер 9 не подключён"},
      {{"--bench", "BENCH", "ua", "write", "--adapter", "9", "--text", "x"}, 2, "Адаптер 9 не подключён"},
      {{"--bench", "BENCH", "program", "--serial", "NOPE", "--program", "BENCH/demo-program.bin"},
       2,
       "Нет подключённого адаптера с серийным номером \"NOPE\" (подключено: 3)"},
      // A mistyped option is named, not taken for the missing option it resembles.
      {{"--bench", "BENCH", "program", "--programm", "p.bin"}, 2, "not expected: p.bin --programm"},
      {{"--bench", "BENCH", "program", "--adapter", "0"}, 2, "--program is required"},
      // A missing input file is told alike for every command, as the programmer tells a missing image.
      {{"--bench", "BENCH", "program", "--adapter", "0", "--program", "nothing.bin"},
       2,
       "Не найден файл: nothing.bin"},
      {{"--bench", "BENCH", "eeprom", "restore", "--adapter", "0", "nothing.bin"},
       2,
       "Не найден файл: nothing.bin"},
      {{"--bench", "BENCH", "ua", "write", "--adapter", "0", "--file", "nothing.bin"},
       2,
       "Не найден файл: nothing.bin"},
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

// The options every program shares, read by the one reader: what the window programs hand on to Qt, what
// the command line leaves for its commands, and the usage errors.
TEST(ProgramOptions, OneReaderForTheWindowsAndTheCommandLine) {
  using adapter::BackendKind;
  struct Case {
    bool window;  // the window programs' rules; otherwise the command line's
    std::vector<std::string> args;
    std::vector<std::string> rest;
    BackendKind kind;
    std::string place;  // the bench folder or the library's path
    bool help, version;
    std::string error;  // the whole usage error; empty: none
  };
  const Case cases[] = {
      // Qt's options go on to Qt with their values, one dash or two, "=" where Qt takes it.
      {true,
       {"-platform", "offscreen", "--bench", "b", "-style=fusion", "--reverse", "--display", ":1"},
       {"-platform", "offscreen", "-style=fusion", "--reverse", "--display", ":1"},
       BackendKind::Bench,
       "b",
       false,
       false,
       ""},
      {true, {"--bench=b"}, {}, BackendKind::Bench, "b", false, false, ""},
      {true, {"--d2xx"}, {}, BackendKind::Vendor, "", false, false, ""},
      {true, {"--d2xx=/opt/libftd2xx.so"}, {}, BackendKind::Vendor, "/opt/libftd2xx.so", false, false, ""},
      {true, {}, {}, BackendKind::Libftdi, "", false, false, ""},
      // Usage errors. A word not expected is named, all of them, before any other problem.
      {true,
       {"--bogus"},
       {},
       BackendKind::Libftdi,
       "",
       false,
       false,
       "The following argument was not expected: --bogus"},
      {true,
       {"stray", "--bench", "-x", "--"},
       {},
       BackendKind::Libftdi,
       "",
       false,
       false,
       "The following arguments were not expected: stray -x --"},
      {true,
       {"-platform=xcb"},
       {},
       BackendKind::Libftdi,
       "",
       false,
       false,
       "The following argument was not expected: -platform=xcb"},
      {true,
       {"--bench", "b", "--d2xx"},
       {},
       BackendKind::Bench,
       "b",
       false,
       false,
       "--bench excludes --d2xx"},
      {true, {"--d2xx", "--bench=b"}, {}, BackendKind::Vendor, "", false, false, "--bench excludes --d2xx"},
      {true,
       {"--bench", "a", "--bench", "b"},
       {},
       BackendKind::Bench,
       "a",
       false,
       false,
       "--bench: given more than once"},
      {true,
       {"--d2xx", "--d2xx=/x.so"},
       {},
       BackendKind::Vendor,
       "",
       false,
       false,
       "--d2xx: given more than once"},
      // --bench takes no option for its folder; "--bench=-b" names such a folder.
      {true,
       {"--bench", "-platform", "xcb"},
       {"-platform", "xcb"},
       BackendKind::Libftdi,
       "",
       false,
       false,
       "--bench needs a directory (--bench DIR or --bench=DIR)"},
      {true,
       {"--bench="},
       {},
       BackendKind::Libftdi,
       "",
       false,
       false,
       "--bench needs a directory (--bench DIR or --bench=DIR)"},
      {true, {"--bench=-b"}, {}, BackendKind::Bench, "-b", false, false, ""},
      {true,
       {"-geometry"},
       {"-geometry"},
       BackendKind::Libftdi,
       "",
       false,
       false,
       "-geometry needs a value (-geometry GEOMETRY)"},
      // --help and --version are answered whatever else the line holds: the error is there, unused.
      {true,
       {"--bogus", "-h", "--bench"},
       {},
       BackendKind::Libftdi,
       "",
       true,
       false,
       "The following argument was not expected: --bogus"},
      {true,
       {"--bench", "b", "--d2xx", "--version"},
       {},
       BackendKind::Bench,
       "b",
       false,
       true,
       "--bench excludes --d2xx"},
      // The command line: the rest is its commands' line, -h and --help too; nothing after "--" is read.
      {false,
       {"eeprom", "read", "--bench", "b", "--adapter", "0", "--json"},
       {"eeprom", "read", "--adapter", "0", "--json"},
       BackendKind::Bench,
       "b",
       false,
       false,
       ""},
      {false,
       {"list", "--bogus", "--help"},
       {"list", "--bogus", "--help"},
       BackendKind::Libftdi,
       "",
       true,
       false,
       ""},
      {false,
       {"--d2xx=/x.so", "ua", "write", "--", "--bench"},
       {"ua", "write", "--", "--bench"},
       BackendKind::Vendor,
       "/x.so",
       false,
       false,
       ""},
      {false,
       {"list", "--d2xx", "--bench", "b"},
       {"list"},
       BackendKind::Bench,
       "b",
       false,
       false,
       "--bench excludes --d2xx"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& word : c.args) line += word + " ";
    SCOPED_TRACE(line);
    const adapter::ProgramOptions options = adapter::ReadProgramOptions(
        c.args, c.window ? adapter::OptionRules::Windows() : adapter::OptionRules::CommandLine());
    EXPECT_EQ(options.error, c.error);
    EXPECT_EQ(options.help, c.help);
    EXPECT_EQ(options.version, c.version);
    if (!c.error.empty()) continue;
    EXPECT_EQ(options.rest, c.rest);
    EXPECT_EQ(options.backend.kind, c.kind);
    EXPECT_EQ(c.kind == BackendKind::Vendor ? options.backend.vendorLibrary : options.backend.benchDir,
              std::filesystem::path(c.place));
  }
}

// The same rule for the three programs, through the built programs, with no display at all: the window
// programs answer --help, --version and usage errors before Qt would need one.
TEST_F(Usage, TheThreeProgramsShareOneRuleWithoutADisplay) {
  const std::map<std::string, std::string> noDisplay = {{"DISPLAY", ""},
                                                        {"WAYLAND_DISPLAY", ""},
                                                        {"QT_QPA_PLATFORM", ""},
                                                        {"XDG_STATE_HOME", (dir_ / "state").string()}};
  struct Program {
    std::string name, path;
    bool window;
  };
  const Program programs[] = {
      {"quorin7box-cli", Q7_CLI_PATH, false},
      {"quorin7box", Q7_QUORIN7BOX_PATH, true},
      {"ulvenstack", Q7_ULVENSTACK_PATH, true},
  };
  struct Case {
    std::vector<std::string> args;  // "BENCH": the test's bench; "CMD": "list" on the command line only
    int exitCode;
    std::string out;  // a part of standard output ("NAME": the program's name); empty: not looked at
    std::string err;  // a part of standard error; empty: not looked at
  };
  const std::string hint = "\nRun with --help for more information.\n";
  const Case cases[] = {
      {{"--bogus", "CMD"}, 2, "", "The following argument was not expected: --bogus" + hint},
      {{"CMD", "--bench", "BENCH", "--d2xx"}, 2, "", "--bench excludes --d2xx" + hint},
      {{"--d2xx=/nowhere/libftd2xx.so", "CMD", "--bench=BENCH"}, 2, "", "--bench excludes --d2xx" + hint},
      {{"CMD", "--bench"}, 2, "", "--bench needs a directory"},
      {{"--bench", "BENCH", "CMD", "--bench", "BENCH"}, 2, "", "--bench: given more than once" + hint},
      {{"--version"}, 0, "NAME 1.", ""},
      {{"--bench", "BENCH", "--d2xx", "--version"}, 0, "NAME 1.", ""},
      {{"--help"}, 0, "--d2xx", ""},
      {{"--bogus", "--help"}, 0, "--bench DIR", ""},
  };
  for (const Program& program : programs) {
    for (const Case& c : cases) {
      std::vector<std::string> args;
      for (const std::string& word : c.args) {
        if (word == "CMD") {
          if (!program.window) args.push_back("list");
        } else if (word == "BENCH") {
          args.push_back(bench_.string());
        } else if (word == "--bench=BENCH") {
          args.push_back("--bench=" + bench_.string());
        } else {
          args.push_back(word);
        }
      }
      std::string line = program.name;
      for (const auto& word : args) line += " " + word;
      SCOPED_TRACE(line);
      const CliResult r = RunProgram(program.path, args, dir_, noDisplay);
      EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
      std::string out = c.out;
      if (out.starts_with("NAME")) out = program.name + out.substr(4);
      if (!out.empty()) {
        EXPECT_NE(r.out.find(out), std::string::npos) << r.out;
      }
      if (!c.err.empty()) {
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
      }
    }
  }
}

// What only the window programs meet: a word that is no option, Qt's options and their values, and the
// help that lists both kinds of option.
TEST_F(Usage, TheWindowProgramsHandQtItsOwnOptions) {
  const std::map<std::string, std::string> noDisplay = {
      {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}};
  for (const std::string program : {Q7_QUORIN7BOX_PATH, Q7_ULVENSTACK_PATH}) {
    SCOPED_TRACE(program);
    const CliResult stray = RunProgram(program, {"notes.txt"}, dir_, noDisplay);
    EXPECT_EQ(stray.exitCode, 2);
    EXPECT_EQ(stray.err,
              "The following argument was not expected: notes.txt\nRun with --help for more information.\n");
    const CliResult noValue = RunProgram(program, {"--bench", bench_.string(), "-platform"}, dir_, noDisplay);
    EXPECT_EQ(noValue.exitCode, 2);
    EXPECT_NE(noValue.err.find("-platform needs a value (-platform NAME)\n"), std::string::npos)
        << noValue.err;
    // Qt is given the platform named, with one dash or two, and stops for want of it.
    for (const std::string dashes : {"-", "--"}) {
      const CliResult qt = RunProgram(
          program, {"--bench", bench_.string(), dashes + "platform", "q7-no-such-platform"}, dir_, noDisplay);
      EXPECT_NE(qt.exitCode, 0);
      EXPECT_NE(qt.err.find("\"q7-no-such-platform\""), std::string::npos) << qt.err;
    }
    const CliResult help = RunProgram(program, {"--help"}, dir_, noDisplay);
    for (const std::string listed :
         {"--bench DIR", "--d2xx[=PATH]", "--version", "-h, --help", "-platform NAME", "-display DISPLAY",
          "-style NAME", "-reverse", "Exit codes: 0 "}) {
      EXPECT_NE(help.out.find(listed), std::string::npos) << listed << "\n" << help.out;
    }
  }
}

}  // namespace
}  // namespace cli::testing
