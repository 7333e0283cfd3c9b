// The workshop: `program` on several adapters at once, end to end through the built quorin7box-cli on a
// bench of several programmers in a temporary folder. Every run must leave its board with the image and a
// clean verdict; a time-out, Ctrl-C or SIGTERM must leave every board out of programming mode; the run log
// must carry hashes that a reader can recompute from the image files.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "common/sha256.h"
#include "tests/cli/cli_runner.h"

namespace cli {
namespace {

namespace fs = std::filesystem;
using testing::CliResult;
using testing::ReadFileText;
using testing::RunCli;
using Bytes = std::vector<std::uint8_t>;
using nlohmann::json;

Bytes FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// An Intel HEX image of `bytes` at address 0 (16 bytes a record) and the end record.
std::string IntelHex(const Bytes& bytes) {
  std::ostringstream s;
  for (std::size_t at = 0; at < bytes.size(); at += 16) {
    const std::size_t n = std::min<std::size_t>(16, bytes.size() - at);
    unsigned sum = static_cast<unsigned>(n + (at >> 8) + (at & 0xFF));
    char head[48];
    std::snprintf(head, sizeof head, ":%02zX%04zX00", n, at);
    s << head;
    for (std::size_t i = 0; i < n; ++i) {
      char byte[4];
      std::snprintf(byte, sizeof byte, "%02X", bytes[at + i]);
      s << byte;
      sum += bytes[at + i];
    }
    char check[4];
    std::snprintf(check, sizeof check, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    s << check << '\n';
  }
  s << ":00000001FF\n";
  return s.str();
}

class WorkshopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::MakeTempDir("q7-workshop-");
    ASSERT_FALSE(dir_.empty());
    bench_ = dir_ / "bench";
    ASSERT_NO_FATAL_FAILURE(NewBench(4));
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A workshop bench of `programmers`: adapters 0 and 1 are BMs, 2 and 3 the channels of an FT2232C.
  void NewBench(int programmers) {
    fs::remove_all(bench_);
    const CliResult init =
        RunCli({"bench", "init", bench_.string(), "--programmers", std::to_string(programmers)}, dir_);
    ASSERT_EQ(init.exitCode, 0) << init.err;
  }
  CliResult Cli(std::vector<std::string> args, const std::string& input = {}) const {
    args.insert(args.begin(), {"--bench", bench_.string()});
    return RunCli(args, dir_, {}, input);
  }
  // The folder of each programmer's board, in list order.
  std::vector<fs::path> Boards() const {
    const CliResult list = Cli({"list", "--json"});
    std::vector<fs::path> boards;
    for (const auto& entry : json::parse(list.out)) {
      const std::string serial = entry["serial"];
      for (const auto& folder : fs::directory_iterator(bench_)) {
        if (!fs::exists(folder.path() / "adapter.json")) continue;
        const json config = json::parse(std::ifstream(folder.path() / "adapter.json"));
        if (config["serial"] == serial) boards.push_back(folder.path());
        if (config["serial"].get<std::string>() + "A" == serial) boards.push_back(folder.path() / "A");
        if (config["serial"].get<std::string>() + "B" == serial) boards.push_back(folder.path() / "B");
      }
    }
    return boards;
  }
  // Changes the board of a single-channel adapter (positions 0 and 1).
  void SetBoard(int position, const json& board) const {
    const fs::path file = Boards().at(static_cast<std::size_t>(position)) / "adapter.json";
    json config = json::parse(std::ifstream(file));
    config["board"] = board;
    std::ofstream(file) << config.dump(2);
  }
  json Status(const fs::path& board) const {
    return json::parse(std::ifstream(board / "target-status.json"));
  }
  bool Touched(const fs::path& board) const { return fs::exists(board / "target-status.json"); }
  std::string Program() const { return (bench_ / "demo-program.bin").string(); }
  std::string Data() const { return (bench_ / "demo-data.bin").string(); }
  std::vector<json> LogLines(const fs::path& log) const {
    std::vector<json> lines;
    std::istringstream in(ReadFileText(log));
    for (std::string line; std::getline(in, line);) {
      EXPECT_TRUE(json::accept(line)) << line;
      if (json::accept(line)) lines.push_back(json::parse(line));
    }
    return lines;
  }

  // Starts the CLI, sends `signal` once `text` has appeared `times` times on its stderr, and waits.
  CliResult RunAndSignal(std::vector<std::string> args, const std::string& text, std::size_t times,
                         int signal) {
    args.insert(args.begin(), {"--bench", bench_.string()});
    const fs::path errFile = dir_ / ".signal-stderr";
    fs::remove(errFile);  // a text of an earlier run must not trigger the signal
    const pid_t pid = ::fork();
    if (pid == 0) {
      testing::KeepOnlyStderr(errFile);
      testing::ExecCli(args);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() < deadline) {
      seen = Count(ReadFileText(errFile), text) >= times;
      if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, seen ? signal : SIGKILL);
    EXPECT_TRUE(seen) << ReadFileText(errFile);
    int status = 0;
    ::waitpid(pid, &status, 0);
    CliResult r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    r.err = ReadFileText(errFile);
    return r;
  }

  fs::path dir_, bench_;
};

// Four programmers at once (two BMs and both channels of an FT2232C): every board holds the images and
// gives a clean verdict, and the summary names every adapter with its outcome. The runs through the two
// channels of one chip share its lock: neither waits for the other.
TEST_F(WorkshopTest, SeveralAdaptersAreProgrammedAtOnce) {
  const CliResult r =
      Cli({"program", "--all", "--program", Program(), "--data", Data(), "--osc", "xtal-low"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Bytes program = FileBytes(Program());
  program.insert(program.end(), {0xFF, 0x01});
  const auto boards = Boards();
  ASSERT_EQ(boards.size(), 4u);
  for (const auto& board : boards) {
    SCOPED_TRACE(board.string());
    EXPECT_EQ(FileBytes(board / "target-program.bin"), program);
    EXPECT_EQ(FileBytes(board / "target-data.bin"), FileBytes(Data()));
    EXPECT_EQ(Status(board)["run"], "completed");
    EXPECT_EQ(Status(board)["violations"], json::array());
  }
  // Not a terminal: phase lines behind the adapter.
  EXPECT_NE(r.err.find("[2 DP000003A] память данных\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')).find("Adapter"), 0u) << r.out;
  EXPECT_EQ(Count(r.out, "завершено"), 4u) << r.out;
  EXPECT_NE(r.out.find("3 DLP USB2232M 03 B  DP000003B"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("Ожидание"), std::string::npos) << r.err;
}

// On a terminal each adapter has one progress line, redrawn in place: the block of lines is rewritten
// from its top (cursor up by the number of adapters), and no plain phase line is printed.
TEST_F(WorkshopTest, OnATerminalEachAdapterHasOneProgressLineRedrawnInPlace) {
  ASSERT_NO_FATAL_FAILURE(NewBench(2));
  std::vector<std::string> args = {"--bench", bench_.string(), "program", "--all", "--program", Program()};
  const fs::path outFile = dir_ / ".tty-stdout";
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, 1);
    testing::ExecCli(args);
  }
  std::string screen;
  char buffer[4096];
  for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;) screen.append(buffer, got);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << screen;
  EXPECT_NE(screen.find("\x1b[2A"), std::string::npos);
  EXPECT_EQ(screen.find("Очистка памяти\r\n"), std::string::npos) << "a plain phase line";
  const std::string full = "[########################################] 1025/1025 память программ";
  const std::size_t lastDraw = screen.rfind("\x1b[2A");
  ASSERT_NE(lastDraw, std::string::npos);
  const std::string last = screen.substr(lastDraw);
  EXPECT_NE(last.find("[0 DP000001] " + full), std::string::npos) << last;
  EXPECT_NE(last.find("[1 DP000002] " + full), std::string::npos) << last;
  EXPECT_EQ(Count(ReadFileText(outFile), "завершено"), 2u);
}

// Choosing adapters by what stays: a match programs exactly that adapter; no match, two matches and
// --all without a programmer are usage errors before any adapter is touched.
TEST_F(WorkshopTest, AdaptersAreChosenBySerialDescriptionOrSignature) {
  struct Case {
    const char* name;
    std::vector<std::string> select;
    int exitCode;
    std::set<int> programmed;
    std::string message;  // on stderr
  };
  const std::vector<Case> cases = {
      {"serial", {"--serial", "DP000002"}, 0, {1}, ""},
      {"description", {"--description", "DLP USB2232M 03 B"}, 0, {3}, ""},
      {"the same adapter twice is one run", {"--serial", "DP000001", "--adapter", "0"}, 0, {0}, ""},
      {"serial and position", {"--serial", "DP000003A", "--adapter", "1"}, 0, {1, 2}, ""},
      {"no such serial",
       {"--serial", "DP999"},
       2,
       {},
       "Нет подключённого адаптера с серийным номером \"DP999\""},
      {"no such description",
       {"--description", "DLP USB232M"},
       2,
       {},
       "Нет подключённого адаптера с описанием \"DLP USB232M\""},
      {"no such position", {"--adapter", "9"}, 2, {}, "Адаптер 9 не подключён (подключено: "},
      {"a serial of two adapters",
       {"--serial", "TWIN"},
       2,
       {},
       "Адаптеры 0, 1 подходят к серийному номеру \"TWIN\""},
      {"nothing chosen", {}, 2, {}, "--adapter"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(NewBench(4));
    if (c.select.size() == 2 && c.select[1] == "TWIN") {
      for (const auto& board : {Boards()[0], Boards()[1]}) {
        json config = json::parse(std::ifstream(board / "adapter.json"));
        config["serial"] = "TWIN";
        std::ofstream(board / "adapter.json") << config.dump(2);
      }
    }
    const auto boards = Boards();
    std::vector<std::string> args = {"program", "--program", Program()};
    args.insert(args.end(), c.select.begin(), c.select.end());
    const CliResult r = Cli(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    for (std::size_t i = 0; i < boards.size(); ++i) {
      EXPECT_EQ(Touched(boards[i]), c.programmed.count(static_cast<int>(i)) == 1) << "adapter " << i;
      if (Touched(boards[i])) {
        EXPECT_EQ(Status(boards[i])["run"], "completed");
      }
    }
  }
}

TEST_F(WorkshopTest, AllWithoutAnyProgrammerIsAUsageError) {
  ASSERT_NO_FATAL_FAILURE(NewBench(1));
  ASSERT_EQ(Cli({"ua", "clear", "--adapter", "0", "--yes", "--no-backup"}).exitCode, 0);
  const CliResult r = Cli({"program", "--all", "--program", Program()});
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_NE(r.err.find("--all: no attached adapter carries the programmer signature"), std::string::npos)
      << r.err;
  EXPECT_FALSE(Touched(Boards().empty() ? bench_ / "01-dlp-usb232m" : Boards()[0]));
}

// A board that never acknowledges is given up after --timeout through the Cancel path, while the other
// run completes: exit 1, both boards out of programming mode with a clean verdict. After 3 s without an
// answer its run says once what to check, and the wait goes on.
TEST_F(WorkshopTest, ARunPastItsTimeOutIsCancelledWhileAnotherCompletes) {
  SetBoard(1, {{"ack", "dead"}});
  const CliResult r = Cli({"program", "--adapter", "0", "--adapter", "1", "--program", Program(), "--timeout",
                           "3.5", "--log", "runs.jsonl"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.out.find("нет ответа за 3,5 с"), std::string::npos) << r.out;
  const std::string hint = "] Плата программатора не отвечает 3 с: проверьте, что она подключена";
  const std::size_t at = r.err.find(hint);
  ASSERT_NE(at, std::string::npos) << r.err;
  EXPECT_EQ(r.err.rfind("\n[1 ", at), r.err.rfind('\n', at)) << r.err;  // the silent run's line
  EXPECT_EQ(r.err.find(hint, at + 1), std::string::npos) << r.err;      // once
  const auto boards = Boards();
  EXPECT_EQ(Status(boards[0])["run"], "completed");
  EXPECT_EQ(Status(boards[1])["run"], "abandoned");
  EXPECT_EQ(Status(boards[1])["violations"], json::array());
  const auto log = LogLines(dir_ / "runs.jsonl");
  ASSERT_EQ(log.size(), 2u);
  for (const auto& line : log) {
    EXPECT_EQ(line["outcome"], line["adapter"] == 0 ? "completed" : "timed_out") << line.dump();
  }
}

// One Ctrl-C or SIGTERM cancels every run: each board is abandoned cleanly, and the command exits by
// itself with the signal's code.
TEST_F(WorkshopTest, AStopSignalCancelsEveryRun) {
  struct Case {
    int signal;
    int exitCode;
  };
  for (const Case c : {Case{SIGINT, 130}, Case{SIGTERM, 143}}) {
    SCOPED_TRACE(c.signal);
    ASSERT_NO_FATAL_FAILURE(NewBench(2));
    SetBoard(0, {{"ack", "stuck-low"}});
    SetBoard(1, {{"ack", "stuck-low"}});
    const CliResult r =
        RunAndSignal({"program", "--all", "--program", Program()}, "Очистка памяти\n", 2, c.signal);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    for (const auto& board : Boards()) {
      EXPECT_EQ(Status(board)["run"], "abandoned");
      EXPECT_EQ(Status(board)["violations"], json::array());
    }
  }
}

// The log: one valid JSON line per run, whose hashes equal those recomputed here from the files as the
// run decodes them (Intel HEX with the rest 0xFF, the configuration word appended; the raw data image).
TEST_F(WorkshopTest, TheLogCarriesHashesThatCanBeRecomputedFromTheFiles) {
  Bytes given(100);
  for (std::size_t i = 0; i < given.size(); ++i) given[i] = static_cast<std::uint8_t>(i * 3);
  const fs::path hex = dir_ / "program \"quoted\".hex";
  std::ofstream(hex) << IntelHex(given);
  // One log line already there stays.
  std::ofstream(dir_ / "runs.jsonl") << "{\"earlier\":true}\n";
  const CliResult r = Cli({"program", "--adapter", "0", "--adapter", "2", "--program", hex.string(), "--data",
                           Data(), "--osc", "rc", "--no-startup-delay", "--log", "runs.jsonl"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Intel HEX, задано байт: 100 из 2048, заполнено 0xFF байт: 1948"), std::string::npos)
      << r.err;
  Bytes sent = given;
  sent.resize(2048, 0xFF);
  sent.insert(sent.end(), {0x00, 0x00});
  const auto log = LogLines(dir_ / "runs.jsonl");
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], json({{"earlier", true}}));
  std::set<int> adapters;
  for (std::size_t i = 1; i < log.size(); ++i) {
    const json& line = log[i];
    SCOPED_TRACE(line.dump());
    adapters.insert(line["adapter"].get<int>());
    EXPECT_EQ(line["program_sha256"], common::Sha256Hex(sent));
    EXPECT_EQ(line["data_sha256"], common::Sha256Hex(FileBytes(Data())));
    EXPECT_EQ(line["program"], fs::absolute(hex).string());
    EXPECT_EQ(line["config_word"], "0x0000");
    EXPECT_EQ(line["osc"], "rc");
    EXPECT_EQ(line["startup_delay"], false);
    EXPECT_EQ(line["outcome"], "completed");
    EXPECT_EQ(line["library_status"], nullptr);
    EXPECT_GT(line["duration_ms"].get<int>(), 0);
    EXPECT_EQ(line["time"].get<std::string>().back(), 'Z');
    EXPECT_EQ(line["serial"], line["adapter"] == 0 ? "DP000001" : "DP000003A");
  }
  EXPECT_EQ(adapters, (std::set<int>{0, 2}));
  // What the board received is what the log says was sent.
  EXPECT_EQ(common::Sha256Hex(FileBytes(Boards()[0] / "target-program.bin")), common::Sha256Hex(sent));
}

// A run whose adapter fails is logged with the first failed call, whether it failed during the run or in
// the set-up of the open; the summary names it too, and the other run completes beside it.
// An adapter that does not open is logged with the failed open as its library status and no serial number
// (null, as `list --json` has it); a log whose last line was cut off gets the next record on a line of its
// own.
TEST_F(WorkshopTest, AnOpenThatFailsIsLoggedWithItsCallAndACutLogStaysReadable) {
  ASSERT_NO_FATAL_FAILURE(NewBench(2));
  const fs::path file = Boards()[1] / "adapter.json";
  json config = json::parse(std::ifstream(file));
  config["faults"] = {{"FT_Open", 4}};
  std::ofstream(file) << config.dump(2);
  std::ofstream(dir_ / "runs.jsonl", std::ios::binary) << "{\"time\": \"2026-12-18T00:00:00.000Z\", \"rou";
  const CliResult r =
      Cli({"program", "--adapter", "0", "--adapter", "1", "--program", Program(), "--log", "runs.jsonl"});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  std::ifstream in(dir_ / "runs.jsonl");
  std::string fragment, line;
  ASSERT_TRUE(std::getline(in, fragment));
  EXPECT_EQ(fragment, "{\"time\": \"2026-12-18T00:00:00.000Z\", \"rou");
  std::vector<json> records;
  while (std::getline(in, line)) records.push_back(json::parse(line));
  ASSERT_EQ(records.size(), 2u);
  for (const auto& record : records) {
    SCOPED_TRACE(record.dump());
    if (record["adapter"] == 0) {
      EXPECT_EQ(record["outcome"], "completed");
      EXPECT_EQ(record["serial"], "DP000001");
    } else {
      EXPECT_EQ(record["outcome"], "failed");
      EXPECT_EQ(record["serial"], nullptr);
      EXPECT_EQ(record["library_status"],
                json({{"operation", "FT_Open"}, {"name", "FT_IO_ERROR"}, {"code", 4}}));
    }
  }
}

TEST_F(WorkshopTest, AFailedRunIsLoggedWithItsFirstFailedCall) {
  struct Case {
    const char* operation;
    std::string message;  // the error box of adapter 1, also its outcome in the summary and the log
    std::string prefix;   // of that box: the serial number is read once the adapter is open
  };
  const std::vector<Case> cases = {
      {"FT_GetBitMode", "Ошибка адаптера при программировании: FT_GetBitMode вернула FT_IO_ERROR (4)",
       "[1 DP000002] "},
      {"FT_SetBitMode", "Ошибка при настройке порта: FT_SetBitMode вернула FT_IO_ERROR (4)", "[1] "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    ASSERT_NO_FATAL_FAILURE(NewBench(2));
    fs::remove(dir_ / "runs.jsonl");
    const fs::path file = Boards()[1] / "adapter.json";
    json config = json::parse(std::ifstream(file));
    config["faults"] = {{c.operation, 4}};
    std::ofstream(file) << config.dump(2);
    const CliResult r = Cli({"program", "--all", "--program", Program(), "--log", "runs.jsonl"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(c.prefix + "Ошибка! " + c.message + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    const auto log = LogLines(dir_ / "runs.jsonl");
    ASSERT_EQ(log.size(), 2u);
    for (const auto& line : log) {
      SCOPED_TRACE(line.dump());
      if (line["adapter"] == 0) {
        EXPECT_EQ(line["outcome"], "completed");
        EXPECT_EQ(line["library_status"], nullptr);
      } else {
        EXPECT_EQ(line["outcome"], "failed");
        EXPECT_EQ(line["message"], c.message);
        EXPECT_EQ(line["library_status"],
                  json({{"operation", c.operation}, {"name", "FT_IO_ERROR"}, {"code", 4}}));
        EXPECT_EQ(line["program_sha256"], nullptr);  // it never got as far as the program memory
      }
    }
  }
}

TEST_F(WorkshopTest, ALogThatCannotBeOpenedStopsTheCommandBeforeAnyAdapterIsTouched) {
  const CliResult r =
      Cli({"program", "--all", "--program", Program(), "--log", (dir_ / "missing" / "runs.jsonl").string()});
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_NE(r.err.find("Cannot open the log file"), std::string::npos) << r.err;
  for (const auto& board : Boards()) EXPECT_FALSE(Touched(board)) << board;
}

// --repeat: Enter programs the same adapters again, "q" ends (blanks around it too); the counts run on and
// the log gets every run; the image files, unchanged, are not mentioned.
TEST_F(WorkshopTest, RepeatProgramsTheSameAdaptersUntilQ) {
  ASSERT_NO_FATAL_FAILURE(NewBench(2));
  const CliResult r =
      Cli({"program", "--all", "--program", Program(), "--repeat", "--log", "runs.jsonl"}, "\n  q \t\n");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Запрограммировано микросхем: 2, с ошибкой: 0\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Запрограммировано микросхем: 4, с ошибкой: 0\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("микросхем: 6"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("изменился после чтения"), std::string::npos) << r.err;
  const auto log = LogLines(dir_ / "runs.jsonl");
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0]["round"], 1);
  EXPECT_EQ(log[3]["round"], 2);
  // The end of input ends as "q" does.
  const CliResult ended = Cli({"program", "--adapter", "0", "--program", Program(), "--repeat"}, "");
  EXPECT_EQ(ended.exitCode, 0) << ended.err;
  EXPECT_EQ(Count(ended.err, "Программирование завершено"), 1u) << ended.err;
}

// The command line is not bound to the windows' four: a sixth programmer is listed, reset and programmed.
TEST_F(WorkshopTest, EveryAttachedAdapterWorksBeyondTheWindowsFour) {
  ASSERT_NO_FATAL_FAILURE(NewBench(6));
  const CliResult list = Cli({"list"});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_NE(list.out.find("\n5   "), std::string::npos) << list.out;
  const CliResult reset = Cli({"reset", "--adapter", "5"});
  EXPECT_EQ(reset.exitCode, 0) << reset.err;
  EXPECT_EQ(reset.out, "Линии адаптера 5 установлены в 1\n");
  const CliResult r = Cli({"program", "--adapter", "5", "--program", Program()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Status(Boards().at(5))["run"], "completed");
  EXPECT_EQ(Cli({"program", "--adapter", "6", "--program", Program()}).err,
            "Образ программы demo-program.bin: двоичный, прочитано байт: 2048, заполнено 0xFF байт: 0\n"
            "Адаптер 6 не подключён (подключено: 6); список адаптеров: quorin7box-cli list\n");
}

TEST_F(WorkshopTest, ATimeOutThatIsNoPositiveNumberIsAUsageError) {
  for (const char* value : {"0", "-1", "abc", "nan", "inf"}) {
    SCOPED_TRACE(value);
    const CliResult r = Cli({"program", "--all", "--program", Program(), "--timeout", value});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(
        r.err.find("--timeout: must be a positive number of seconds, not \"" + std::string(value) + "\""),
        std::string::npos)
        << r.err;
  }
  for (const auto& board : Boards()) EXPECT_FALSE(Touched(board)) << board;
}

// The image files are read once per command, however many adapters it programs: every run sends the
// bytes read before the first adapter was touched. Counted as the opens the kernel reports on each file
// (the closes are watched as well, so that two opens in a row are not merged into one event).
TEST_F(WorkshopTest, EachImageFileIsReadOnceWhateverTheNumberOfAdapters) {
  struct Case {
    const char* name;
    std::vector<std::string> choice;
  };
  const std::vector<Case> cases = {
      {"one adapter", {"--adapter", "1"}},
      {"four adapters", {"--all"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    const int program = ::inotify_add_watch(watch, Program().c_str(), IN_OPEN | IN_CLOSE);
    const int data = ::inotify_add_watch(watch, Data().c_str(), IN_OPEN | IN_CLOSE);
    ASSERT_GE(program, 0);
    ASSERT_GE(data, 0);
    std::vector<std::string> args = {"program", "--program", Program(), "--data", Data()};
    args.insert(args.end(), c.choice.begin(), c.choice.end());
    const CliResult r = Cli(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::map<int, int> opens;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
      for (char* at = buffer; at < buffer + got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if ((event->mask & IN_OPEN) != 0) ++opens[event->wd];
        at += sizeof(inotify_event) + event->len;
      }
    }
    ::close(watch);
    EXPECT_EQ(opens[program], 1);
    EXPECT_EQ(opens[data], 1);
  }
}

// Images that exist but cannot be read are refused as missing ones are (exit 2), with their own message.
TEST_F(WorkshopTest, AnUnreadableImageIsAUsageErrorWithItsOwnMessage) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::string message;
  };
  const fs::path locked = dir_ / "locked.bin";
  std::ofstream(locked) << "x";
  fs::permissions(locked, fs::perms::none);
  const bool root = ::geteuid() == 0;
  std::vector<Case> cases = {
      {"a folder as program",
       {"--program", dir_.string()},
       "Не удаётся прочитать файл: " + dir_.string() + " (это папка)"},
      {"a folder as data", {"--program", Program(), "--data", dir_.string()}, "(это папка)"},
      {"missing", {"--program", (dir_ / "none.bin").string()}, "Не найден файл: "},
  };
  if (!root) cases.push_back({"no permission", {"--program", locked.string()}, "(нет прав на чтение)"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"program", "--all"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    const CliResult r = Cli(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  for (const auto& board : Boards()) EXPECT_FALSE(Touched(board)) << board;
}

}  // namespace
}  // namespace cli
