// The programming sequence against the recording fake with a well-behaved or a dead board: the exact
// byte stream, the pauses, the reports to the progress window, every way a run ends, and the library
// calls that fail during a run.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

#include "programmer/core/programmer.h"
#include "tests/adapter/last_call_detail.h"
#include "tests/programmer/core/expected_stream.h"
#include "tests/programmer/core/protocol_fake.h"
#include "tests/programmer/core/temp_dir.h"
#include "tests/programmer/core/test_services.h"

namespace programmer {
namespace {

using testing::ExpectedRun;
using testing::Pattern;
using testing::ProtocolFake;
using testing::RecordingProgress;
using testing::TempDir;
using Bytes = std::vector<std::uint8_t>;
namespace board = common::board;

class SequenceTest : public ::testing::Test {
 protected:
  SequenceTest() {
    state.link.ProgrammerOpen = true;
    state.link.AdapterHandle = ProtocolFake::Handle();
    state.PauseHook = [this](int ms) {
      std::lock_guard<std::mutex> g(pausesMutex);
      pauses.push_back(ms);
      pausedMs += ms;
      if (onPause) onPause(ms);
    };
    // The run's clock: the pauses, and one millisecond for every pin read (the writes take no time).
    state.ClockHook = [this] { return Clock::time_point{} + Millis(PausedMs() + fake.Reads()); };
    state.ProgressWindowOpen = true;
    programBytes = Pattern(2048, 1);
    dataBytes = Pattern(64, 99);
    state.images.ProgramFilePath = dir.Write("prog.bin", programBytes);
    state.images.DataFilePath = dir.Write("ee.bin", dataBytes);
    state.images.HaveProgramFile = true;
    state.images.Config = ConfigWord{0xF8, 0x01};
  }
  // A state of a case's own, on its own fake: the fixture's images, an open adapter, the window open.
  void OpenLike(ProgrammerState& run) const {
    run.link.ProgrammerOpen = true;
    run.link.AdapterHandle = ProtocolFake::Handle();
    run.images = state.images;
    run.ProgressWindowOpen = true;
  }
  Bytes ProgramWithConfig() const {
    Bytes image = programBytes;
    image.push_back(state.images.Config.low);
    image.push_back(state.images.Config.high);
    return image;
  }
  std::vector<int> Pauses() {
    std::lock_guard<std::mutex> g(pausesMutex);
    return pauses;
  }
  std::int64_t PausedMs() {
    std::lock_guard<std::mutex> g(pausesMutex);
    return pausedMs;
  }
  static std::chrono::milliseconds Millis(std::int64_t ms) { return std::chrono::milliseconds(ms); }
  // Cancel as "Отмена" does it: the flag, and no more reports to the window.
  void Cancel() {
    state.CancelRequested = true;
    state.ProgressWindowOpen = false;
  }

  using Clock = std::chrono::steady_clock;

