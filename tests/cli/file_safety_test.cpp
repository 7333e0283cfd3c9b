// The files the command line writes at a user's request, end to end through the built quorin7box-cli on a
// demo bench: every kind of path under every file-writing command (and the configurator's dump through its
// core), "-" for standard output, `bench vcd` on its own input and on cut-off or binary traces, the
// waveform of a real programming run, `bench init --force` beside a user's file, and stale temporaries.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "adapter/sim/bench_library.h"
#include "common/file_write.h"
#include "configurator/core/configurator.h"
#include "configurator/core/memory_form_view.h"
#include "tests/cli/cli_runner.h"
#include "tests/common/target_kinds.h"
#include "tests/common/without_root_powers.h"
#include "tests/scoped_env.h"

namespace cli::testing {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadAll;
using testing_support::Target;
using testing_support::TargetKind;
using testing_support::Temporaries;

constexpr const char* kSmallTrace = "0 O ns\n5000 M 9F 01\n7000 W FD\n7000 W FC\n9000 C\n";
// "Адрес" in Windows-1251: the dump's first bytes.
constexpr const char* kDumpStart = "\xC0\xE4\xF0\xE5\xF1\t";

class FileSafety : public CliBenchTest {
 public:
  FileSafety() : CliBenchTest("q7-file-safety-") {}

  CliResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), {"--bench", bench_.string()});
    return RunCli(args, dir_, {{"XDG_STATE_HOME", state_.string()}});
  }
};

// The command line in a child process that must end by itself within `seconds`: one that is still running
// then is killed (exit code -1 and `timedOut`), so that a test of a wait that must not happen fails instead
// of hanging. `asAUser`: root's powers over files are taken away from it.
struct TimedResult : CliResult {
  bool timedOut = false;
};
TimedResult RunCliWithin(int seconds, const std::vector<std::string>& args, const fs::path& workDir,
                         const std::map<std::string, std::string>& env, bool asAUser = false) {
  const fs::path outFile = workDir / ".cli-stdout";
  const fs::path errFile = workDir / ".cli-stderr";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || ::chdir(workDir.c_str()) != 0) ::_exit(127);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    if (asAUser) testing_support::WithoutRootPowersAcrossExec();
    ExecCli(args);
  }
  TimedResult result;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      result.timedOut = true;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  result.exitCode = result.timedOut ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = ReadFileText(outFile);
  result.err = ReadFileText(errFile);
  return result;
}

// What a command wrote into a file, told by its first bytes.
struct Writer {
  const char* name;
  bool russian;
  std::function<CliResult(FileSafety&, const fs::path&)> run;
  std::function<bool(const std::string&)> looksRight;
};

TEST_F(FileSafety, EveryFileWritingCommandTreatsEveryKindOfPathAlike) {
  std::ofstream(dir_ / "trace.txt", std::ios::binary) << kSmallTrace;
  const fs::path trace = dir_ / "trace.txt";
  const Writer writers[] = {
      {"eeprom backup", true,
       [](FileSafety& t, const fs::path& out) {
         return t.Cli({"eeprom", "backup", "--adapter", "0", out.string()});
       },
       [](const std::string& bytes) { return bytes.size() == 128; }},
      {"eeprom dump", true,
       [](FileSafety& t, const fs::path& out) {
         return t.Cli({"eeprom", "dump", "--adapter", "0", "--output", out.string()});
       },
       [](const std::string& text) { return text.rfind(kDumpStart, 0) == 0; }},
      {"bench vcd", false,
       [trace](FileSafety& t, const fs::path& out) {
         return t.Cli({"bench", "vcd", trace.string(), out.string()});
       },
       [](const std::string& text) { return text.rfind("$version", 0) == 0; }},
  };
  for (const auto& writer : writers) {
    for (const auto& c : testing_support::TargetCases()) {
      SCOPED_TRACE(std::string(writer.name) + " into a " + c.name);
      const fs::path folder = dir_ / "out" / (std::string(writer.name) + "-" + c.name);
      fs::create_directories(folder);
      const Target target(folder, "out.file", c.kind);
      const CliResult r = writer.run(*this, target.Path());
      EXPECT_TRUE(target.Unchanged());
      if (c.written) {
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(writer.looksRight(ReadAll(target.File())));
      } else {
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find(target.Path().string()), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(writer.russian ? c.whatRu : c.what), std::string::npos) << r.err;
      }
      EXPECT_TRUE(Temporaries(folder).empty());
    }
  }
}

