// Complete runs on the simulated bench with the programmer board: the byte stream in the bench's pin
// trace, the pauses, the target's memories equal to the images, and no protocol violation.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "adapter/sim/bench_files.h"
#include "adapter/sim/bench_library.h"
#include "adapter/sim/board_model.h"
#include "adapter/sim/demo_bench.h"
#include "programmer/core/programmer.h"
#include "tests/common/fifo_guard.h"
#include "tests/programmer/core/expected_stream.h"
#include "tests/programmer/core/temp_dir.h"
#include "tests/programmer/core/test_services.h"

namespace programmer {
namespace {

using testing::ExpectedRun;
using testing::Pattern;
using testing::RecordingMainWindow;
using testing::RecordingProgress;
using testing::TempDir;
using Bytes = std::vector<std::uint8_t>;

struct TraceWrite {
  std::uint64_t nanos;  // the trace's time: nanoseconds since the open
  std::uint8_t byte;
};

// The bytes written while bit-bang was on, from the bench's trace of one session.
std::vector<TraceWrite> ReadTraceWrites(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<TraceWrite> writes;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::uint64_t nanos;
    std::string kind, value;
    if (!(fields >> nanos >> kind)) continue;
    if (kind == "W" && fields >> value)
      writes.push_back({nanos, static_cast<std::uint8_t>(std::stoul(value, nullptr, 16))});
  }
  return writes;
}

Bytes FileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The board on the pins, watched: tells the test when a given byte has reached the pins, so that the test
// acts at that point of the run instead of after a guessed time.
class WatchedBoard : public adapter::sim::PinDevice {
 public:
  WatchedBoard(std::unique_ptr<adapter::sim::PinDevice> board, std::uint8_t byte)
      : board_(std::move(board)), byte_(byte) {}
  void PinsWritten(std::uint8_t levels, std::uint8_t mask, adapter::sim::Clock::time_point now) override {
    board_->PinsWritten(levels, mask, now);
    if (levels != byte_) return;
    std::lock_guard<std::mutex> g(mutex_);
    seen_ = true;
    cv_.notify_all();
  }
  std::uint8_t PinsRead(adapter::sim::Clock::time_point now) override { return board_->PinsRead(now); }
  void Detached() override { board_->Detached(); }
  // Waits (test thread) until the byte has been written; false after `seconds`.
  bool WaitSeen(int seconds) {
    std::unique_lock<std::mutex> l(mutex_);
    return cv_.wait_for(l, std::chrono::seconds(seconds), [&] { return seen_; });
  }

 private:
  const std::unique_ptr<adapter::sim::PinDevice> board_;
  const std::uint8_t byte_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool seen_ = false;
};

class BenchRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(adapter::sim::CreateDemoBench(bench.path(), {.trace = true}, error)) << error;
    library = adapter::sim::OpenBench(bench.path(), error);
    ASSERT_NE(library, nullptr) << error;
    state = std::make_unique<ProgrammerState>(*library);
    InitMainWindow(*state, win);
    ListAdaptersAtStart(*state, win);
    ASSERT_GE(state->link.DeviceCount, 1u);
    ASSERT_EQ(std::string(state->link.DeviceNames[0].data()), "DLP USB232M");
    ASSERT_TRUE(OpenAdapter(*state, win, 0));
    ASSERT_TRUE(state->link.ProgrammerOpen) << (win.errors.empty() ? "" : win.errors[0]);
    adapterDir = bench.path() / "01-dlp-usb232m";
    win.onRunProgressWindow = [this] { ASSERT_TRUE(InitProgressWindow(*state, progress)); };
  }
  // A run that did not end as the test expected is cancelled, so that a failing test does not hang.
  void TearDown() override {
    if (!state || !state->worker.Busy()) return;
    state->CancelRequested = true;
    progress->WaitEnded(30);
    FinishWorker(*state);
  }
  // Starts the run as "Программирование" does and waits for the worker's end.
  void RunAndWait() {
    ASSERT_TRUE(StartProgramming(*state, win));
    ASSERT_TRUE(progress->WaitEnded(60));
    FinishWorker(*state);
  }
  // Closes and opens the adapter again with a fresh trace (the trace file is written while it is closed).
  void Reopen() {
    ReleaseAdapter(*state);
    std::filesystem::remove(adapterDir / "trace.txt");
    ASSERT_TRUE(OpenAdapter(*state, win, 0));
  }
  nlohmann::json Status() const {
    std::ifstream in(adapterDir / adapter::sim::kTargetStatusFile);
    return nlohmann::json::parse(in);
  }

  TempDir bench;
  std::filesystem::path adapterDir;
  std::unique_ptr<adapter::sim::BenchLibrary> library;
  std::unique_ptr<ProgrammerState> state;
  RecordingMainWindow win;
  std::shared_ptr<RecordingProgress> progress = std::make_shared<RecordingProgress>();
};

