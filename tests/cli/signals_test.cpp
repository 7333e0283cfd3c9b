// Stop signals and interrupted EEPROM changes of quorin7box-cli, end to end as child processes on a demo
// bench: SIGTERM and SIGHUP cancel `program` as Ctrl-C does and give their own exit codes; a signal during
// an EEPROM change waits until the descriptor and the User Area are both written; a SIGKILL between the two
// leaves a record that the next command on that adapter reports with the command that restores it; and two
// processes changing the EEPROM of one FT2232C through its two channels both keep their change.
//
// A child that is to be stopped between the two writes runs the command line in-process, with the seam the
// command line offers there (Context::beforeUserAreaWriteBack) set to say so on stderr and wait for a
// signal: every signal below is sent on an event seen on stderr, never after a sleep, and every wait is
// bounded.
#include "cli/signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "adapter/backend.h"
#include "adapter/sim/bench_files.h"
#include "adapter/sim/board_model.h"
#include "adapter/sim/demo_bench.h"
#include "cli/command_line.h"
#include "cli/console.h"
#include "tests/cli/cli_runner.h"
#include "tests/scoped_env.h"

namespace cli::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kHolding = "[test] descriptor written, holding before the User Area write-back";

// The command line run in this (forked) process, stopping between the descriptor write and the User Area
// write-back until a stop signal has come (or 30 s have passed).
int RunHoldingBeforeWriteBack(std::vector<std::string> args) {
  cli::Context context(adapter::CreateBackend);
  context.beforeUserAreaWriteBack = [](cli::Console& console) {
    console.err << kHolding << std::endl;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (cli::StopSignalGuard::Pending() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  std::string program = "quorin7box-cli";
  std::vector<char*> argv = {program.data()};
  for (std::string& arg : args) argv.push_back(arg.data());
  const int code = cli::RunCommandLine(static_cast<int>(argv.size()), argv.data(), context, "test");
  std::cout.flush();
  std::cerr.flush();
  return code;
}

std::string FileText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// quorin7box-cli as a child process: stdout and stderr into files of their own.
class Child {
 public:
  // With `hold`, the command runs in the forked process and holds before the User Area write-back.
  Child(const std::vector<std::string>& args, const fs::path& dir, const std::string& name,
        const std::map<std::string, std::string>& env, bool hold = false)
      : out_(dir / (".out-" + name)), err_(dir / (".err-" + name)) {
    // Emptied here, not in the child: a text left by an earlier child must not pass for this one's.
    std::ofstream(out_, std::ios::trunc);
    std::ofstream(err_, std::ios::trunc);
    pid_ = ::fork();
    if (pid_ == 0) {
      const int in = ::open("/dev/null", O_RDONLY);
      const int out = ::open(out_.c_str(), O_WRONLY | O_APPEND);
      const int err = ::open(err_.c_str(), O_WRONLY | O_APPEND);
      if (in < 0 || out < 0 || err < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      for (const auto& [key, value] : env) ::setenv(key.c_str(), value.c_str(), 1);
      if (hold) ::_exit(RunHoldingBeforeWriteBack(args));
      ExecCli(args);
    }
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Whether `text` appears on stderr within `seconds`; false as soon as the child has ended without it.
  bool WaitFor(const std::string& text, int seconds = 30) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Err().find(text) != std::string::npos) return true;
      siginfo_t ended{};
      if (::waitid(P_PID, pid_, &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == pid_)
        return Err().find(text) != std::string::npos;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  void Signal(int signal) { ::kill(pid_, signal); }
  // The exit code, or 128 + the signal that ended it; a child still running after `seconds` is killed and
  // the test fails.
  int Wait(int seconds = 60) {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the command did not end within " << seconds << " s\n" << Err();
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reaped_ = true;
    exited_ = WIFEXITED(status);
    return exited_ ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  bool Exited() const { return exited_; }
  std::string Out() const { return FileText(out_); }
  std::string Err() const { return FileText(err_); }

 private:
  fs::path out_, err_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  bool exited_ = false;
};

struct Ran {
  int exitCode;
  std::string out, err;
};

class CliSignals : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::MakeTempDir("q7-cli-signals-");
    ASSERT_FALSE(dir_.empty());
    bench_ = dir_ / "bench";
    fs::create_directories(dir_ / "run");
    fs::permissions(dir_ / "run", fs::perms::owner_all);
    ASSERT_NO_FATAL_FAILURE(NewBench());
  }
  void TearDown() override { fs::remove_all(dir_); }

  void NewBench() {
    std::string error;
    ASSERT_TRUE(adapter::sim::CreateDemoBench(bench_, {.trace = true, .force = true}, error)) << error;
    fs::remove_all(dir_ / "state");
  }
  // The backups, the records of pending write-backs and the adapter locks go into the test's folder.
  std::map<std::string, std::string> Env() const {
    return {{"XDG_STATE_HOME", (dir_ / "state").string()}, {"XDG_RUNTIME_DIR", (dir_ / "run").string()}};
  }
  std::vector<std::string> Args(std::vector<std::string> rest) const {
    rest.insert(rest.begin(), {"--bench", bench_.string()});
    return rest;
  }
  std::unique_ptr<Child> Start(const std::vector<std::string>& args, const std::string& name,
                               bool hold = false) const {
    return std::make_unique<Child>(Args(args), dir_, name, Env(), hold);
  }
  Ran Run(const std::vector<std::string>& args, const std::vector<std::string>& prefix = {}) const {
    std::vector<std::string> all = prefix.empty() ? Args(args) : prefix;
    if (!prefix.empty()) all.insert(all.end(), args.begin(), args.end());
    Child child(all, dir_, "run", Env());
    const int code = child.Wait();
    return {code, child.Out(), child.Err()};
  }
  std::string UserArea(int adapter) const {
    return Run({"ua", "read", "--adapter", std::to_string(adapter)}).out;
  }
  json Read(int adapter) const {
    const Ran r = Run({"eeprom", "read", "--adapter", std::to_string(adapter), "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.exitCode == 0 ? json::parse(r.out) : json();
  }
  void SetAdapter(const std::string& key, const json& value) const {
    const fs::path file = programmer_ / adapter::sim::kAdapterFile;
    json config = json::parse(std::ifstream(file));
    config[key] = value;
    std::ofstream(file) << config.dump(2);
  }
  // The bytes written to the pins of the programmer's adapter, in order.
  std::vector<int> PinWrites() const {
    std::vector<int> bytes;
    std::istringstream in(FileText(programmer_ / "trace.txt"));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string time, kind, value;
      if (f >> time >> kind >> value && kind == "W") bytes.push_back(std::stoi(value, nullptr, 16));
    }
    return bytes;
  }
  // Sets the board on one channel of the demo FT2232C.
  void SetChannelBoard(const std::string& channel, const json& board) const {
    const fs::path file = bench_ / "02-dlp-usb2232m" / adapter::sim::kAdapterFile;
    json config = json::parse(std::ifstream(file));
    config["channels"][channel]["board"] = board;
    std::ofstream(file) << config.dump(2);
  }
  // Whether some process holds one of the adapter locks of the test's runtime folder shared, as a
  // programming run does: /proc/locks lists every flock(2) lock with the inode of its file.
  bool RunLockHeld() const {
    std::set<unsigned long long> inodes;
    std::error_code ec;
    for (const auto& file : fs::directory_iterator(dir_ / "run" / "quorin7box", ec)) {
      struct stat st {};
      if (::stat(file.path().c_str(), &st) == 0) inodes.insert(st.st_ino);
    }
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
      std::istringstream fields(line);
      std::string id, kind, advisory, mode, pid, place;
      if (!(fields >> id >> kind >> advisory >> mode >> pid >> place)) continue;
      if (kind != "FLOCK" || mode != "READ") continue;
      if (inodes.count(std::stoull(place.substr(place.rfind(':') + 1))) != 0) return true;
    }
    return false;
  }
  bool WaitForRunLock() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (RunLockHeld()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  json TargetStatus() const {
    return json::parse(std::ifstream(programmer_ / adapter::sim::kTargetStatusFile));
  }

  fs::path dir_, bench_;
  fs::path programmer_ = fs::path();  // set in the tests that need it
};

struct StopCase {
  int signal;
  int exitCode;
};
const StopCase kStopCases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};

// `program` on a board that never gets ready waits in the entry to programming mode: each stop signal is
// "Отмена" there, programming mode is left as after Cancel (0xFD, 0xFF, bit-bang off, close) and the
// command exits by itself with the signal's code.
TEST_F(CliSignals, StopSignalsCancelProgrammingAndLeaveProgrammingModeCleanly) {
  for (const StopCase& c : kStopCases) {
    SCOPED_TRACE(strsignal(c.signal));
    ASSERT_NO_FATAL_FAILURE(NewBench());
    programmer_ = bench_ / "01-dlp-usb232m";
    SetAdapter("board", {{"ack", "stuck-low"}});
    const std::string program = (bench_ / adapter::sim::kDemoProgramFile).string();
    auto child = Start({"program", "--adapter", "0", "--program", program}, "program");
    ASSERT_TRUE(child->WaitFor("Очистка памяти\n")) << child->Err();
    child->Signal(c.signal);
    EXPECT_EQ(child->Wait(), c.exitCode) << child->Err();
    EXPECT_TRUE(child->Exited()) << "ended by the signal itself";
    EXPECT_NE(child->Err().find("Программирование отменено\n"), std::string::npos) << child->Err();
    EXPECT_EQ(PinWrites(), (std::vector<int>{0xFD, 0xFC, 0xFD, 0xFF, 0xFF}));
    EXPECT_EQ(TargetStatus()["run"], "abandoned");
    EXPECT_EQ(TargetStatus()["violations"], json::array());
  }
}

// A stop signal between the descriptor write and the User Area write-back: the command says once that it
// finishes the change, writes the User Area back, says it has stopped and exits with the signal's code.
// Nothing is left pending.
TEST_F(CliSignals, AStopSignalDuringAnEepromWriteWaitsForTheUserAreaWriteBack) {
  for (const StopCase& c : kStopCases) {
    SCOPED_TRACE(strsignal(c.signal));
    ASSERT_NO_FATAL_FAILURE(NewBench());
    const std::string serial = "DP" + std::to_string(c.exitCode);
    auto child = Start({"eeprom", "write", "--adapter", "0", "--serial", serial}, "write", true);
    ASSERT_TRUE(child->WaitFor(kHolding)) << child->Err();
    child->Signal(c.signal);
    EXPECT_EQ(child->Wait(), c.exitCode) << child->Err();
    EXPECT_TRUE(child->Exited());
    const std::string err = child->Err();
    EXPECT_EQ(Count(err, "Изменение EEPROM завершается"), 1u) << err;
    EXPECT_NE(err.find("User Area записана обратно: 10 байт"), std::string::npos) << err;
    EXPECT_NE(err.find("Изменение EEPROM завершено; команда остановлена сигналом"), std::string::npos) << err;

    const Ran ua = Run({"ua", "read", "--adapter", "0"});
    EXPECT_EQ(ua.out, "Quorin7Box\n");
    EXPECT_EQ(ua.err.find("прервана"), std::string::npos) << ua.err;
    EXPECT_EQ(Read(0)["serial"], serial);
  }
}

// The command line printed by a notice, as arguments (the paths of the test's folder need no quotes).
std::vector<std::string> CommandAfter(const std::string& err, const std::string& heading) {
  const std::size_t at = err.find(heading);
  if (at == std::string::npos) return {};
  const std::size_t start = err.find('\n', at) + 1;
  std::istringstream line(err.substr(start, err.find('\n', start) - start));
  std::vector<std::string> words;
  std::string word;
  while (line >> word) words.push_back(word);
  if (!words.empty()) words.erase(words.begin());  // quorin7box-cli
  return words;
}

// SIGKILL between the two writes of `eeprom write` and of `eeprom restore`: the adapter is left with the
// new descriptor and no signature. Every later command that opens it says so and prints the commands that
// restore it (`list` and `program --all`, which find no programmer there, as well); the first one brings
// the User Area back and the notice goes away.
TEST_F(CliSignals, AKillBetweenTheTwoWritesIsReportedWithTheCommandThatRestores) {
  const fs::path image = dir_ / "adapter0.bin";
  struct Case {
    const char* name;
    std::vector<std::string> change;
    std::vector<std::string> before;  // a change ahead of it
  };
  const std::vector<Case> cases = {
      {"eeprom write", {"eeprom", "write", "--adapter", "0", "--serial", "DP31337"}, {}},
      // The restore writes only words that differ: the backup of the adapter as it is would change none.
      {"eeprom restore",
       {"eeprom", "restore", "--adapter", "0", image.string()},
       {"eeprom", "write", "--adapter", "0", "--serial", "DP31338", "--no-backup"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(NewBench());
    ASSERT_EQ(Run({"eeprom", "backup", "--adapter", "0", image.string()}).exitCode, 0);
    if (!c.before.empty()) {
      ASSERT_EQ(Run(c.before).exitCode, 0);
    }
    auto child = Start(c.change, "change", true);
    ASSERT_TRUE(child->WaitFor(kHolding)) << child->Err();
    child->Signal(SIGKILL);
    EXPECT_EQ(child->Wait(), 128 + SIGKILL);
    EXPECT_EQ(UserArea(0), "");

    const std::string program = (bench_ / adapter::sim::kDemoProgramFile).string();
    std::vector<std::string> restore;
    std::vector<std::vector<std::string>> laters = {{"ua", "read", "--adapter", "0"},
                                                    {"eeprom", "read", "--adapter", "0"},
                                                    {"program", "--adapter", "0", "--program", program}};
    // The listings do not depend on which change was cut short: once is enough.
    const bool listings = &c == &cases.front();
    if (listings) laters.insert(laters.end(), {{"list"}, {"program", "--all", "--program", program}});
    for (const auto& later : laters) {
      const Ran r = Run(later);
      if (later[0] == "list") {
        EXPECT_NE(r.out.find("no (interrupted write, see below)\n"), std::string::npos);
      }
      EXPECT_NE(r.err.find("была прервана: User Area не записана обратно"), std::string::npos)
          << later[0] << "\n"
          << r.err;
      restore = CommandAfter(r.err, "Вернуть User Area, сохранив новый дескриптор:");
      const std::vector<std::string> whole = CommandAfter(r.err, "Или вернуть всю EEPROM");
      ASSERT_GE(whole.size(), 6u) << r.err;
      EXPECT_EQ(std::vector<std::string>(whole.begin(), whole.begin() + 5),
                (std::vector<std::string>{"--bench", bench_.string(), "eeprom", "restore", "--adapter"}));
    }
    if (listings) {
      // The listing's JSON carries the record and the same command lines, for scripts.
      const json listed = json::parse(Run({"list", "--json"}).out);
      ASSERT_TRUE(listed[0]["interruptedWrite"].is_object()) << listed.dump(2);
      EXPECT_EQ(listed[0]["interruptedWrite"]["restore"].size(), 2u);
      EXPECT_EQ(listed[0]["interruptedWrite"]["restore"][0].get<std::string>().rfind(
                    "quorin7box-cli --bench " + bench_.string() + " ua write --adapter 0 --file ", 0),
                0u);
      EXPECT_TRUE(listed[1]["interruptedWrite"].is_null());
    }

    ASSERT_GE(restore.size(), 7u);
    EXPECT_EQ(
        std::vector<std::string>(restore.begin(), restore.begin() + 7),
        (std::vector<std::string>{"--bench", bench_.string(), "ua", "write", "--adapter", "0", "--file"}));

    const Ran restored = Run({}, restore);
    EXPECT_EQ(restored.exitCode, 0) << restored.err;
    const Ran after = Run({"ua", "read", "--adapter", "0"});
    EXPECT_EQ(after.out, "Quorin7Box\n");
    EXPECT_EQ(after.err.find("прервана"), std::string::npos) << after.err;
  }
}

// The two channels of the demo FT2232C (adapters 1 and 2) share one EEPROM. One process writes the
// descriptor through channel A (keeping the User Area), the other writes the User Area through channel B;
// each must keep the other's change, and neither may report success for a change that was lost.
TEST_F(CliSignals, TwoChannelsOfOneFt2232cKeepBothChanges) {
  // Deterministically: the descriptor write holds between its two writes; the User Area write must wait
  // for it (and say so) rather than write in between and be overwritten by the write-back.
  ASSERT_EQ(Run({"ua", "write", "--adapter", "1", "--text", "OLD"}).exitCode, 0);
  auto descriptor = Start({"eeprom", "write", "--adapter", "1", "--serial", "FTX1"}, "a", true);
  ASSERT_TRUE(descriptor->WaitFor(kHolding)) << descriptor->Err();
  auto userArea = Start({"ua", "write", "--adapter", "2", "--text", "NEW"}, "b");
  EXPECT_TRUE(userArea->WaitFor("Ожидание: EEPROM этого адаптера сейчас меняет другой процесс", 10))
      << userArea->Err();
  descriptor->Signal(SIGTERM);
  EXPECT_EQ(descriptor->Wait(), 143) << descriptor->Err();
  EXPECT_EQ(userArea->Wait(), 0) << userArea->Err();
  EXPECT_EQ(UserArea(1), "NEW\n");
  EXPECT_EQ(Read(2)["serial"], "FTX1");

  // And freely, both started at once, a few times.
  for (int run = 0; run < 4; ++run) {
    SCOPED_TRACE(run);
    const std::string serial = "FTL" + std::to_string(run), text = "T" + std::to_string(run);
    auto a = Start({"eeprom", "write", "--adapter", "1", "--serial", serial, "--no-backup"}, "a");
    auto b = Start({"ua", "write", "--adapter", "2", "--text", text, "--no-backup"}, "b");
    EXPECT_EQ(a->Wait(), 0) << a->Err();
    EXPECT_EQ(b->Wait(), 0) << b->Err();
    EXPECT_EQ(UserArea(1), text + "\n");
    EXPECT_EQ(Read(1)["serial"], serial);
  }
}

constexpr const char* kWaitForRun = "Ожидание: другой процесс сейчас программирует через этот адаптер";
constexpr const char* kWaitForChange = "Ожидание: EEPROM этого адаптера сейчас меняет другой процесс";

// `program` through channel A of the demo FT2232C, whose board never gets ready: while the run waits in
// the entry to programming mode, every EEPROM change through channel B says it waits and changes nothing;
// a change stopped there leaves the EEPROM as it was, and one left waiting goes on once the run has ended.
// (A waiting change keeps channel B open, so the EEPROM is read only while none waits.)
TEST_F(CliSignals, AnEepromChangeWaitsWhileTheOtherChannelOfItsChipIsProgramming) {
  programmer_ = bench_ / "02-dlp-usb2232m" / "A";
  ASSERT_EQ(Run({"ua", "write", "--adapter", "1", "--text", "Quorin7Box"}).exitCode, 0);
  SetChannelBoard("A", {{"ack", "stuck-low"}});
  const std::string program = (bench_ / adapter::sim::kDemoProgramFile).string();
  auto run = Start({"program", "--adapter", "1", "--program", program}, "program");
  ASSERT_TRUE(run->WaitFor("Очистка памяти\n")) << run->Err();
  EXPECT_TRUE(WaitForRunLock()) << "the run holds no lock of its adapter";

  const std::vector<std::vector<std::string>> stopped = {
      {"ua", "write", "--adapter", "2", "--text", "NEW", "--no-backup"},
      {"eeprom", "write", "--adapter", "2", "--serial", "FTX9", "--no-backup"},
      {"eeprom", "erase", "--adapter", "2", "--yes", "--no-backup"}};
  for (const auto& change : stopped) {
    SCOPED_TRACE(change[0] + " " + change[1]);
    auto waiting = Start(change, "change");
    EXPECT_TRUE(waiting->WaitFor(kWaitForRun, 10)) << waiting->Err();
    waiting->Signal(SIGTERM);
    EXPECT_EQ(waiting->Wait(), 128 + SIGTERM) << waiting->Err();
  }
  EXPECT_EQ(UserArea(2), "Quorin7Box\n");
  EXPECT_EQ(Read(2)["serial"], "DP000002");

  auto clear = Start({"ua", "clear", "--adapter", "2", "--yes", "--no-backup"}, "clear");
  EXPECT_TRUE(clear->WaitFor(kWaitForRun, 10)) << clear->Err();
  run->Signal(SIGTERM);
  EXPECT_EQ(run->Wait(), 128 + SIGTERM) << run->Err();
  EXPECT_EQ(clear->Wait(), 0) << clear->Err();
  EXPECT_EQ(UserArea(2), "");
}

// `program` on channel A while a descriptor write through channel B holds between its two writes: the run
// says it waits, checks the signature only once the change is done, and then programs the chip.
TEST_F(CliSignals, AProgrammingRunWaitsForAChangeOfItsAdapter) {
  programmer_ = bench_ / "02-dlp-usb2232m" / "A";
  ASSERT_EQ(Run({"ua", "write", "--adapter", "1", "--text", "Quorin7Box"}).exitCode, 0);
  auto change = Start({"eeprom", "write", "--adapter", "2", "--serial", "FTX2"}, "change", true);
  ASSERT_TRUE(change->WaitFor(kHolding)) << change->Err();
  const std::string program = (bench_ / adapter::sim::kDemoProgramFile).string();
  auto run = Start({"program", "--adapter", "1", "--program", program}, "program");
  EXPECT_TRUE(run->WaitFor(kWaitForChange, 10)) << run->Err();
  change->Signal(SIGTERM);
  EXPECT_EQ(change->Wait(), 128 + SIGTERM) << change->Err();
  EXPECT_EQ(run->Wait(), 0) << run->Err();
  EXPECT_NE(run->Err().find("Программирование завершено\n"), std::string::npos) << run->Err();
  EXPECT_EQ(TargetStatus()["run"], "completed");
  EXPECT_EQ(Read(1)["serial"], "FTX2");
}

}  // namespace
}  // namespace cli::testing
