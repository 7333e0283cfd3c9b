// `program` and `reset` of quorin7box-cli end to end, as a child process on a bench in a temporary folder:
// exit codes, files refused before the adapter is touched, and Ctrl-C leaving programming mode cleanly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "adapter/sim/board_model.h"
#include "adapter/sim/demo_bench.h"
#include "tests/programmer/core/temp_dir.h"

namespace programmer {
namespace {

using testing::TempDir;
using Bytes = std::vector<std::uint8_t>;

// Outcome of one child run. Standard output goes to /dev/null, so a test can check only the exit
// code and what was written to standard error.
struct Result {
  int exitCode = -1;
  std::string err;
};

// Runs the CLI with `args`; with `interruptAfter` sends SIGINT to it after that time.
Result RunCli(const std::vector<std::string>& args, const std::filesystem::path& dir,
              std::optional<std::chrono::milliseconds> interruptAfter = std::nullopt) {
  const auto errFile = dir / ".stderr";
  const pid_t pid = ::fork();
  if (pid == 0) {
    // O_TRUNC empties the file on each run, so several runs in one test don't see each other's
    // messages.
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(err, 2);
    // execv wants writable `char*` arguments, so the strings are copied. `copy` and `program` must
    // stay unchanged once `argv` holds pointers into them. If execv fails, the child leaves with
    // 127, which the tests see as an ordinary wrong exit code.
    std::vector<std::string> copy = args;
    std::string program = Q7_CLI_PATH;
    std::vector<char*> argv = {program.data()};
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  // The delay counts from the fork, so it includes the time the child needs to start.
  if (interruptAfter) {
    std::this_thread::sleep_for(*interruptAfter);
    ::kill(pid, SIGINT);
  }
  // Waiting comes before reading the file: only after the child has ended is its error output
  // complete.
  int status = 0;
  ::waitpid(pid, &status, 0);
  Result r;
  // Death by a signal is mapped as a shell does it: SIGINT (2) gives 128 + 2 = 130. A child that
  // exits with 130 by itself looks the same here, so the Ctrl-C test also checks the trace and the
  // status.
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::ifstream in(errFile);
  std::stringstream s;
  s << in.rdbuf();
  r.err = s.str();
  return r;
}

Bytes FileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class CliProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(adapter::sim::CreateDemoBench(bench.path(), {.trace = true}, error)) << error;
  }
  // Puts `--bench <folder>` in front of the command word, so {"reset"} becomes {"--bench",
  // "<folder>", "reset"}.
  std::vector<std::string> Args(std::vector<std::string> rest) const {
    rest.insert(rest.begin(), {"--bench", bench.path().string()});
    return rest;
  }
  std::string Program() const { return (bench.path() / adapter::sim::kDemoProgramFile).string(); }
  std::string Data() const { return (bench.path() / adapter::sim::kDemoDataFile).string(); }
  nlohmann::json Status() const {
    std::ifstream in(target / adapter::sim::kTargetStatusFile);
    return nlohmann::json::parse(in);
  }
  // The bytes written to the adapter, in order. Each trace line is read as time, kind and hex
  // value: "120 W FD" gives 0xFD, while lines of another kind or with too few fields are skipped.
  // Without a trace file the result is empty.
  Bytes Trace() const {
    Bytes bytes;
    std::ifstream in(target / "trace.txt");
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string micros, kind, value;
      if (f >> micros >> kind >> value && kind == "W") bytes.push_back(std::stoul(value, nullptr, 16));
    }
    return bytes;
  }

  // `bench` must stay declared before `target`, whose initializer uses its path: members are
  // initialized in the order of declaration.
  TempDir bench;
  std::filesystem::path target = bench.path() / "01-dlp-usb232m";
};

