// The window operations: the title, the command dispatch, the start of a run, and the worker's lifecycle
// (one thread per run; Cancel never waits; no adapter command until the worker has ended).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "common/adapter_lock.h"
#include "programmer/core/programmer.h"
#include "tests/adapter/last_call_detail.h"
#include "tests/programmer/core/protocol_fake.h"
#include "tests/programmer/core/temp_dir.h"
#include "tests/programmer/core/test_services.h"
#include "tests/scoped_env.h"

namespace programmer {
namespace {

using testing::Pattern;
using testing::ProtocolFake;
using testing::RecordingMainWindow;
using testing::RecordingProgress;
using testing::TempDir;

TEST(TitleTest, PrefixDescriptionSuffix) {
  struct Case {
    bool open;
    std::string suffix;
    std::string title;
  };
  const std::vector<Case> cases = {
      {true, "    blink.hex / ee.bin", "Quorin7Box    D    blink.hex / ee.bin"},
      {false, "    blink.hex / ee.bin", "Quorin7Box        blink.hex / ee.bin"},
      {true, "", "Quorin7Box    D"},
      {false, "", "Quorin7Box    "},
  };
  for (const auto& c : cases) {
    adapter::testing::FakeAdapterLibrary lib;
    ProgrammerState state{lib};
    std::snprintf(state.link.DeviceNames[2].data(), 64, "D");
    state.link.SelectedDevice = 2;
    state.link.ProgrammerOpen = c.open;
    state.images.TitleSuffix = c.suffix;
    EXPECT_EQ(ComposeTitleText(state), c.title);
  }
}

TEST(DispatchTest, CommandsAndIgnoredIds) {
  adapter::testing::FakeAdapterLibrary lib;
  lib.descriptions = {"A"};
  lib.userArea = std::vector<std::uint8_t>(64, 0);
  ProgrammerState state{lib};
  RecordingMainWindow win;
  for (int id : {IDOK, IDCANCEL, 0, 1006, IDM_ABOUT}) EXPECT_FALSE(DispatchCommand(state, win, id)) << id;
  EXPECT_TRUE(lib.Calls().empty());
  EXPECT_TRUE(win.errors.empty());

  EXPECT_TRUE(DispatchCommand(state, win, IDC_RESET | (1 << 16)));  // the high 16 bits are ignored
  EXPECT_EQ(win.errors, std::vector<std::string>{texts::kNoPort});
  EXPECT_TRUE(DispatchCommand(state, win, IDM_FIND_DEVICES));
  EXPECT_TRUE(DispatchCommand(state, win, IDM_DEVICE1));
  EXPECT_EQ(lib.Calls(), (std::vector<std::string>{"FT_ListDevices 0x20000002", "FT_Open 0",
                                                   "FT_EE_UARead 64", "FT_Close"}));
  win.fileAnswers = {std::filesystem::path("/a/p.hex")};
  EXPECT_TRUE(DispatchCommand(state, win, IDM_OPEN));
  EXPECT_EQ(win.titles.back(), "Quorin7Box        p.hex");
  EXPECT_TRUE(DispatchCommand(state, win, IDM_EXIT));
  EXPECT_EQ(win.endedWith, 1);
}

TEST(StartProgrammingTest, PortIsCheckedFirstThenFileAndConfigWordIsUpdatedAnyway) {
  adapter::testing::FakeAdapterLibrary lib;
  ProgrammerState state{lib};
  RecordingMainWindow win;
  win.options = {{IDC_OSC_RC, true}};
  EXPECT_FALSE(StartProgramming(state, win));
  EXPECT_EQ(win.errors, std::vector<std::string>{texts::kNoPort});
  EXPECT_EQ(state.images.Config.Value(), 0x0000);

  win.options = {{IDC_OSC_INTERNAL, true}, {IDC_STARTUP_DELAY, true}};
  state.link.ProgrammerOpen = true;
  EXPECT_FALSE(StartProgramming(state, win));
  EXPECT_EQ(win.errors.back(), texts::kFileNotFound);
  EXPECT_EQ(state.images.Config.Value(), 0x01C7);
  EXPECT_EQ(win.progressWindowRuns, 0);
  EXPECT_TRUE(lib.Calls().empty());
}

// A run on its worker thread, with a GUI-like main window that starts it from RunProgressWindow.
class WorkerTest : public ::testing::Test {
 protected:
  WorkerTest() {
    fake.descriptions = {"A"};
    fake.userArea = std::vector<std::uint8_t>(64, 0);
    std::memcpy(fake.userArea.data(), "Quorin7Box", 10);
    state.PauseHook = [](int) {};
    EXPECT_TRUE(FindAdapters(state, win));
    EXPECT_TRUE(OpenAdapter(state, win, 0));
    state.images.ProgramFilePath = dir.Write("p.bin", Pattern(2048));
    state.images.HaveProgramFile = true;
    win.onRunProgressWindow = [this] { started = InitProgressWindow(state, progress); };
  }
  ~WorkerTest() override {
    state.CancelRequested = true;
    if (state.worker.Busy()) {
      progress->WaitEnded();
      FinishWorker(state);
    }
  }

