/*
 * Carries one programming run from the menu command to the joined worker, and keeps the window
 * title and the adapter menu in step with the link. StartProgramming checks the preconditions and
 * runs the modal progress window, whose creation calls InitProgressWindow to start the worker. The
 * worker takes the adapter's lock, runs the sequence and reports WorkerEnded, after which
 * FinishWorker joins it. The two threads meet through the atomics CancelRequested and
 * ProgressWindowOpen, while RunLog is read here only after the join.
 */
#include "programmer/core/windows.h"

#include <utility>

#include "programmer/core/ids.h"
#include "programmer/core/images.h"
#include "programmer/core/link.h"
#include "programmer/core/sequence.h"
#include "programmer/core/texts.h"

namespace programmer {

namespace {

// The acquire load pairs with the release stores in InitProgressWindow and CancelProgramming.
bool WindowOpen(const ProgrammerState& state) {
  return state.ProgressWindowOpen.load(std::memory_order_acquire);
}

// A run shares the lock of its physical adapter with the other runs (the other channel of an FT2232C may
// be programming as well) and waits, with the progress window saying so, while the adapter's EEPROM is
// being changed: nothing reaches the pins before. False when the run must not begin: "Отмена" during the
// wait, or no lock within AdapterLockWait (the error box, then the window's close request).
bool HoldRunLock(ProgrammerState& state, ProgressServices& progress, common::AdapterLock& lock) {
  // Remembers whether the phase text was replaced, so that it is put back only after a real wait.
  bool waited = false;
  common::AdapterLockWait wait;
  wait.limit = state.AdapterLockWait;
  wait.onWait = [&](common::AdapterUse holder) {
    waited = true;
    if (WindowOpen(state)) progress.SetPhaseText(common::AdapterLockWaitText(holder));
  };
  wait.stop = [&] { return state.CancelRequested.load(std::memory_order_acquire); };
  std::string error;
  const std::string key = state.library.PhysicalAdapterKey(state.link.AdapterHandle);
  if (lock.Acquire(key, common::AdapterUse::Programming, wait, error)) {
    if (waited && WindowOpen(state)) progress.SetPhaseText(texts::kPhaseErase);
    return true;
  }
  // RunProgramming is skipped on this path, so the log is cleared here. Otherwise FinishWorker
  // could show an unshown failure of the previous run again.
  state.RunLog = RunCallLog{};
  // An empty error means that the wait was stopped by a cancel; any other text is the reason the
  // lock was not obtained.
  state.LastRunOutcome.store(error.empty() ? RunOutcome::Cancelled : RunOutcome::AdapterBusy);
  if (!error.empty() && WindowOpen(state)) {
    progress.ShowError(texts::kRunNotStarted + error);
    progress.RequestClose();
  }
  return false;
}

}  // namespace

std::string ComposeTitleText(const ProgrammerState& state) {
  std::string title = texts::kTitlePrefix;
  const LinkState& link = state.link;
  // The range check guards the index into DeviceNames, which has kMaxDevices entries.
  if (link.ProgrammerOpen && link.SelectedDevice >= 0 && link.SelectedDevice < LinkState::kMaxDevices) {
    title += Cp1251ToUtf8(link.DeviceNames[link.SelectedDevice].data(), LinkState::kNameSize);
  }
  title += state.images.TitleSuffix;
  return title;
}

void ComposeTitle(const ProgrammerState& state, MainWindowServices& main) {
  main.SetTitle(ComposeTitleText(state));
}

void InitMainWindow(ProgrammerState& state, MainWindowServices& main) {
  main.SetOptionChecked(IDC_STARTUP_DELAY, true);
  main.SetOptionChecked(IDC_OSC_XTAL_HIGH, true);
}

void ListAdaptersAtStart(ProgrammerState& state, MainWindowServices& main) {
  LinkState& link = state.link;
  link.LastStatus =
      adapter::ListDescriptions(state.library, link.DeviceNames, link.DeviceNameTable, link.DeviceCount);
  // With more adapters than name buffers no item is touched, which also keeps the loop's index
  // inside the tables.
  if (link.LastStatus != FT_OK || link.DeviceCount > static_cast<DWORD>(LinkState::kMaxDevices)) return;
  for (DWORD i = 0; i < link.DeviceCount; ++i) {
    main.SetMenuItem(DeviceMenuIds[i], Cp1251ToUtf8(link.DeviceNames[i].data(), LinkState::kNameSize), true);
  }
}

bool DispatchCommand(ProgrammerState& state, MainWindowServices& main, int commandId) {
  // Only the low 16 bits select the command: 0x10000 + IDM_OPEN is handled as IDM_OPEN.
  switch (commandId & 0xFFFF) {
    case IDC_PROGRAM:
      StartProgramming(state, main);
      return true;
    case IDC_RESET:
      ResetLines(state, main);
      return true;
    case IDC_EXIT:
    case IDM_EXIT:
      CloseProgrammer(state, main);
      return true;
    case IDM_OPEN:
      if (SelectImageFiles(state, main)) ComposeTitle(state, main);
      return true;
    case IDM_FIND_DEVICES:
      if (FindAdapters(state, main).titleChanged) ComposeTitle(state, main);
      return true;
    case IDM_DEVICE1:
    case IDM_DEVICE2:
    case IDM_DEVICE3:
    case IDM_DEVICE4:
      // The subtraction turns the id into a list position, for example IDM_DEVICE3 into 2, and
      // relies on the four ids being consecutive.
      if (OpenAdapter(state, main, (commandId & 0xFFFF) - IDM_DEVICE1).titleChanged)
        ComposeTitle(state, main);
      return true;
    default:
      return false;
  }
}

bool StartProgramming(ProgrammerState& state, MainWindowServices& main) {
  if (state.worker.Busy()) return false;
  // Done before the checks, so the configuration word follows the option controls even when the
  // start is then refused.
  UpdateConfigWord(state, main);
  if (!state.link.ProgrammerOpen) {
    main.ShowError(texts::kNoPort);
    return false;
  }
  if (!state.images.HaveProgramFile) {
    main.ShowError(texts::kFileNotFound);
    return false;
  }
  // A malformed Intel HEX file is refused before the chip is touched.
  if (std::string objection = CheckChosenImageFiles(state); !objection.empty()) {
    main.ShowError(objection);
    return false;
  }
  // Blocks until the progress window has ended. The true below means that the window was run, not
  // that the chip was programmed; LastRunOutcome tells that.
  main.RunProgressWindow();
  return true;
}

bool InitProgressWindow(ProgrammerState& state, std::shared_ptr<ProgressServices> progress) {
  if (state.worker.Busy() || !progress) return false;
  progress->SetRange(0, 1025);
  progress->SetStep(1);
  // Cleared before the window can deliver a Cancel, so a Cancel at any moment stops this run.
  state.CancelRequested.store(false, std::memory_order_release);
  // Must precede Start: the worker tests this flag before it reports, and a later store could
  // overwrite the false of a cancel.
  state.ProgressWindowOpen.store(true, std::memory_order_release);
  // The closure shares ownership of the services but holds the state by reference, so the state
  // must outlive the thread.
  return state.worker.Start([&state, progress = std::move(progress)] {
    {
      // The inner block ends the lock's lifetime before WorkerEnded tells the GUI that the run is
      // over.
      common::AdapterLock lock;
      if (HoldRunLock(state, *progress, lock)) RunProgramming(state, *progress);
    }
    progress->WorkerEnded();
  });
}

void CancelProgramming(ProgrammerState& state, ProgressServices& progress, int commandId) {
  if ((commandId & 0xFFFF) != IDC_CANCEL) return;
  state.CancelRequested.store(true, std::memory_order_release);
  state.ProgressWindowOpen.store(false, std::memory_order_release);
  progress.RequestClose();
}

void FinishWorker(ProgrammerState& state) { state.worker.Join(); }

void FinishWorker(ProgrammerState& state, MainWindowServices& main) {
  // Read before the join, after which Busy is false. A second call therefore finds no run and does
  // not repeat the error box.
  const bool ran = state.worker.Busy();
  FinishWorker(state);
  const RunCallLog& log = state.RunLog;
  if (ran && log.firstFailure && !log.failureShown)
    main.ShowError(AdapterErrorText(*log.firstFailure), log.firstFailure->detail);
}

}  // namespace programmer