TEST_F(CliProgramTest, ProgramsTheTargetWithTheChosenOptions) {
  struct Case {
    std::vector<std::string> options;
    std::uint16_t configWord;
  };
  const std::vector<Case> cases = {
      {{}, 0x003F},
      {{"--osc", "rc", "--no-startup-delay"}, 0x0000},
      {{"--osc", "xtal-low"}, 0x01FF},
  };
  // All cases share one bench, so each later run has to replace the configuration word the
  // previous one left.
  for (const auto& c : cases) {
    auto args = Args({"program", "--adapter", "0", "--program", Program(), "--data", Data()});
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Result r = RunCli(args, bench.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Not a terminal: plain phase lines.
    EXPECT_NE(r.err.find("Очистка памяти\nпамять программ\nпамять данных\n"), std::string::npos) << r.err;
    Bytes expected = FileBytes(Program());
    // The configuration word follows the program, low byte first: 0x01FF is appended as FF 01.
    expected.push_back(c.configWord & 0xFF);
    expected.push_back(c.configWord >> 8);
    EXPECT_EQ(FileBytes(target / adapter::sim::kTargetProgramFile), expected);
    EXPECT_EQ(FileBytes(target / adapter::sim::kTargetDataFile), FileBytes(Data()));
    EXPECT_EQ(Status()["run"], "completed");
    EXPECT_EQ(Status()["violations"], nlohmann::json::array());
  }
}

TEST_F(CliProgramTest, BadFilesAreRefusedBeforeTheAdapterIsTouched) {
  std::ofstream(bench.path() / "bad.hex") << ":0100000001FE\n:0100010002FF\n:00000001FF\n";
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  };
  // A path that can't be read as a file, a folder included, gives 2; a file with bad content gives
  // 1. The second case pairs a good program file with a missing data file, so both must be checked
  // before the adapter is opened.
  const std::vector<Case> cases = {
      {{"--program", (bench.path() / "missing.bin").string()}, 2, "Не найден файл"},
      {{"--program", Program(), "--data", (bench.path() / "missing.bin").string()}, 2, "Не найден файл"},
      {{"--program", (bench.path() / "bad.hex").string()}, 1, "строка 2"},
      {{"--program", bench.path().string()}, 2, "Не найден файл"},
  };
  for (const auto& c : cases) {
    auto args = Args({"program", "--adapter", "0"});
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = RunCli(args, bench.path());
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(target / "trace.txt"));  // never opened
  }
}

TEST_F(CliProgramTest, UsageAndRefusedAdapters) {
  // Usage errors, here a missing `--adapter` and an unknown `--osc` value, give 2; an adapter that
  // is refused or absent gives 1.
  EXPECT_EQ(RunCli(Args({"program", "--program", Program()}), bench.path()).exitCode, 2);
  EXPECT_EQ(RunCli(Args({"program", "--adapter", "0", "--program", Program(), "--osc", "x"}), bench.path())
                .exitCode,
            2);
  const Result notProgrammer =
      RunCli(Args({"program", "--adapter", "1", "--program", Program()}), bench.path());
  EXPECT_EQ(notProgrammer.exitCode, 1);
  EXPECT_NE(notProgrammer.err.find("Ошибка! Устройство не является программатором Quorin7Box"),
            std::string::npos);
  const Result absent = RunCli(Args({"program", "--adapter", "3", "--program", Program()}), bench.path());
  EXPECT_EQ(absent.exitCode, 1);
}

TEST_F(CliProgramTest, ResetSetsTheLinesHigh) {
  const Result r = RunCli(Args({"reset", "--adapter", "0"}), bench.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Trace(), (Bytes{0xFF, 0xFF}));  // the reset, then the release
  EXPECT_EQ(RunCli(Args({"reset", "--adapter", "1"}), bench.path()).exitCode, 1);
}

TEST_F(CliProgramTest, CtrlCIsCancelAndLeavesProgrammingModeCleanly) {
  const Result r = RunCli(Args({"program", "--adapter", "0", "--program", Program()}), bench.path(),
                          std::chrono::milliseconds(600));  // inside the 1000 ms entry pause
  EXPECT_EQ(r.exitCode, 130) << r.err;
  // FD FC enters programming mode, FD FF leaves it, and the last FF is the release also seen after
  // `reset`. No 0C follows the entry, so the erase had not begun when the signal came.
  EXPECT_EQ(Trace(), (Bytes{0xFD, 0xFC, 0xFD, 0xFF, 0xFF}));
  EXPECT_EQ(Status()["run"], "abandoned");
  EXPECT_EQ(Status()["violations"], nlohmann::json::array());
}

}  // namespace
}  // namespace programmer