// The configurator's Button1 dump, as the Qt form drives it: refused paths read nothing from the adapter.
class RecordedBoxes : public configurator::Dialogs {
 public:
  bool Show(configurator::BoxKind kind, const std::string& text) override {
    shown.push_back({kind, text});
    return true;
  }
  std::vector<std::pair<configurator::BoxKind, std::string>> shown;
};

TEST_F(FileSafety, TheConfiguratorsDumpTreatsEveryKindOfPathAlike) {
  std::string error;
  auto library = adapter::sim::OpenBenchLibrary(bench_, error);
  ASSERT_NE(library, nullptr) << error;
  configurator::MemoryFormView view;
  RecordedBoxes boxes;
  configurator::Configurator form(*library, view, boxes);
  form.OnCreate();
  form.N11Click();
  ASSERT_NE(form.State().hPort, nullptr);
  for (const auto& c : testing_support::TargetCases()) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir_ / "configurator" / c.name;
    fs::create_directories(folder);
    const Target target(folder, "EEout.txt", c.kind);
    boxes.shown.clear();
    form.State().DumpFile = target.Path();
    form.Button1Click();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(target.Unchanged());
    const auto& [kind, text] = boxes.shown[0];
    if (c.written) {
      EXPECT_EQ(kind, configurator::BoxKind::Done) << text;
      EXPECT_EQ(ReadAll(target.File()).rfind(kDumpStart, 0), 0u);
    } else {
      EXPECT_EQ(kind, configurator::BoxKind::Failure);
      EXPECT_EQ(text.rfind("Ошибка при создании файла \"" + target.Path().string() + "\"", 0), 0u) << text;
      EXPECT_NE(text.find(c.whatRu), std::string::npos) << text;
    }
    EXPECT_TRUE(Temporaries(folder).empty());
  }
  form.OnClose();
}

TEST_F(FileSafety, DashWritesToStandardOutput) {
  std::ofstream(dir_ / "trace.txt", std::ios::binary) << kSmallTrace;
  const CliResult dump = Cli({"eeprom", "dump", "--adapter", "0", "--output", "-"});
  EXPECT_EQ(dump.exitCode, 0) << dump.err;
  EXPECT_EQ(dump.out.rfind(kDumpStart, 0), 0u);
  EXPECT_NE(dump.err.find("стандартный вывод"), std::string::npos) << dump.err;
  const CliResult backup = Cli({"eeprom", "backup", "--adapter", "0", "-"});
  EXPECT_EQ(backup.exitCode, 0) << backup.err;
  EXPECT_EQ(backup.out, ReadAll(bench_ / "01-dlp-usb232m" / "eeprom.bin"));
  const CliResult vcd = Cli({"bench", "vcd", (dir_ / "trace.txt").string(), "-"});
  EXPECT_EQ(vcd.exitCode, 0) << vcd.err;
  EXPECT_EQ(vcd.out.rfind("$version", 0), 0u);
  EXPECT_FALSE(fs::exists(dir_ / "-"));
}