  TempDir dir;
  adapter::testing::LastCallDetail<ProtocolFake> fake;
  ProgrammerState state{fake};
  RecordingProgress progress;
  std::mutex pausesMutex;
  std::vector<int> pauses;
  std::int64_t pausedMs = 0;
  std::function<void(int)> onPause;
  Bytes programBytes, dataBytes;
};

TEST_F(SequenceTest, RunWithoutDataImage) {
  RunProgramming(state, progress);
  const Bytes written = fake.Written();
  EXPECT_EQ(written.size(), 36910u);
  EXPECT_EQ(written, ExpectedRun(ProgramWithConfig(), {}));
  EXPECT_EQ(Pauses(), (std::vector<int>{100, 1000, 10, 1, 100}));
  EXPECT_EQ(progress.WithoutSteps(), (std::vector<std::string>{"phase память программ", "close"}));
  EXPECT_EQ(progress.Count("stepit"), 1025);
  EXPECT_EQ(state.LastRunOutcome.load(), RunOutcome::Completed);
  EXPECT_TRUE(state.link.ProgrammerOpen);
}

TEST_F(SequenceTest, RunWithDataImage) {
  state.images.HaveDataFile = true;
  RunProgramming(state, progress);
  EXPECT_EQ(fake.Written(), ExpectedRun(ProgramWithConfig(), dataBytes));
  EXPECT_EQ(Pauses(), (std::vector<int>{100, 1000, 10, 1, 10, 1, 100}));
  EXPECT_EQ(progress.WithoutSteps(), (std::vector<std::string>{"phase память программ", "phase память данных",
                                                               "range 0 64", "step 1", "close"}));
  EXPECT_EQ(progress.Count("stepit"), 1025 + 64);
  EXPECT_EQ(state.LastRunOutcome.load(), RunOutcome::Completed);
}

TEST_F(SequenceTest, WordFramesSendHighByteFirstMostSignificantBitFirst) {
  Bytes image(2048, 0xFF);
  image[0] = 0x12;
  image[1] = 0x34;
  state.images.ProgramFilePath = dir.Write("two.bin", Bytes{0x12, 0x34});
  RunProgramming(state, progress);
  const Bytes w = fake.Written();
  auto bitsOfFrame = [&](std::size_t frameStart) {
    std::string bits;
    for (int i = 0; i < 16; ++i) bits += w[frameStart + 2 + 2 * i + 1] == 0x0C ? '1' : '0';
    return bits;
  };
  const std::size_t first = 6;                   // after entry and erase
  const std::size_t config = first + 1024 * 36;  // the 1025th frame
  EXPECT_EQ(bitsOfFrame(first), "0011010000010010");
  EXPECT_EQ(bitsOfFrame(config), "0000000111111000");  // oscillator flag 1, option byte 0xF8
}

// Cancel at the points a run can notice it; each leaves with 0xFD, 100 ms, 0xFF and no message.
TEST_F(SequenceTest, CancelDuringEntryPause) {
  onPause = [this](int ms) {
    if (ms == 1000) Cancel();
  };
  RunProgramming(state, progress);
  EXPECT_EQ(fake.Written(), (Bytes{0xFD, 0xFC, 0xFD, 0xFF}));
  EXPECT_EQ(Pauses(), (std::vector<int>{100, 1000, 100}));
  EXPECT_TRUE(progress.Reports().empty());
  EXPECT_EQ(state.LastRunOutcome.load(), RunOutcome::Cancelled);
}

TEST_F(SequenceTest, CancelWhileBitsAreClockedCompletesTheFrame) {
  // Write 6 + 36 * 5 + 10: in the middle of the bits of word frame 5.
  fake.onWrite = [this](std::size_t n, std::uint8_t) {
    if (n == 6 + 36 * 5 + 10) Cancel();
  };
  state.ProgressWindowOpen = true;
  RunProgramming(state, progress);
  const Bytes w = fake.Written();
  ASSERT_EQ(w.size(), 6u + 36 * 6 + 2);
  const Bytes expected = ExpectedRun(ProgramWithConfig(), {});
  EXPECT_TRUE(std::equal(w.begin(), w.end() - 2, expected.begin()));
  EXPECT_EQ(w[w.size() - 3], 0x1C);  // the frame's strobe rose before leaving
  EXPECT_EQ(Bytes(w.end() - 2, w.end()), (Bytes{0xFD, 0xFF}));
  EXPECT_EQ(Pauses().back(), 100);
  // Reports after the Cancel are dropped: five frames stepped, the interrupted one no more.
  EXPECT_EQ(progress.Count("stepit"), 5);
  EXPECT_EQ(progress.Count("close"), 0);
  EXPECT_EQ(state.LastRunOutcome.load(), RunOutcome::Cancelled);
}

TEST_F(SequenceTest, CancelInAWaitOfADeadBoard) {
  fake.dead = true;  // no acknowledge ever: the run waits in the first erase frame
  fake.onRead = [this](std::size_t n) {
    if (n == 5000) Cancel();
  };
  RunProgramming(state, progress);
  EXPECT_EQ(fake.Written(), (Bytes{0xFD, 0xFC, 0x0C, 0xFD, 0xFF}));
  EXPECT_GE(fake.Reads(), 5000u);
  EXPECT_EQ(state.LastRunOutcome.load(), RunOutcome::Cancelled);
}

// A board that does not answer is read back to back only at first; a longer wait reads it about once per
// kSlowPollInterval, and after kLongWaitAfter once per kLongWaitPollInterval, so waiting costs almost no
// processor time. Counted over 200 ms early in a wait: back-to-back reads of the fake would number in the
// hundreds of thousands, paced reads about 40; over 400 ms after the first second about 8 (80 at the
// first pace).
TEST_F(SequenceTest, ALongWaitForADeadBoardReadsItAtAnEasyPace) {
  fake.dead = true;
  std::size_t readsEarly = 0;
  std::size_t readsLate = 0;
  std::thread canceller([this, &readsEarly, &readsLate] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::size_t before = fake.Reads();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    readsEarly = fake.Reads() - before;
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    before = fake.Reads();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    readsLate = fake.Reads() - before;
    Cancel();
  });
  RunProgramming(state, progress);
  canceller.join();
  EXPECT_GT(readsEarly, 0u);
  EXPECT_LT(readsEarly, 2000u);
  EXPECT_GT(readsLate, 0u);
  EXPECT_LT(readsLate, 30u);
  EXPECT_EQ(fake.Written(), (Bytes{0xFD, 0xFC, 0x0C, 0xFD, 0xFF}));
  EXPECT_EQ(state.LastRunOutcome.load(), RunOutcome::Cancelled);
}

TEST_F(SequenceTest, CancelDuringLastWordWithDataImageStopsInDataPhase) {
  state.images.HaveDataFile = true;
  fake.onWrite = [this](std::size_t n, std::uint8_t) {
    if (n == 6 + 36 * 1024 + 10) Cancel();
  };
  RunProgramming(state, progress);
  const Bytes w = fake.Written();
  const Bytes expected = ExpectedRun(ProgramWithConfig(), dataBytes);
  const std::size_t programEnd = 6 + 36 * 1025 + 2;  // through the end marker
  ASSERT_EQ(w.size(), programEnd + 2);
  EXPECT_TRUE(std::equal(w.begin(), w.begin() + programEnd, expected.begin()));
  EXPECT_EQ(Bytes(w.end() - 2, w.end()), (Bytes{0xFD, 0xFF}));
  EXPECT_EQ(Pauses(), (std::vector<int>{100, 1000, 10, 1, 10, 100}));
  EXPECT_EQ(progress.Count("phase память данных"), 0);
}

TEST_F(SequenceTest, CancelDuringLastWordWithoutDataImageCompletes) {
  fake.onWrite = [this](std::size_t n, std::uint8_t) {
    if (n == 6 + 36 * 1024 + 10) Cancel();
  };
  RunProgramming(state, progress);
  EXPECT_EQ(fake.Written(), ExpectedRun(ProgramWithConfig(), {}));
  EXPECT_EQ(progress.Count("close"), 0);  // the closing request found the window already closed
  EXPECT_EQ(state.LastRunOutcome.load(), RunOutcome::Completed);
}

TEST_F(SequenceTest, CancelSetBeforeAWaitAbortsEvenWhenTheLevelIsThere) {
  state.CancelRequested = true;
  WaitReady(state);  // D6 is high: the level is there, the flag still ends the step
  EXPECT_FALSE(EnterProgrammingMode(state));
  EXPECT_EQ(fake.Written(), (Bytes{0xFD, 0xFC, 0xFD, 0xFF}));
}

TEST_F(SequenceTest, MissingProgramImageAfterErase) {
  state.images.ProgramFilePath = dir.path() / "deleted.bin";
  std::size_t writtenAtMessage = 0;
  progress.onReport = [&](const std::string& line) {
    if (line.rfind("error", 0) == 0) writtenAtMessage = fake.Written().size();
  };
  RunProgramming(state, progress);
  EXPECT_EQ(fake.Written(), (Bytes{0xFD, 0xFC, 0x0C, 0x1C, 0x0C, 0x1C, 0xFD, 0xFF}));
  EXPECT_EQ(writtenAtMessage, 6u);  // the box comes while the lines still hold their last state
  EXPECT_EQ(progress.Reports(), (std::vector<std::string>{"phase память программ",
                                                          std::string("error ") + texts::kFileNotFound}));
  EXPECT_EQ(state.LastRunOutcome.load(), RunOutcome::ImageError);
}

TEST_F(SequenceTest, MissingDataImageAfterProgramMemoryAndDataStart) {
  state.images.HaveDataFile = true;
  state.images.DataFilePath = dir.path() / "deleted.bin";
  RunProgramming(state, progress);
  const Bytes w = fake.Written();
  const std::size_t programEnd = 6 + 36 * 1025 + 2;
  ASSERT_EQ(w.size(), programEnd + 4 + 2);
  EXPECT_EQ(Bytes(w.begin() + programEnd, w.end()), (Bytes{0x08, 0x1C, 0x0C, 0x1C, 0xFD, 0xFF}));
  EXPECT_EQ(progress.WithoutSteps(),
            (std::vector<std::string>{"phase память программ", "phase память данных", "range 0 64", "step 1",
                                      std::string("error ") + texts::kFileNotFound}));
  EXPECT_EQ(progress.Count("close"), 0);
}

// A board that answers on D6 only after `lag` pin reads: after the entry and after every fall and rise
// of the strobe D4 (strobe low: acknowledged, D6 low; strobe high: ready, D6 high). So each wait of a run
// takes lag + 1 good reads. It counts the frames started (the strobe falling with D2 high: the erase and
// data-phase commands and every data frame) while it was not ready.
class SlowBoard : public adapter::sim::PinDevice {
 public:
  explicit SlowBoard(int lag) : lag_(lag), readsLeft_(lag) {}
  void PinsWritten(std::uint8_t levels, std::uint8_t, adapter::sim::Clock::time_point) override {
    const bool strobe = (levels & board::kD4) != 0;
    const bool was = (lines_ & board::kD4) != 0;
    lines_ = levels;
    if (strobe == was) return;
    if (!strobe && (levels & board::kD2) != 0 && !d6_) ++earlyFrames;
    target_ = strobe;
    readsLeft_ = lag_;
  }
  std::uint8_t PinsRead(adapter::sim::Clock::time_point) override {
    if (readsLeft_ > 0) {
      --readsLeft_;
    } else {
      d6_ = target_;
    }
    return d6_ ? board::kIdle : static_cast<std::uint8_t>(board::kIdle & ~board::kD6);
  }
  void Detached() override {}