  TempDir dir;
  ProtocolFake fake;
  ProgrammerState state{fake};
  RecordingMainWindow win;
  std::shared_ptr<RecordingProgress> progress = std::make_shared<RecordingProgress>();
  bool started = false;
};

TEST_F(WorkerTest, CompletedRunClosesWindowAndEnds) {
  ASSERT_TRUE(StartProgramming(state, win));
  ASSERT_TRUE(started);
  ASSERT_TRUE(progress->WaitEnded());
  FinishWorker(state);
  EXPECT_FALSE(state.worker.Busy());
  const auto reports = progress->WithoutSteps();
  EXPECT_EQ(reports,
            (std::vector<std::string>{"range 0 1025", "step 1", "phase память программ", "close", "ended"}));
  EXPECT_EQ(state.LastRunOutcome.load(), RunOutcome::Completed);
  // A new run may follow on the same open adapter.
  progress = std::make_shared<RecordingProgress>();
  ASSERT_TRUE(StartProgramming(state, win));
  ASSERT_TRUE(progress->WaitEnded());
  FinishWorker(state);
  EXPECT_EQ(state.LastRunOutcome.load(), RunOutcome::Completed);
}

TEST_F(WorkerTest, WhileBusyNoCommandTouchesTheAdapter) {
  fake.dead = true;  // the worker waits for an acknowledge that never comes
  ASSERT_TRUE(StartProgramming(state, win));
  while (fake.Reads() < 100) std::this_thread::yield();
  ASSERT_TRUE(state.worker.Busy());

  // "Отмена": the flag and the close request, without waiting for the worker.
  CancelProgramming(state, *progress, IDC_PROGRAM);  // not the Cancel button: nothing
  EXPECT_FALSE(state.CancelRequested);
  CancelProgramming(state, *progress, IDC_CANCEL);
  EXPECT_TRUE(state.CancelRequested);

  const auto callsBefore = fake.Calls().size();
  const auto errorsBefore = win.errors.size();
  // The worker may still be leaving programming mode; every command is refused meanwhile.
  EXPECT_FALSE(StartProgramming(state, win));
  EXPECT_FALSE(ResetLines(state, win));
  EXPECT_FALSE(FindAdapters(state, win));
  EXPECT_FALSE(OpenAdapter(state, win, 0));
  EXPECT_FALSE(SelectImageFiles(state, win));
  EXPECT_FALSE(CloseProgrammer(state, win));
  EXPECT_FALSE(win.endedWith.has_value());
  EXPECT_EQ(win.errors.size(), errorsBefore);
  EXPECT_EQ(win.progressWindowRuns, 1);

  ASSERT_TRUE(progress->WaitEnded());
  FinishWorker(state);
  EXPECT_FALSE(state.worker.Busy());
  const auto calls = fake.Calls();
  // Only the worker's own leaving writes came after the commands were refused.
  for (std::size_t i = callsBefore; i < calls.size(); ++i)
    EXPECT_EQ(calls[i].rfind("FT_Write", 0), 0u) << calls[i];
  EXPECT_EQ(fake.Written().back(), 0xFF);
  // After the cancelled run: only "close" from the Cancel and the worker's end.
  EXPECT_EQ(progress->WithoutSteps(), (std::vector<std::string>{"range 0 1025", "step 1", "close", "ended"}));
  EXPECT_EQ(state.LastRunOutcome.load(), RunOutcome::Cancelled);

  // Now the commands work again.
  EXPECT_TRUE(ResetLines(state, win));
  EXPECT_EQ(fake.Calls().back(), "FT_Write 0xFF");
}

TEST_F(WorkerTest, CancelRequestedIsClearedWhenTheWindowStartsTheRun) {
  state.CancelRequested = true;  // left over from an earlier run
  ASSERT_TRUE(StartProgramming(state, win));
  ASSERT_TRUE(progress->WaitEnded());
  FinishWorker(state);
  EXPECT_EQ(state.LastRunOutcome.load(), RunOutcome::Completed);
}

TEST_F(WorkerTest, CancelDuringEntryPauseFromTheGuiThread) {
  // The entry pause blocks until the test thread has cancelled.
  std::atomic<bool> inPause{false}, release{false};
  state.PauseHook = [&](int ms) {
    if (ms == 1000) {
      inPause = true;
      while (!release) std::this_thread::yield();
    }
  };
  ASSERT_TRUE(StartProgramming(state, win));
  while (!inPause) std::this_thread::yield();
  CancelProgramming(state, *progress, IDC_CANCEL);
  release = true;
  ASSERT_TRUE(progress->WaitEnded());
  FinishWorker(state);
  EXPECT_EQ(fake.Written().size(), 1 + 4u);  // 0xFF at open, then 0xFD 0xFC 0xFD 0xFF
  EXPECT_EQ(state.LastRunOutcome.load(), RunOutcome::Cancelled);
}

// The failed call a run remembered is named once: on the progress window when it is still open after
// programming mode has been left, else (the user cancelled, also while that box was on its way to a
// window that "Отмена" then closed) in the main window's box once the worker has ended. A cancelled run
// stays cancelled; a run without a failure shows nothing more.
TEST(FinishWorkerTest, ARememberedFailureIsNamedOnceAlsoAfterCancel) {
  struct Case {
    const char* name;
    bool failWrite;    // the run's first write fails
    bool deadBoard;    // the board never acknowledges: the run waits until "Отмена"
    bool cancelAtBox;  // "Отмена" while the progress window's error box is on its way
    RunOutcome outcome;
    bool onProgress, onMain;
  };
  const std::vector<Case> cases = {
      {"cancelled, with a failed write", true, true, false, RunOutcome::Cancelled, false, true},
      {"cancelled, without a failure", false, true, false, RunOutcome::Cancelled, false, false},
      {"completed, with a failed write", true, false, false, RunOutcome::AdapterError, true, false},
      {"cancelled while the box was on its way", true, false, true, RunOutcome::AdapterError, true, true},
  };
  const std::string text = "Ошибка адаптера при программировании: FT_Write вернула FT_IO_ERROR (4)";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    adapter::testing::LastCallDetail<ProtocolFake> fake;
    fake.descriptions = {"A"};
    fake.userArea = std::vector<std::uint8_t>(64, 0);
    std::memcpy(fake.userArea.data(), "Quorin7Box", 10);
    fake.SetDetail("FT_Write", "stalled");
    ProgrammerState state{fake};
    state.PauseHook = [](int) {};
    RecordingMainWindow win;
    ASSERT_TRUE(FindAdapters(state, win));
    ASSERT_TRUE(OpenAdapter(state, win, 0));
    state.images.ProgramFilePath = dir.Write("p.bin", Pattern(2048));
    state.images.HaveProgramFile = true;
    auto progress = std::make_shared<RecordingProgress>();
    win.onRunProgressWindow = [&] { ASSERT_TRUE(InitProgressWindow(state, progress)); };
    fake.dead = c.deadBoard;
    // Write 1 was the open's 0xFF.
    fake.writeStatus = [&](std::size_t n) { return c.failWrite && n == 2 ? FT_IO_ERROR : FT_OK; };
    fake.onRead = [&](std::size_t n) {
      if (c.deadBoard && n == 100) CancelProgramming(state, *progress, IDC_CANCEL);
    };
    progress->onReport = [&](const std::string& line) {
      if (c.cancelAtBox && line.rfind("error", 0) == 0) CancelProgramming(state, *progress, IDC_CANCEL);
    };
    ASSERT_TRUE(StartProgramming(state, win));
    ASSERT_TRUE(progress->WaitEnded());
    FinishWorker(state, win);
    FinishWorker(state, win);  // a second call after the join shows nothing more
    EXPECT_FALSE(state.worker.Busy());
    EXPECT_EQ(state.LastRunOutcome.load(), c.outcome);
    EXPECT_EQ(progress->Count("error " + text + " | stalled"), c.onProgress ? 1 : 0);
    EXPECT_EQ(win.errors, c.onMain ? std::vector<std::string>{text} : std::vector<std::string>{});
    EXPECT_EQ(win.details, c.onMain ? std::vector<std::string>{"stalled"} : std::vector<std::string>{});
    EXPECT_TRUE(state.link.ProgrammerOpen);
  }
}

// --- The adapter's lock during a run ------------------------------------------------------------------
// The fake names no adapter (an empty key: one lock for the whole backend); the locks live in the test's
// own folder. `other` stands for another process: a change of the EEPROM, or a run through the chip's
// other channel.
class RunLockTest : public WorkerTest {
 protected:
  RunLockTest() { runtime.Set(dir.path().string()); }
  bool Hold(common::AdapterUse use) {
    std::string error;
    const bool held = other.Acquire("", use, {.limit = std::chrono::milliseconds(0)}, error);
    EXPECT_TRUE(held || !error.empty());
    return held;
  }
  // Waits (test thread) until the progress window shows `line`; false after 30 s.
  bool WaitForReport(const std::string& line) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      const auto reports = progress->Reports();
      if (std::find(reports.begin(), reports.end(), line) != reports.end()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  void RunToItsEnd() {
    ASSERT_TRUE(progress->WaitEnded());
    FinishWorker(state);
  }

  testing_support::ScopedEnv runtime{"XDG_RUNTIME_DIR", std::nullopt};
  common::AdapterLock other;
  const std::string waitForChange = "phase " + common::AdapterLockWaitText(common::AdapterUse::Change);
};

// While the EEPROM is being changed the run says it waits and sends nothing; it begins once the change
// has released the lock, and the erase phase is shown again.
TEST_F(RunLockTest, ARunWaitsWhileTheAdaptersEepromIsBeingChanged) {
  ASSERT_TRUE(Hold(common::AdapterUse::Change));
  const std::size_t written = fake.Written().size();
  ASSERT_TRUE(StartProgramming(state, win));
  ASSERT_TRUE(WaitForReport(waitForChange));
  EXPECT_EQ(fake.Written().size(), written);
  other.Release();
  ASSERT_NO_FATAL_FAILURE(RunToItsEnd());
  EXPECT_EQ(state.LastRunOutcome.load(), RunOutcome::Completed);
  EXPECT_EQ(progress->WithoutSteps(),
            (std::vector<std::string>{"range 0 1025", "step 1", waitForChange, "phase Очистка памяти",
                                      "phase память программ", "close", "ended"}));
}

// "Отмена" during the wait, and a wait that runs out: the run ends without a byte sent; only the wait
// that ran out says why, in an error box after which the window closes.
TEST_F(RunLockTest, ARunThatNeverGetsTheLockSendsNothing) {
  for (const bool cancel : {true, false}) {
    SCOPED_TRACE(cancel ? "cancelled" : "wait ran out");
    progress = std::make_shared<RecordingProgress>();
    state.AdapterLockWait = cancel ? std::chrono::milliseconds(30000) : std::chrono::milliseconds(50);
    ASSERT_TRUE(Hold(common::AdapterUse::Change));
    const std::size_t written = fake.Written().size();
    ASSERT_TRUE(StartProgramming(state, win));
    if (cancel) {
      ASSERT_TRUE(WaitForReport(waitForChange));
      CancelProgramming(state, *progress, IDC_CANCEL);
    }
    ASSERT_NO_FATAL_FAILURE(RunToItsEnd());
    EXPECT_EQ(fake.Written().size(), written);
    const auto reports = progress->WithoutSteps();
    ASSERT_EQ(reports.size(), cancel ? 5u : 6u);
    if (cancel) {
      EXPECT_EQ(state.LastRunOutcome.load(), RunOutcome::Cancelled);
      EXPECT_EQ(reports[3], "close");
    } else {
      EXPECT_EQ(state.LastRunOutcome.load(), RunOutcome::AdapterBusy);
      EXPECT_EQ(reports[3].rfind(std::string("error ") + texts::kRunNotStarted +
                                     "EEPROM этого адаптера дольше 0 с меняет другой процесс (",
                                 0),
                0u)
          << reports[3];
      EXPECT_EQ(reports[4], "close");
    }
    other.Release();
  }
}

// Runs share the lock: a run through the other channel does not hold this one up. A change cannot have
// the lock while the run has it, and can as soon as the run has ended.
TEST_F(RunLockTest, RunsShareTheLockAndKeepChangesOutUntilTheyEnd) {
  ASSERT_TRUE(Hold(common::AdapterUse::Programming));
  fake.dead = true;  // the run waits for an acknowledge until "Отмена"
  ASSERT_TRUE(StartProgramming(state, win));
  while (fake.Reads() < 10) std::this_thread::yield();
  other.Release();
  EXPECT_FALSE(Hold(common::AdapterUse::Change));
  CancelProgramming(state, *progress, IDC_CANCEL);
  ASSERT_NO_FATAL_FAILURE(RunToItsEnd());
  EXPECT_EQ(state.LastRunOutcome.load(), RunOutcome::Cancelled);
  EXPECT_TRUE(Hold(common::AdapterUse::Change));
  for (const auto& report : progress->Reports()) EXPECT_EQ(report.find("Ожидание"), std::string::npos);
}

}  // namespace
}  // namespace programmer