TEST_F(BenchRunTest, CompleteRunsWithAndWithoutDataImage) {
  for (bool withData : {false, true}) {
    SCOPED_TRACE(withData);
    ASSERT_NO_FATAL_FAILURE(Reopen());
    progress = std::make_shared<RecordingProgress>();
    const Bytes program = Pattern(2048, withData ? 17 : 5);
    const Bytes data = Pattern(64, 200);
    win.options = {{IDC_OSC_XTAL_LOW, true}, {IDC_STARTUP_DELAY, false}};
    win.fileAnswers = {bench.Write("prog.bin", program)};
    if (withData) win.fileAnswers.push_back(bench.Write("ee.bin", data));
    ASSERT_TRUE(SelectImageFiles(*state, win));
    ASSERT_NO_FATAL_FAILURE(RunAndWait());
    EXPECT_EQ(state->LastRunOutcome.load(), RunOutcome::Completed);
    EXPECT_EQ(progress->Count("close"), 1);
    ReleaseAdapter(*state);  // the trace reaches its file when the adapter is closed

    Bytes image = program;
    image.push_back(0xF8);
    image.push_back(0x01);
    const auto writes = ReadTraceWrites(adapterDir / "trace.txt");
    Bytes bytes;
    for (const auto& w : writes) bytes.push_back(w.byte);
    Bytes expected = ExpectedRun(image, withData ? data : Bytes{});
    expected.push_back(0xFF);  // the release
    EXPECT_EQ(bytes.size(), withData ? 38197u : 36911u);
    EXPECT_EQ(bytes, expected);

    // The pauses: entry 100 ms and 1000 ms (+10 before the erase), end markers 1 ms, data phase 10 ms,
    // leaving 100 ms.
    auto gap = [&](std::size_t from) { return writes.at(from + 1).nanos - writes.at(from).nanos; };
    EXPECT_GE(gap(0), 100'000'000u);
    EXPECT_GE(gap(1), 1'010'000'000u);
    const std::size_t programEnd = 6 + 36 * 1025;
    EXPECT_GE(gap(programEnd), 1'000'000u);
    std::size_t leave = programEnd + 2;
    if (withData) {
      EXPECT_GE(gap(programEnd + 1), 10'000'000u);
      const std::size_t dataEnd = programEnd + 2 + 4 + 64 * 20;
      EXPECT_GE(gap(dataEnd), 1'000'000u);
      leave = dataEnd + 2;
    }
    EXPECT_EQ(writes.at(leave).byte, 0xFD);
    EXPECT_GE(gap(leave), 100'000'000u);

    const Bytes target = FileBytes(adapterDir / adapter::sim::kTargetProgramFile);
    EXPECT_EQ(target, image);
    if (withData) {
      EXPECT_EQ(FileBytes(adapterDir / adapter::sim::kTargetDataFile), data);
    }
    const auto status = Status();
    EXPECT_EQ(status["run"], "completed");
    EXPECT_EQ(status["violations"], nlohmann::json::array());
    ASSERT_TRUE(OpenAdapter(*state, win, 0));
  }
}

TEST_F(BenchRunTest, ShortLongSavAndIntelHexImagesReachTheTarget) {
  struct Case {
    std::string name;
    std::string content;
    std::function<Bytes()> expected;  // the 2048 program bytes the target must hold
  };
  const Bytes big = Pattern(3000, 9);
  const Bytes sav = Pattern(600, 4);
  const std::vector<Case> cases = {
      {"short.bin", "\x12\x34\x56",
       [] {
         Bytes b(2048, 0xFF);
         b[0] = 0x12, b[1] = 0x34, b[2] = 0x56;
         return b;
       }},
      {"empty.bin", "", [] { return Bytes(2048, 0xFF); }},
      {"long.bin", std::string(big.begin(), big.end()),
       [&] { return Bytes(big.begin(), big.begin() + 2048); }},
      {"prog.SAV", std::string(sav.begin(), sav.end()),
       [&] {
         Bytes b(sav.begin() + 512, sav.end());
         b.resize(2048, 0xFF);
         return b;
       }},
      {"blink.hex", ":02000400ABCD82\n:00000001FF\n",
       [] {
         Bytes b(2048, 0xFF);
         b[4] = 0xAB, b[5] = 0xCD;
         return b;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    progress = std::make_shared<RecordingProgress>();
    win.fileAnswers = {bench.Write(c.name, c.content), std::nullopt};
    ASSERT_TRUE(SelectImageFiles(*state, win));
    ASSERT_NO_FATAL_FAILURE(RunAndWait());
    Bytes expected = c.expected();
    expected.push_back(0x3F);
    expected.push_back(0x00);
    EXPECT_EQ(FileBytes(adapterDir / adapter::sim::kTargetProgramFile), expected);
    EXPECT_EQ(Status()["violations"], nlohmann::json::array());
    EXPECT_EQ(Status()["run"], "completed");
  }
}

// A board that never answers: the run waits after the first erase command until Cancel, then leaves
// programming mode; the board saw an abandoned run and no violation. "Отмена" comes once the board has
// seen that command.
TEST_F(BenchRunTest, DeadBoardWaitsUntilCancel) {
  WatchedBoard* board = nullptr;
  library->SetPinDeviceFactory([&board](const adapter::sim::ChannelIdentity& id) {
    auto watched = std::make_unique<WatchedBoard>(
        std::make_unique<adapter::sim::ProgrammerBoard>(
            adapter::sim::BoardAck{adapter::sim::BoardAck::Mode::Dead, {}}, id.channelDir),
        0x0C);
    board = watched.get();
    return watched;
  });
  ASSERT_NO_FATAL_FAILURE(Reopen());
  ASSERT_NE(board, nullptr);
  win.fileAnswers = {bench.Write("p.bin", Pattern(2048)), std::nullopt};
  ASSERT_TRUE(SelectImageFiles(*state, win));
  ASSERT_TRUE(StartProgramming(*state, win));
  ASSERT_TRUE(board->WaitSeen(30));  // the first erase command: the run waits for its acknowledge
  EXPECT_TRUE(state->worker.Busy());
  CancelProgramming(*state, *progress, IDC_CANCEL);
  ASSERT_TRUE(progress->WaitEnded(10));
  FinishWorker(*state);
  EXPECT_EQ(state->LastRunOutcome.load(), RunOutcome::Cancelled);
  ReleaseAdapter(*state);
  Bytes bytes;
  for (const auto& w : ReadTraceWrites(adapterDir / "trace.txt")) bytes.push_back(w.byte);
  EXPECT_EQ(bytes, (Bytes{0xFD, 0xFC, 0x0C, 0xFD, 0xFF, 0xFF}));
  EXPECT_EQ(Status()["run"], "abandoned");
  EXPECT_EQ(Status()["violations"], nlohmann::json::array());
}

// The adapter is unplugged in the middle of the program memory ("disappearAfter"): every call fails from
// then on, so after a second the run ends by itself, without "Отмена", and reports the first failed call
// with the bench's detail instead of success. The board saw its adapter go during the run.
TEST_F(BenchRunTest, AnAdapterThatDisappearsMidRunEndsTheRunWithItsError) {
  const auto adapterFile = adapterDir / adapter::sim::kAdapterFile;
  nlohmann::json config = nlohmann::json::parse(std::ifstream(adapterFile));
  // Counted from the bench's opening; the two opens so far take a few dozen, a word frame about 38.
  config["disappearAfter"] = 2000;
  std::ofstream(adapterFile) << config.dump(2);
  ASSERT_NO_FATAL_FAILURE(Reopen());
  win.fileAnswers = {bench.Write("p.bin", Pattern(2048)), std::nullopt};
  ASSERT_TRUE(SelectImageFiles(*state, win));
  ASSERT_NO_FATAL_FAILURE(RunAndWait());
  EXPECT_EQ(state->LastRunOutcome.load(), RunOutcome::AdapterError);
  const auto reports = progress->WithoutSteps();
  ASSERT_EQ(reports.size(), 6u);
  EXPECT_EQ(reports[2], "phase память программ");
  EXPECT_EQ(reports[4], "close");
  EXPECT_EQ(reports[5], "ended");
  // "error <text> | <detail>": the first call after the unplug, which may be a write or a pin read.
  const std::string& error = reports[3];
  EXPECT_TRUE(
      error.rfind("error Ошибка адаптера при программировании: FT_Write вернула FT_IO_ERROR (4) | ", 0) ==
          0 ||
      error.rfind("error Ошибка адаптера при программировании: FT_GetBitMode вернула FT_IO_ERROR (4) | ",
                  0) == 0)
      << error;
  EXPECT_NE(error.find("\"disappearAfter\": 2000"), std::string::npos) << error;
  EXPECT_GT(progress->Count("stepit"), 0);
  EXPECT_LT(progress->Count("stepit"), 1025);
  ReleaseAdapter(*state);
  EXPECT_EQ(Status()["run"], "abandoned");
}

// An image file replaced by a FIFO after the run has started (here: the program file, at the moment the
// program-memory phase begins, just before the phase reads it) ends the run with the image error box,
// without waiting on the FIFO; the target leaves programming mode as after "Отмена".
TEST_F(BenchRunTest, AnImageFileSwappedForAFifoDuringTheRunEndsItWithTheImageError) {
  ASSERT_NO_FATAL_FAILURE(Reopen());
  const auto program = bench.Write("p.bin", Pattern(2048));
  win.fileAnswers = {program, std::nullopt};
  ASSERT_TRUE(SelectImageFiles(*state, win));
  progress->onReport = [&](const std::string& line) {
    if (line != std::string("phase ") + texts::kPhaseProgram) return;
    std::filesystem::remove(program);
    ::mkfifo(program.c_str(), 0644);
  };
  ASSERT_TRUE(StartProgramming(*state, win));
  ASSERT_TRUE(testing_support::EndsWithoutWaitingOn({program}, [&] { progress->WaitEnded(60); }));
  FinishWorker(*state);
  EXPECT_EQ(state->LastRunOutcome.load(), RunOutcome::ImageError);
  const auto reports = progress->WithoutSteps();
  ASSERT_GE(reports.size(), 4u);
  EXPECT_EQ(reports[2], std::string("phase ") + texts::kPhaseProgram);
  EXPECT_EQ(reports[3].rfind("error ", 0), 0u);
  EXPECT_NE(reports[3].find(program.string()), std::string::npos) << reports[3];
  EXPECT_NE(reports[3].find("FIFO"), std::string::npos) << reports[3];
  EXPECT_EQ(progress->Count("stepit"), 0);
  ReleaseAdapter(*state);
  // Erased, no word sent, then out of programming mode: the leaving bytes follow the erase at once.
  Bytes bytes;
  for (const auto& w : ReadTraceWrites(adapterDir / "trace.txt")) bytes.push_back(w.byte);
  ASSERT_GE(bytes.size(), 3u);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.end() - 3, bytes.end()), (Bytes{0xFD, 0xFF, 0xFF}));
  EXPECT_EQ(Status()["run"], "abandoned");
  EXPECT_EQ(Status()["wordsReceived"], 0);
  EXPECT_EQ(Status()["violations"], nlohmann::json::array());
}

TEST_F(BenchRunTest, DelayedBoardCompletesWithoutViolation) {
  library->SetPinDeviceFactory([](const adapter::sim::ChannelIdentity& id) {
    return std::make_unique<adapter::sim::ProgrammerBoard>(
        adapter::sim::BoardAck{adapter::sim::BoardAck::Mode::Delay, std::chrono::microseconds(30)},
        id.channelDir);
  });
  ASSERT_NO_FATAL_FAILURE(Reopen());
  const Bytes data = Pattern(64, 1);
  win.fileAnswers = {bench.Write("p.bin", Pattern(2048, 3)), bench.Write("d.bin", data)};
  ASSERT_TRUE(SelectImageFiles(*state, win));
  ASSERT_NO_FATAL_FAILURE(RunAndWait());
  EXPECT_EQ(state->LastRunOutcome.load(), RunOutcome::Completed);
  EXPECT_EQ(FileBytes(adapterDir / adapter::sim::kTargetDataFile), data);
  EXPECT_EQ(Status()["violations"], nlohmann::json::array());
}

}  // namespace
}  // namespace programmer