  int earlyFrames = 0;

 private:
  const int lag_;
  int readsLeft_;
  std::uint8_t lines_ = board::kIdle;
  bool d6_ = false;  // not ready until the entry has settled
  bool target_ = true;
};

constexpr int kLag = 3;
constexpr std::size_t kWaitsWithoutData = 1 + 3 + 2 * 1025;  // entry, erase, two per word frame
const std::string kWriteDetail = "Адаптер не принял байт: передача по USB остановлена.";
const std::string kReadDetail = "Адаптер не ответил на чтение выводов.";

std::string ErrorReport(const CallFailure& failure) {
  return "error " + AdapterErrorText(failure) + " | " + failure.detail;
}

// One library call fails, or a few do, while the board goes on answering: the run makes every write and
// read it makes on a sound adapter, a failed read is never taken for the board's answer, and after
// leaving programming mode the first failed call is reported instead of success, then the window closes.
TEST_F(SequenceTest, AFailedCallIsReportedAfterTheWholeRunInsteadOfSuccess) {
  struct Case {
    const char* name;
    std::set<std::size_t> failingWrites;  // by write number, with `writeFailure`
    FT_STATUS writeFailure;
    std::set<std::size_t> failingReads;  // by read number, with `readFailure`
    FT_STATUS readFailure;
    CallFailure reported;
  };
  const std::size_t lastWrite = 36910;  // the 0xFF that leaves programming mode
  const std::vector<Case> cases = {
      // Reads 1..4 are the entry's wait: the board is not ready at read 2.
      {"a read fails while the board is not ready yet",
       {},
       FT_OK,
       {2},
       FT_IO_ERROR,
       {"FT_GetBitMode", FT_IO_ERROR, kReadDetail}},
      // Reads 97..100 are the wait for ready ahead of word frame 10.
      {"a read fails in the wait ahead of a frame",
       {},
       FT_OK,
       {98},
       FT_OTHER_ERROR,
       {"FT_GetBitMode", FT_OTHER_ERROR, kReadDetail}},
      {"a write fails among the bits of a frame",
       {6 + 36 * 5 + 10},
       FT_IO_ERROR,
       {},
       FT_OK,
       {"FT_Write", FT_IO_ERROR, kWriteDetail}},
      {"the last write of the run fails",
       {lastWrite},
       FT_FAILED_TO_WRITE_DEVICE,
       {},
       FT_OK,
       {"FT_Write", FT_FAILED_TO_WRITE_DEVICE, kWriteDetail}},
      {"a write and later a read fail: the first is reported",
       {50},
       FT_IO_ERROR,
       {300},
       FT_DEVICE_NOT_FOUND,
       {"FT_Write", FT_IO_ERROR, kWriteDetail}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    adapter::testing::LastCallDetail<ProtocolFake> lib;
    ProgrammerState run{lib};
    OpenLike(run);
    std::vector<int> runPauses;
    run.PauseHook = [&](int ms) { runPauses.push_back(ms); };
    auto board = std::make_shared<SlowBoard>(kLag);
    lib.device = board;
    lib.SetDetail("FT_Write", kWriteDetail);
    lib.SetDetail("FT_GetBitMode", kReadDetail);
    lib.writeStatus = [&](std::size_t n) { return c.failingWrites.count(n) ? c.writeFailure : FT_OK; };
    lib.readStatus = [&](std::size_t n) { return c.failingReads.count(n) ? c.readFailure : FT_OK; };
    lib.onRead = [&](std::size_t n) {
      if (n == 1'000'000) run.CancelRequested = true;  // a run that waits for ever fails instead of hanging
    };
    RecordingProgress reports;
    RunProgramming(run, reports);

    EXPECT_EQ(lib.Written(), ExpectedRun(ProgramWithConfig(), {}));
    EXPECT_EQ(board->earlyFrames, 0);
    EXPECT_EQ(lib.Reads(), (kLag + 1) * kWaitsWithoutData + c.failingReads.size());
    EXPECT_EQ(runPauses, (std::vector<int>{100, 1000, 10, 1, 100}));
    EXPECT_EQ(run.LastRunOutcome.load(), RunOutcome::AdapterError);
    EXPECT_EQ(run.RunLog.firstFailure, c.reported);
    EXPECT_EQ(reports.WithoutSteps(),
              (std::vector<std::string>{"phase память программ", ErrorReport(c.reported), "close"}));
    EXPECT_EQ(reports.Count("stepit"), 1025);
  }
}

TEST(AdapterErrorTextTest, NamesTheOperationAndTheStatus) {
  EXPECT_EQ(AdapterErrorText({"FT_Write", FT_IO_ERROR, ""}),
            "Ошибка адаптера при программировании: FT_Write вернула FT_IO_ERROR (4)");
  EXPECT_EQ(AdapterErrorText({"FT_GetBitMode", FT_OTHER_ERROR, "x"}),
            "Ошибка адаптера при программировании: FT_GetBitMode вернула FT_OTHER_ERROR (18)");
  EXPECT_EQ(AdapterErrorText({"FT_Write", 4000, ""}),
            "Ошибка адаптера при программировании: FT_Write вернула статус 4000");
}

// Whether a run ends by itself: only when the pin writes, or the pin reads, have failed at every call
// for a second without a success of their kind between (the adapter is gone, or can no longer drive the
// board); a board that does not answer while the calls succeed, or reads that fail in shorter streaks,
// keep the run waiting until "Отмена". A failed write leaves the pins as they were, as on a bench adapter
// with a write fault. The clock is the fixture's: 1 ms per read.
TEST_F(SequenceTest, OnlyCallsFailingForASecondEndTheRunWithoutCancel) {
  struct Case {
    const char* name;
    bool deadBoard;              // D6 stays high: no acknowledge ever
    std::size_t failsFromWrite;  // 0: never; else every write fails from this write on
    bool readsFailWithWrites;    // from that write on the reads fail as well: the adapter is gone
    std::function<FT_STATUS(std::size_t)> readStatus;  // by read number (besides a gone adapter)
    std::size_t cancelAtRead;                          // the user's "Отмена" (0: none)
    Bytes written;                                     // empty: checked apart
    RunOutcome outcome;
    std::optional<CallFailure> reported;  // the error box; none on a cancelled run
  };
  auto failAll = [](std::size_t) { return FT_IO_ERROR; };
  auto failAllBut = [](std::size_t every) {
    return [every](std::size_t n) { return n % every == 0 ? FT_OK : FT_IO_ERROR; };
  };
  const std::vector<Case> cases = {
      {"the adapter goes in the middle of a frame",
       false,
       6 + 36 * 13 + 20,
       true,
       nullptr,
       0,
       {},
       RunOutcome::AdapterError,
       CallFailure{"FT_Write", FT_IO_ERROR, kWriteDetail}},
      // The board never sees the strobe rise and never gets ready; the reads say so.
      {"the writes fail from the middle of a frame, the reads do not",
       false,
       6 + 36 * 13 + 20,
       false,
       nullptr,
       0,
       {},
       RunOutcome::AdapterError,
       CallFailure{"FT_Write", FT_IO_ERROR, kWriteDetail}},
      // The board stays ready and never sees the erase command; the entry's failed writes are more than a
      // second old when its wait has seen the board ready.
      {"every write fails from the start, the reads do not",
       false,
       1,
       false,
       nullptr,
       0,
       {0xFD, 0xFC, 0xFD, 0xFF},
       RunOutcome::AdapterError,
       CallFailure{"FT_Write", FT_IO_ERROR, kWriteDetail}},
      {"every pin read fails from the start",
       false,
       0,
       false,
       failAll,
       0,
       {0xFD, 0xFC, 0xFD, 0xFF},
       RunOutcome::AdapterError,
       CallFailure{"FT_GetBitMode", FT_IO_ERROR, kReadDetail}},
      {"a board that never answers, with good reads",
       true,
       0,
       false,
       nullptr,
       5000,
       {0xFD, 0xFC, 0x0C, 0xFD, 0xFF},
       RunOutcome::Cancelled,
       std::nullopt},
      // Streaks of 999 failed reads (999 ms), each ended by a good read.
      {"failing streaks shorter than a second",
       true,
       0,
       false,
       failAllBut(1000),
       5000,
       {0xFD, 0xFC, 0x0C, 0xFD, 0xFF},
       RunOutcome::Cancelled,
       std::nullopt},
      // Streaks of 1001 failed reads: the first one reaches a second. The entry's first good read is read
      // 1002, but the run has ended by then.
      {"a failing streak of a second",
       true,
       0,
       false,
       failAllBut(1002),
       5000,
       {0xFD, 0xFC, 0xFD, 0xFF},
       RunOutcome::AdapterError,
       CallFailure{"FT_GetBitMode", FT_IO_ERROR, kReadDetail}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    adapter::testing::LastCallDetail<ProtocolFake> lib;
    ProgrammerState run{lib};
    OpenLike(run);
    std::int64_t paused = 0;
    run.PauseHook = [&](int ms) { paused += ms; };
    run.ClockHook = [&] { return Clock::time_point{} + Millis(paused + std::int64_t(lib.Reads())); };
    lib.dead = c.deadBoard;
    lib.SetDetail("FT_Write", kWriteDetail);
    lib.SetDetail("FT_GetBitMode", kReadDetail);
    lib.failedWritesLeavePins = true;
    std::atomic<bool> failing{false};
    std::size_t readsWhenFailing = 0;
    lib.writeStatus = [&](std::size_t n) {
      if (c.failsFromWrite != 0 && n >= c.failsFromWrite && !failing.exchange(true))
        readsWhenFailing = lib.Reads();
      return failing ? FT_IO_ERROR : FT_OK;
    };
    lib.readStatus = [&](std::size_t n) {
      if (failing && c.readsFailWithWrites) return FT_STATUS(FT_IO_ERROR);
      return c.readStatus ? c.readStatus(n) : FT_OK;
    };
    lib.onRead = [&](std::size_t n) {
      if (n == c.cancelAtRead || n == 1'000'000) {
        run.CancelRequested = true;
        run.ProgressWindowOpen = false;
      }
    };
    RecordingProgress reports;
    RunProgramming(run, reports);

    EXPECT_EQ(run.LastRunOutcome.load(), c.outcome);
    std::vector<std::string> expectedReports;
    if (c.reported) expectedReports = {ErrorReport(*c.reported), "close"};
    if (c.written.empty()) {
      // The frame in progress is written to its end (its writes fail), the next wait sees nothing but
      // failures, or a board that is not ready, for a second, then the run leaves programming mode.
      const Bytes full = ExpectedRun(ProgramWithConfig(), {});
      Bytes expected(full.begin(), full.begin() + 6 + 36 * 14);
      expected.insert(expected.end(), {0xFD, 0xFF});
      EXPECT_EQ(lib.Written(), expected);
      EXPECT_EQ(lib.Reads() - readsWhenFailing, 1000u);
      expectedReports.insert(expectedReports.begin(), "phase память программ");
      EXPECT_EQ(reports.Count("stepit"), 14);
    } else {
      EXPECT_EQ(lib.Written(), c.written);
    }
    EXPECT_EQ(reports.WithoutSteps(), expectedReports);
  }
}

TEST_F(SequenceTest, IntelHexImageIsSentAsDecodedWords) {
  state.images.ProgramFilePath = dir.Write("blink.hex", ":0400000012345678E8\n:00000001FF\n");
  RunProgramming(state, progress);
  Bytes image(2048, 0xFF);
  image[0] = 0x12;
  image[1] = 0x34;
  image[2] = 0x56;
  image[3] = 0x78;
  image.push_back(0xF8);
  image.push_back(0x01);
  EXPECT_EQ(fake.Written(), ExpectedRun(image, {}));
}

TEST_F(SequenceTest, IntelHexBrokenAtRunTimeEndsLikeAMissingFile) {
  state.images.ProgramFilePath = dir.Write("blink.hex", ":0400000012345678E9\n:00000001FF\n");
  RunProgramming(state, progress);
  EXPECT_EQ(fake.Written(), (Bytes{0xFD, 0xFC, 0x0C, 0x1C, 0x0C, 0x1C, 0xFD, 0xFF}));
  const auto reports = progress.Reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[1].find("строка 1"), std::string::npos) << reports[1];
  EXPECT_EQ(state.LastRunOutcome.load(), RunOutcome::ImageError);
}

}  // namespace
}  // namespace programmer
