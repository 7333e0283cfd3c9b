// `program` and `reset` of quorin7box-cli end to end, as a child process on a bench in a temporary folder:
// exit codes, files refused before the adapter is touched, Ctrl-C leaving programming mode cleanly, and a
// failing adapter reported instead of success. The outcome of a run against a Ctrl-C that came too late
// to stop it is tested in this process, with the command's own code linked into this test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "adapter/sim/bench_files.h"
#include "adapter/sim/bench_library.h"
#include "adapter/sim/board_model.h"
#include "adapter/sim/demo_bench.h"
#include "cli/commands.h"
#include "tests/cli/cli_runner.h"
#include "tests/programmer/core/temp_dir.h"

namespace programmer {
namespace {

using testing::TempDir;
using Bytes = std::vector<std::uint8_t>;

struct Result {
  bool exited = false;  // the child ended by exit(), not by a signal
  int exitCode = -1;    // its exit code, or 128 + the signal
  std::string err;
};

std::string FileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Waits for the child's end; a child still running after `seconds` is killed (the test then fails on its
// exit), so that a command that hangs does not hang the test.
int WaitChild(pid_t pid, int seconds) {
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the command did not end within " << seconds << " s";
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status;
}

// Runs the CLI with `args`. With `interruptAt`, sends SIGINT to it as soon as that text has appeared on
// its stderr (within 60 s; a child that never shows it is killed and the test fails).
Result RunCli(const std::vector<std::string>& args, const std::filesystem::path& dir,
              const std::string& interruptAt = {}) {
  const auto errFile = dir / ".stderr";
  const pid_t pid = ::fork();
  if (pid == 0) {
    cli::testing::KeepOnlyStderr(errFile);
    cli::testing::ExecCli(args);
  }
  if (!interruptAt.empty()) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool seen = false;
    while (!seen && std::chrono::steady_clock::now() < deadline) {
      seen = FileText(errFile).find(interruptAt) != std::string::npos;
      siginfo_t ended{};
      if (!seen && ::waitid(P_PID, pid, &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == pid)
        break;  // ended without showing it
      if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, seen ? SIGINT : SIGKILL);
    EXPECT_TRUE(seen) << "\"" << interruptAt << "\" never appeared on stderr";
  }
  const int status = WaitChild(pid, 60);
  Result r;
  r.exited = WIFEXITED(status);
  r.exitCode = r.exited ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.err = FileText(errFile);
  return r;
}

Bytes FileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class CliProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { NewBench(); }
  // A fresh demo bench in the same folder, as a new run of a table needs.
  void NewBench() {
    std::string error;
    ASSERT_TRUE(adapter::sim::CreateDemoBench(bench.path(), {.trace = true, .force = true}, error)) << error;
  }
  std::vector<std::string> Args(std::vector<std::string> rest) const {
    rest.insert(rest.begin(), {"--bench", bench.path().string()});
    return rest;
  }
  // Changes one entry of the demo adapter's adapter.json (a board, a fault, a disappearance).
  void SetAdapter(const std::string& key, const nlohmann::json& value) const {
    const auto file = target / adapter::sim::kAdapterFile;
    nlohmann::json config = nlohmann::json::parse(std::ifstream(file));
    config[key] = value;
    std::ofstream(file) << config.dump(2);
  }
  std::string Program() const { return (bench.path() / adapter::sim::kDemoProgramFile).string(); }
  std::string Data() const { return (bench.path() / adapter::sim::kDemoDataFile).string(); }
  nlohmann::json Status() const {
    std::ifstream in(target / adapter::sim::kTargetStatusFile);
    return nlohmann::json::parse(in);
  }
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
  for (const auto& c : cases) {
    auto args = Args({"program", "--adapter", "0", "--program", Program(), "--data", Data()});
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Result r = RunCli(args, bench.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Not a terminal: plain phase lines.
    EXPECT_NE(r.err.find("Очистка памяти\nпамять программ\nпамять данных\n"), std::string::npos) << r.err;
    Bytes expected = FileBytes(Program());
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
  // Address 0x0000 given 0x01 by line 1 and 0x02 by line 3.
  std::ofstream(bench.path() / "twice.hex") << ":0100000001FE\n:0100010002FC\n:0100000002FD\n:00000001FF\n";
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--program", (bench.path() / "missing.bin").string()}, 2, "Не найден файл"},
      {{"--program", Program(), "--data", (bench.path() / "missing.bin").string()}, 2, "Не найден файл"},
      {{"--program", (bench.path() / "bad.hex").string()}, 1, "строка 2"},
      {{"--program", (bench.path() / "twice.hex").string()},
       1,
       "Ошибка! Ошибка в файле Intel HEX «twice.hex», строка 3: байт по адресу 0x0000 уже задан в строке 1 "
       "другим значением (там 0x01, здесь 0x02)\n"},
      {{"--program", bench.path().string()},
       2,
       "Не удаётся прочитать файл: " + bench.path().string() + " (это папка)"},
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
  EXPECT_EQ(absent.exitCode, 2);  // not attached: a usage error, as for every command
}

TEST_F(CliProgramTest, ResetSetsTheLinesHigh) {
  const Result r = RunCli(Args({"reset", "--adapter", "0"}), bench.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(RunCli(Args({"reset", "--adapter", "7"}), bench.path()).exitCode, 2);  // not attached
  EXPECT_EQ(Trace(), (Bytes{0xFF, 0xFF}));  // the reset, then the release
  EXPECT_EQ(RunCli(Args({"reset", "--adapter", "1"}), bench.path()).exitCode, 1);
}

// Ctrl-C once the run has started (its first phase text is on stderr), on a board that never gets ready:
// the run waits in the entry until the Ctrl-C, which is "Отмена"; programming mode is left cleanly and the
// command exits by itself with 130.
TEST_F(CliProgramTest, CtrlCIsCancelAndLeavesProgrammingModeCleanly) {
  SetAdapter("board", {{"ack", "stuck-low"}});
  const Result r =
      RunCli(Args({"program", "--adapter", "0", "--program", Program()}), bench.path(), "Очистка памяти\n");
  EXPECT_TRUE(r.exited) << "ended by signal " << r.exitCode - 128;
  EXPECT_EQ(r.exitCode, 130) << r.err;
  EXPECT_NE(r.err.find("Программирование отменено\n"), std::string::npos) << r.err;
  EXPECT_EQ(Trace(), (Bytes{0xFD, 0xFC, 0xFD, 0xFF, 0xFF}));
  EXPECT_EQ(Status()["run"], "abandoned");
  EXPECT_EQ(Status()["violations"], nlohmann::json::array());
}

// Failing library calls during a run: the run ends by itself once every call has failed for a second, and
// the command reports the first failed call, with the bench's detail under it, instead of success.
TEST_F(CliProgramTest, AFailingAdapterIsReportedWithItsStatusAndExitCode1) {
  struct Case {
    const char* name;
    const char* key;
    nlohmann::json value;
    std::vector<std::string> expected;  // on stderr
  };
  const std::vector<Case> cases = {
      {"every pin read fails",
       "faults",
       {{"FT_GetBitMode", 4}},
       {"Ошибка! Ошибка адаптера при программировании: FT_GetBitMode вернула FT_IO_ERROR (4)\n"
        "  Ошибка задана в файле стенда ",
        "\"FT_GetBitMode\": 4."}},
      // Unplugged in the middle of the program memory: the first failed call is a write or a read.
      {"the adapter disappears",
       "disappearAfter",
       3000,
       {"Ошибка! Ошибка адаптера при программировании: FT_", " вернула FT_IO_ERROR (4)\n  Адаптер ",
        "(\"disappearAfter\": 3000 в "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(NewBench());
    SetAdapter(c.key, c.value);
    const Result r = RunCli(Args({"program", "--adapter", "0", "--program", Program()}), bench.path());
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    for (const auto& text : c.expected)
      EXPECT_NE(r.err.find(text), std::string::npos) << text << "\n" << r.err;
    EXPECT_EQ(r.err.find("Программирование завершено"), std::string::npos) << r.err;
    EXPECT_NE(Status()["run"], "completed");
  }
}

// A set-up call of the open that fails (a bench fault, or an AM, which has no bit-bang): `program` and
// `reset` name the call and its status with the bench's detail and exit with 1 at once; no byte reaches
// the pins in bit-bang mode.
TEST_F(CliProgramTest, AFailedSetUpOfTheOpenIsReportedWithItsStatusAndExitCode1) {
  struct Case {
    const char* key;
    nlohmann::json value;
    std::string failure;  // "<call> вернула <status>"
    std::string detail;
  };
  const std::string faultDetail = "  Ошибка задана в файле стенда ";
  const std::vector<Case> cases = {
      {"faults", {{"FT_SetBitMode", 4}}, "FT_SetBitMode вернула FT_IO_ERROR (4)", faultDetail},
      {"faults", {{"FT_Write", 4}}, "FT_Write вернула FT_IO_ERROR (4)", faultDetail},
      {"faults", {{"FT_Write", 18}}, "FT_Write вернула FT_OTHER_ERROR (18)", faultDetail},
      {"faults", {{"FT_Write", 99}}, "FT_Write вернула статус 99", faultDetail},
      {"faults", {{"FT_Write", 4294967295u}}, "FT_Write вернула статус 4294967295", faultDetail},
      {"type", "AM", "FT_SetBitMode вернула FT_NOT_SUPPORTED (17)", "  "},
  };
  for (const auto& c : cases) {
    for (const bool reset : {false, true}) {
      SCOPED_TRACE(c.value.dump() + (reset ? ", reset" : ", program"));
      ASSERT_NO_FATAL_FAILURE(NewBench());
      SetAdapter(c.key, c.value);
      const Result r = RunCli(reset ? Args({"reset", "--adapter", "0"})
                                    : Args({"program", "--adapter", "0", "--program", Program()}),
                              bench.path());
      EXPECT_TRUE(r.exited);
      EXPECT_EQ(r.exitCode, 1) << r.err;
      EXPECT_NE(r.err.find("Ошибка! Ошибка при настройке порта: " + c.failure + "\n" + c.detail),
                std::string::npos)
          << r.err;
      EXPECT_EQ(r.err.find("Очистка памяти"), std::string::npos) << r.err;
      EXPECT_EQ(Trace(), Bytes{});
    }
  }
}

// --- `program` in this process ---------------------------------------------------------------------
// The command's code (cli/program_commands.cpp) is built into this test, so that Ctrl-C can be raised at
// an exact point of a run. Its backend is the test's bench (TestBench, the factory the context is made
// with), with the pins the test attaches.

adapter::sim::BenchLibrary::PinDeviceFactory gPins;
// The FT_Write calls that fail, by their number on their handle since it was opened (1-based).
std::set<std::size_t> gFailingWrites;

// The bench as the in-process runs use it, with the FT_Write calls of gFailingWrites failing: such a call
// returns FT_IO_ERROR and does nothing, as a bench fault does to every call.
class FailingWrites : public adapter::AdapterLibrary {
 public:
  FailingWrites(std::unique_ptr<adapter::AdapterLibrary> bench, std::set<std::size_t> failing)
      : bench_(std::move(bench)), failing_(std::move(failing)) {}

  FT_STATUS FT_Write(FT_HANDLE h, void* buffer, DWORD n, DWORD* written) override {
    std::size_t number = 0;
    {
      std::lock_guard<std::mutex> g(mutex_);
      number = ++writes_[h];
    }
    if (failing_.count(number) == 0) return bench_->FT_Write(h, buffer, n, written);
    if (written != nullptr) *written = 0;
    return FT_IO_ERROR;
  }
  FT_STATUS FT_Open(int index, FT_HANDLE* h) override {
    const FT_STATUS status = bench_->FT_Open(index, h);
    std::lock_guard<std::mutex> g(mutex_);
    if (status == FT_OK) writes_[*h] = 0;
    return status;
  }
  FT_STATUS FT_ListDevices(void* a, void* b, DWORD flags) override {
    return bench_->FT_ListDevices(a, b, flags);
  }
  FT_STATUS FT_Close(FT_HANDLE h) override { return bench_->FT_Close(h); }
  FT_STATUS FT_SetBitMode(FT_HANDLE h, UCHAR mask, UCHAR mode) override {
    return bench_->FT_SetBitMode(h, mask, mode);
  }
  FT_STATUS FT_GetBitMode(FT_HANDLE h, UCHAR* pins) override { return bench_->FT_GetBitMode(h, pins); }
  FT_STATUS FT_Purge(FT_HANDLE h, ULONG mask) override { return bench_->FT_Purge(h, mask); }
  FT_STATUS FT_SetTimeouts(FT_HANDLE h, ULONG r, ULONG w) override { return bench_->FT_SetTimeouts(h, r, w); }
  FT_STATUS FT_SetLatencyTimer(FT_HANDLE h, UCHAR t) override { return bench_->FT_SetLatencyTimer(h, t); }
  FT_STATUS FT_SetUSBParameters(FT_HANDLE h, ULONG in, ULONG out) override {
    return bench_->FT_SetUSBParameters(h, in, out);
  }
  FT_STATUS FT_SetBaudRate(FT_HANDLE h, ULONG rate) override { return bench_->FT_SetBaudRate(h, rate); }
  FT_STATUS FT_EE_UARead(FT_HANDLE h, UCHAR* data, DWORD n, DWORD* read) override {
    return bench_->FT_EE_UARead(h, data, n, read);
  }
  FT_STATUS FT_EE_UASize(FT_HANDLE h, DWORD* size) override { return bench_->FT_EE_UASize(h, size); }
  FT_STATUS FT_EE_UAWrite(FT_HANDLE h, UCHAR* data, DWORD n) override {
    return bench_->FT_EE_UAWrite(h, data, n);
  }
  FT_STATUS FT_EE_Read(FT_HANDLE h, FT_PROGRAM_DATA* data) override { return bench_->FT_EE_Read(h, data); }
  FT_STATUS FT_EE_Program(FT_HANDLE h, FT_PROGRAM_DATA* data) override {
    return bench_->FT_EE_Program(h, data);
  }
  FT_STATUS FT_EraseEE(FT_HANDLE h) override { return bench_->FT_EraseEE(h); }
  FT_STATUS FT_ReadEE(FT_HANDLE h, DWORD offset, WORD* value) override {
    return bench_->FT_ReadEE(h, offset, value);
  }
  FT_STATUS FT_WriteEE(FT_HANDLE h, DWORD offset, WORD value) override {
    return bench_->FT_WriteEE(h, offset, value);
  }
  FT_STATUS FT_GetDeviceInfo(FT_HANDLE h, FT_DEVICE* type, DWORD* id, char* serial, char* description,
                             void* dummy) override {
    return bench_->FT_GetDeviceInfo(h, type, id, serial, description, dummy);
  }
  std::optional<DWORD> LibraryVersion() override { return bench_->LibraryVersion(); }
  std::string PhysicalAdapterKey(FT_HANDLE h) override { return bench_->PhysicalAdapterKey(h); }
  std::string LastErrorText() const override { return bench_->LastErrorText(); }

 private:
  const std::unique_ptr<adapter::AdapterLibrary> bench_;
  const std::set<std::size_t> failing_;
  std::mutex mutex_;
  std::map<FT_HANDLE, std::size_t> writes_;
};

// The demo board, which raises SIGINT (the console's Ctrl-C) when the run's byte number `at` (counted
// from the first byte of the run) reaches its pins.
class InterruptingBoard : public adapter::sim::PinDevice {
 public:
  InterruptingBoard(std::unique_ptr<adapter::sim::PinDevice> board, std::size_t at)
      : board_(std::move(board)), at_(at) {}
  void PinsWritten(std::uint8_t levels, std::uint8_t mask, adapter::sim::Clock::time_point now) override {
    board_->PinsWritten(levels, mask, now);
    if (++written_ == at_) std::raise(SIGINT);
  }
  std::uint8_t PinsRead(adapter::sim::Clock::time_point now) override { return board_->PinsRead(now); }
  void Detached() override { board_->Detached(); }

 private:
  const std::unique_ptr<adapter::sim::PinDevice> board_;
  const std::size_t at_;
  std::size_t written_ = 0;
};

// The backend of the in-process runs: the bench the options name, with the pins the test attaches and
// the FT_Write calls of gFailingWrites failing.
std::unique_ptr<adapter::AdapterLibrary> TestBench(const adapter::BackendOptions& options,
                                                   std::string& error) {
  auto bench = adapter::sim::OpenBench(options.benchDir, error);
  if (!bench) return nullptr;
  if (gPins) bench->SetPinDeviceFactory(gPins);
  if (!gFailingWrites.empty()) return std::make_unique<FailingWrites>(std::move(bench), gFailingWrites);
  return bench;
}

// Runs `quorin7box-cli --bench <bench> <args>` in this process, its stderr into a file.
Result RunInProcess(const std::filesystem::path& bench, std::vector<std::string> args) {
  CLI::App app;
  app.require_subcommand(1);
  cli::Context context(TestBench);
  context.backend.kind = adapter::BackendKind::Bench;
  context.backend.benchDir = bench;
  cli::AddProgramCommands(app, context);
  args.insert(args.begin(), "quorin7box-cli");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());

  const auto errFile = bench / ".stderr-in-process";
  std::cerr.flush();
  const int saved = ::dup(2);
  const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(err, 2);
  ::close(err);
  Result r;
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
    r.exited = true;
    r.exitCode = context.exitCode;
  } catch (const CLI::ParseError& e) {
    std::cerr << e.what() << '\n';
  }
  std::cerr.flush();
  ::dup2(saved, 2);
  ::close(saved);
  r.err = FileText(errFile);
  return r;
}

// Ctrl-C while the bits of the last word frame are clocked: without a data image no wait of the run comes
// after it, so the run completes, and the command says so and exits with 0.
TEST_F(CliProgramTest, ACtrlCTooLateToStopTheRunLeavesItCompleted) {
  gPins = [](const adapter::sim::ChannelIdentity& id) {
    return std::make_unique<InterruptingBoard>(
        std::make_unique<adapter::sim::ProgrammerBoard>(adapter::sim::BoardAck{}, id.channelDir),
        6 + 36 * 1024 + 10);
  };
  const Result r = RunInProcess(bench.path(), {"program", "--adapter", "0", "--program", Program()});
  gPins = nullptr;
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("Программирование завершено\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("отменено"), std::string::npos) << r.err;
  EXPECT_EQ(Status()["run"], "completed");
  EXPECT_EQ(Status()["violations"], nlohmann::json::array());
  Bytes expected = FileBytes(Program());
  expected.insert(expected.end(), {0x3F, 0x00});
  EXPECT_EQ(FileBytes(target / adapter::sim::kTargetProgramFile), expected);
}

// A run that remembered a failed write (the run's first byte; the next write succeeds, so the run goes
// on) and is then cancelled by Ctrl-C or given up at --timeout on a board that never acknowledges: the
// failure is still named, as an error line and in the run log, beside the outcome and its exit code.
TEST_F(CliProgramTest, ACancelledOrTimedOutRunStillNamesItsFailedCall) {
  const std::string failure = "Ошибка адаптера при программировании: FT_Write вернула FT_IO_ERROR (4)";
  struct Case {
    const char* name;
    std::vector<std::string> options;
    bool interrupt;  // Ctrl-C at the erase's first byte
    int exitCode;
    std::string outcome;  // the command's last line
    std::string message;  // in the log
  };
  const std::vector<Case> cases = {
      {"Ctrl-C", {}, true, 130, "Программирование отменено\n", "отменено; " + failure},
      {"time-out",
       {"--timeout", "0.5"},
       false,
       1,
       "Программирование отменено: нет ответа за 0,5 с\n",
       "нет ответа за 0,5 с; " + failure},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(NewBench());
    const bool interrupt = c.interrupt;
    gPins = [interrupt](const adapter::sim::ChannelIdentity& id) -> std::unique_ptr<adapter::sim::PinDevice> {
      auto dead = std::make_unique<adapter::sim::ProgrammerBoard>(
          adapter::sim::BoardAck{adapter::sim::BoardAck::Mode::Dead, {}}, id.channelDir);
      if (!interrupt) return dead;
      // The failed 0xFD never reaches the pins: 0xFC is byte 1, the erase's 0x0C byte 2.
      return std::make_unique<InterruptingBoard>(std::move(dead), 2);
    };
    gFailingWrites = {2};  // the open's 0xFF is write 1
    const auto log = bench.path() / "runs.jsonl";
    std::vector<std::string> args = {"program", "--adapter", "0",         "--program",
                                     Program(), "--log",     log.string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Result r = RunInProcess(bench.path(), args);
    gPins = nullptr;
    gFailingWrites.clear();
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find("Ошибка! " + failure + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.outcome), std::string::npos) << r.err;
    const auto record = nlohmann::json::parse(FileText(log));
    EXPECT_EQ(record["message"], c.message);
    EXPECT_EQ(record["library_status"],
              nlohmann::json({{"operation", "FT_Write"}, {"name", "FT_IO_ERROR"}, {"code", 4}}));
    std::filesystem::remove(log);
  }
}

// "Сброс" whose own write fails (the open's set-up went through): the failure is named and the command
// exits with 1 instead of saying the lines are high.
TEST_F(CliProgramTest, AResetWhoseWriteFailsIsReportedWithExitCode1) {
  gFailingWrites = {2};  // the open's 0xFF is write 1
  const Result r = RunInProcess(bench.path(), {"reset", "--adapter", "0"});
  gFailingWrites.clear();
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("Ошибка! Ошибка при сбросе линий: FT_Write вернула FT_IO_ERROR (4)\n"),
            std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace programmer