// "--log -" is standard output, as "-" is for every other output: the JSON lines alone go there (the
// summary of several runs moves to stderr beside the progress), and no file "-" is made.
TEST_F(FileSafety, LogDashWritesTheRunRecordsToStandardOutput) {
  const fs::path workshop = dir_ / "workshop";
  ASSERT_EQ(RunCli({"bench", "init", workshop.string(), "--programmers", "2"}, dir_).exitCode, 0);
  const std::string program = (workshop / "demo-program.bin").string();
  for (const char* which : {"--adapter", "--all"}) {
    SCOPED_TRACE(which);
    std::vector<std::string> args = {"--bench", workshop.string(), "program", "--program",
                                     program,   "--log",           "-"};
    if (std::string(which) == "--all") {
      args.push_back("--all");
    } else {
      args.insert(args.end(), {"--adapter", "0"});
    }
    const CliResult r = RunCli(args, dir_);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    int records = 0;
    for (std::string line; std::getline(lines, line); ++records) {
      const auto record = nlohmann::json::parse(line, nullptr, false);
      ASSERT_TRUE(record.is_object()) << line;
      EXPECT_EQ(record["outcome"], "completed");
    }
    EXPECT_EQ(records, std::string(which) == "--all" ? 2 : 1) << r.out;
    if (std::string(which) == "--all") {
      EXPECT_NE(r.err.find("Adapter"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir_ / "-"));
  }
}

// A FIFO where the user names a file, or where a bench keeps one: refused at once with a message naming
// it, never waited on (a stop signal could not end that wait).
TEST_F(FileSafety, AFifoNamedAsAFileIsRefusedAtOnce) {
  const fs::path fifo = dir_ / "runs.jsonl";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const std::string program = (bench_ / "demo-program.bin").string();
  const std::map<std::string, std::string> env = {{"XDG_STATE_HOME", state_.string()}};
  const TimedResult log = RunCliWithin(
      20,
      {"--bench", bench_.string(), "program", "--adapter", "0", "--program", program, "--log", fifo.string()},
      dir_, env);
  EXPECT_FALSE(log.timedOut);
  EXPECT_EQ(log.exitCode, 2) << log.err;
  EXPECT_NE(log.err.find(fifo.string()), std::string::npos) << log.err;
  EXPECT_NE(log.err.find("FIFO"), std::string::npos) << log.err;
  EXPECT_FALSE(fs::exists(bench_ / "01-dlp-usb232m" / "target-status.json"));

  const fs::path image = dir_ / "image.bin";
  ASSERT_EQ(::mkfifo(image.c_str(), 0644), 0);
  const TimedResult restore = RunCliWithin(
      20, {"--bench", bench_.string(), "eeprom", "restore", "--adapter", "0", image.string()}, dir_, env);
  EXPECT_FALSE(restore.timedOut);
  EXPECT_EQ(restore.exitCode, 2) << restore.err;
  EXPECT_NE(restore.err.find(image.string()), std::string::npos) << restore.err;

  const fs::path eeprom = bench_ / "01-dlp-usb232m" / "eeprom.bin";
  fs::remove(eeprom);
  ASSERT_EQ(::mkfifo(eeprom.c_str(), 0644), 0);
  const TimedResult list = RunCliWithin(20, {"--bench", bench_.string(), "list"}, dir_, env);
  EXPECT_FALSE(list.timedOut);
  EXPECT_NE((list.out + list.err).find(eeprom.string()), std::string::npos) << list.out << list.err;
  EXPECT_NE((list.out + list.err).find("FIFO"), std::string::npos) << list.out << list.err;
}

// `bench vcd` on a trace that is not there: on a bench made without --trace it says so and how to make a
// traced one; a FIFO in the trace's place is refused at once instead of waiting for a writer.
TEST_F(FileSafety, BenchVcdExplainsAMissingTraceAndRefusesAFifo) {
  const fs::path untraced = bench_ / "01-dlp-usb232m" / "trace.txt";
  ASSERT_FALSE(fs::exists(untraced));
  const CliResult missing = Cli({"bench", "vcd", untraced.string(), (dir_ / "run.vcd").string()});
  EXPECT_EQ(missing.exitCode, 2) << missing.err;
  EXPECT_NE(missing.err.find(untraced.string() + ": no such trace\n"), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find("the bench was made without --trace"), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find("bench init --trace DIR"), std::string::npos) << missing.err;
  EXPECT_FALSE(fs::exists(dir_ / "run.vcd"));

  const CliResult elsewhere = Cli({"bench", "vcd", (dir_ / "trace.txt").string(), "-"});
  EXPECT_EQ(elsewhere.exitCode, 2) << elsewhere.err;
  EXPECT_EQ(elsewhere.err.find("--trace"), std::string::npos) << elsewhere.err;

  const fs::path fifo = dir_ / "fifo.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const TimedResult r =
      RunCliWithin(20, {"bench", "vcd", fifo.string(), (dir_ / "fifo.vcd").string()}, dir_, {});
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_NE(r.err.find("FIFO"), std::string::npos) << r.err;
}

// A folder the user may not write into: the dump says why under its error line.
TEST_F(FileSafety, ADumpIntoAFolderWithoutWritePermissionSaysWhy) {
  const fs::path folder = dir_ / "read-only";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  const fs::path out = folder / "EEout.txt";
  const TimedResult r = RunCliWithin(
      60, {"--bench", bench_.string(), "eeprom", "dump", "--adapter", "0", "--output", out.string()}, dir_,
      {{"XDG_STATE_HOME", state_.string()}}, true);
  fs::permissions(folder, fs::perms::owner_all);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("ERROR: Ошибка при создании файла \"" + out.string() + "\"\n  в каталоге \"" +
                       folder.string() + "\" нельзя создать файл: нет прав доступа\n"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(out));
}

TEST_F(FileSafety, BenchVcdNeverOverwritesItsOwnTrace) {
  const fs::path trace = dir_ / "t.txt";
  std::ofstream(trace, std::ios::binary) << kSmallTrace;
  fs::create_symlink("t.txt", dir_ / "link.txt");
  fs::create_hard_link(trace, dir_ / "hard.txt");
  for (const char* out : {"t.txt", "link.txt", "hard.txt", "./t.txt"}) {
    SCOPED_TRACE(out);
    const CliResult r = Cli({"bench", "vcd", trace.string(), (dir_ / out).string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("is the trace"), std::string::npos) << r.err;
    EXPECT_EQ(ReadAll(trace), kSmallTrace);
  }
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.txt"));
  const CliResult fresh = Cli({"bench", "vcd", (dir_ / "link.txt").string(), (dir_ / "new.vcd").string()});
  EXPECT_EQ(fresh.exitCode, 0) << fresh.err;
}

TEST_F(FileSafety, BenchVcdReadsACutOffTraceAndNamesABinaryLineWithoutShowingIt) {
  const struct {
    const char* name;
    std::string trace;
    int exitCode;
    const char* says;
  } cases[] = {
      {"cut in the time", std::string(kSmallTrace) + "0 O ns\n12 M 9F 01\n1234", 0,
       "the last line is incomplete, read up to line 7"},
      {"cut in the fields", std::string(kSmallTrace) + "0 O ns\n120 W F", 0,
       "the last line is incomplete, read up to line 6"},
      {"cut session before the next", "0 O ns\n5 M 9F 01\n99 W F\n0 O ns\n3 C\n", 0, "line 3 is incomplete"},
      {"binary line", "0 O ns\n5 M 9F 01\n\x1b]0;owned\x07\xff\xfe\n9 C\n", 1,
       "trace line 3: holds bytes that are not text"},
      {"text that is no trace", "0 O ns\n5 Q 00\n", 1, "trace line 2: unknown event \"Q\": \"5 Q 00\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path trace = dir_ / "cut.txt";
    std::ofstream(trace, std::ios::binary | std::ios::trunc) << c.trace;
    const CliResult r = Cli({"bench", "vcd", trace.string(), (dir_ / "cut.vcd").string()});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("backwards"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
    EXPECT_EQ(r.err.find('\xff'), std::string::npos);
  }
}

// A small VCD reader, as a waveform viewer parses the file: the variables and the time scale from the
// header, then "#<time>" steps (which must increase) and "<value><id>" changes.
struct Waveform {
  std::string timescale;
  std::map<std::string, int> pinOf;  // id -> D number
  std::vector<std::pair<std::uint64_t, std::vector<std::pair<int, char>>>> steps;
  std::string problem;
};

Waveform ReadVcd(const std::string& text) {
  Waveform w;
  std::istringstream in(text);
  std::string token;
  bool body = false;
  while (in >> token) {
    if (!body) {
      if (token == "$timescale") {
        in >> w.timescale;
      } else if (token == "$var") {
        std::string type, width, id, name;
        in >> type >> width >> id >> name;
        w.pinOf[id] = std::stoi(name.substr(1));
      } else if (token == "$enddefinitions") {
        body = true;
      }
      continue;
    }
    if (token[0] == '#') {
      const std::uint64_t time = std::stoull(token.substr(1));
      if (!w.steps.empty() && time <= w.steps.back().first)
        w.problem = "time " + token + " does not increase";
      w.steps.push_back({time, {}});
    } else if (token[0] == '$') {
      continue;
    } else if (std::string("01xz").find(token[0]) != std::string::npos && w.pinOf.count(token.substr(1))) {
      if (w.steps.empty())
        w.problem = "a change before the first time";
      else
        w.steps.back().second.push_back({w.pinOf[token.substr(1)], token[0]});
    } else {
      w.problem = "unknown token " + token;
    }
  }
  return w;
}

TEST_F(FileSafety, TheWaveformOfAProgrammingRunKeepsEveryPinWrite) {
  ASSERT_EQ(RunCli({"bench", "init", "--force", "--trace", bench_.string()}, dir_).exitCode, 0);
  const CliResult run =
      Cli({"program", "--adapter", "0", "--program", (bench_ / "demo-program.bin").string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const fs::path tracePath = bench_ / "01-dlp-usb232m" / "trace.txt";
  const CliResult vcdRun = Cli({"bench", "vcd", tracePath.string(), (dir_ / "run.vcd").string()});
  ASSERT_EQ(vcdRun.exitCode, 0) << vcdRun.err;

  // The trace: every byte written, under the output mask of its session, and the clock's (D3) rises.
  std::vector<std::uint8_t> written;
  std::uint8_t mask = 0;
  int clockRises = 0, sharedNanoseconds = 0;
  std::string lastWriteTime;
  {
    std::istringstream lines(ReadAll(tracePath));
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string time, kind, a, b;
      fields >> time >> kind >> a >> b;
      if (kind == "M" && b != "00") mask = static_cast<std::uint8_t>(std::stoul(a, nullptr, 16));
      if (kind != "W") continue;
      const auto value = static_cast<std::uint8_t>(std::stoul(a, nullptr, 16) & mask);
      if (!written.empty() && !(written.back() & 0x08) && (value & 0x08)) ++clockRises;
      sharedNanoseconds += time == lastWriteTime;
      lastWriteTime = time;
      if (written.empty() || written.back() != value) written.push_back(value);
    }
  }
  ASSERT_GT(clockRises, 1000);  // 1025 words of 16 bits and the commands

  const Waveform vcd = ReadVcd(ReadAll(dir_ / "run.vcd"));
  EXPECT_EQ(vcd.problem, "");
  EXPECT_EQ(vcd.timescale, "1ns");
  ASSERT_EQ(vcd.pinOf.size(), 8u);
  // Replay the value changes: the outputs after each step, when all of them are driven.
  std::array<char, 8> pins{};
  pins.fill('z');
  std::vector<std::uint8_t> shown;
  int vcdClockRises = 0;
  for (const auto& [time, changes] : vcd.steps) {
    for (const auto& [pin, value] : changes) {
      if (pin == 3 && pins[3] == '0' && value == '1') ++vcdClockRises;
      pins[pin] = value;
    }
    bool driven = true;
    std::uint8_t value = 0;
    for (int n = 0; n < 8; ++n) {
      if (!((mask >> n) & 1)) continue;
      driven = driven && (pins[n] == '0' || pins[n] == '1');
      if (pins[n] == '1') value |= static_cast<std::uint8_t>(1u << n);
    }
    if (driven && (shown.empty() || shown.back() != value)) shown.push_back(value);
  }
  EXPECT_EQ(vcdClockRises, clockRises);
  EXPECT_EQ(shown, written) << "writes that share a nanosecond in the trace: " << sharedNanoseconds;
}

TEST_F(FileSafety, InitForceRemovesOnlyWhatTheBenchMade) {
  ASSERT_EQ(Cli({"program", "--adapter", "0", "--program", (bench_ / "demo-program.bin").string()}).exitCode,
            0);
  const fs::path bm = bench_ / "01-dlp-usb232m";
  const fs::path channelA = bench_ / "02-dlp-usb2232m" / "A";
  fs::create_directories(channelA);
  std::ofstream(bm / "notes.txt") << "mine";
  std::ofstream(channelA / "wiring.txt") << "mine too";
  std::ofstream(bench_ / "README.mine") << "mine as well";
  std::ofstream(bm / "trace.txt") << "0 O ns\n";
  ASSERT_TRUE(fs::exists(bm / "target-status.json"));

  const CliResult init = RunCli({"bench", "init", "--force", bench_.string()}, dir_);
  ASSERT_EQ(init.exitCode, 0) << init.err;
  EXPECT_EQ(ReadAll(bm / "notes.txt"), "mine");
  EXPECT_EQ(ReadAll(channelA / "wiring.txt"), "mine too");
  EXPECT_EQ(ReadAll(bench_ / "README.mine"), "mine as well");
  for (const char* gone : {"trace.txt", "target-status.json", "target-program.bin", "target-data.bin"})
    EXPECT_FALSE(fs::exists(bm / gone)) << gone;
  EXPECT_TRUE(fs::exists(bm / "adapter.json"));
  EXPECT_TRUE(fs::exists(bench_ / "bench.json"));
  EXPECT_EQ(Cli({"list"}).exitCode, 0);
}

// The next write into a folder removes the temporaries the suite's writers left when killed (the bench's
// EEPROM writer, the backups of earlier versions in the suite's own folder) and nothing that only looks
// like one: a user's files in the bench's folder named like temporaries of this or an earlier version stay.
TEST_F(FileSafety, TheNextWriterRemovesOnlyTemporariesTheSuiteMade) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  const std::string dead = std::to_string(child);
  const fs::path adapter = bench_ / "01-dlp-usb232m";
  const fs::path backups = state_ / "quorin7box" / "backups";
  fs::create_directories(backups);
  const fs::path stale[] = {
      adapter / common::TemporaryFileName("eeprom.bin", child, "0123abcd"),
      backups / ("20261217-101010-adapter0-DLP_USB232M.bin.tmp-" + dead),
  };
  const fs::path users[] = {
      adapter / (".eeprom.bin.tmp-" + dead + "-0123abcd"),
      adapter / ".eeprom.bin.tmp-Qx3Lp0",
      adapter / "my.tmp-notes",
  };
  for (const auto& file : stale) std::ofstream(file) << "half";
  for (const auto& file : users) std::ofstream(file) << "mine";
  fs::last_write_time(users[1], fs::file_time_type::clock::now() - std::chrono::minutes(10));

  const CliResult write = Cli({"ua", "write", "--adapter", "0", "--text", "Quorin7Box"});
  ASSERT_EQ(write.exitCode, 0) << write.err;
  for (const auto& file : stale) EXPECT_FALSE(fs::exists(file)) << file;
  for (const auto& file : users) EXPECT_EQ(ReadAll(file), "mine") << file;
}

}  // namespace
}  // namespace cli::testing
