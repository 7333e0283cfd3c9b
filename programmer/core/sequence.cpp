#include "programmer/core/sequence.h"

#include <chrono>
#include <optional>
#include <thread>

#include "programmer/core/images.h"
#include "programmer/core/link.h"
#include "programmer/core/texts.h"

namespace programmer {

namespace {

namespace board = common::board;
using Clock = std::chrono::steady_clock;

void Pause(const ProgrammerState& state, int milliseconds) {
  if (state.PauseHook) {
    state.PauseHook(milliseconds);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
}

Clock::time_point Now(const ProgrammerState& state) {
  return state.ClockHook ? state.ClockHook() : Clock::now();
}

bool Cancelled(const ProgrammerState& state) { return state.CancelRequested.load(std::memory_order_acquire); }

using Streak = std::optional<Clock::time_point>;

// Notes the status of one library call of the run: the first failure, with the library's detail read
// before any further call replaces it, and the streak of failures of the call's kind (`streak`): it
// begins at a failure and ends at a success of that kind.
void Note(ProgrammerState& state, const char* operation, FT_STATUS status, Streak& streak) {
  RunCallLog& log = state.RunLog;
  if (status == FT_OK) {
    streak.reset();
    return;
  }
  if (!log.firstFailure) log.firstFailure = CallFailure{operation, status, state.library.LastErrorText()};
  if (!streak) streak = Now(state);
}

// The line primitives as the run uses them: the same single calls, with their status noted.
void Write(ProgrammerState& state, std::uint8_t byte) {
  Note(state, "FT_Write", WritePins(state, byte), state.RunLog.writesFailingSince);
}

void Lines(ProgrammerState& state, std::uint8_t value) {
  Note(state, "FT_Write", WriteLines(state, value), state.RunLog.writesFailingSince);
}

// The status value of a read that succeeded, else the last good one.
std::uint8_t Status(ProgrammerState& state) {
  Note(state, "FT_GetBitMode", ReadStatus(state, state.RunLog.keptStatus), state.RunLog.readsFailingSince);
  return state.RunLog.keptStatus;
}

// The rule of sequence.h: the writes, or the reads, have failed at every call for kAdapterGoneAfter.
bool AdapterGone(const ProgrammerState& state) {
  const auto lasted = [&](const Streak& since) {
    return since.has_value() && Now(state) - *since >= kAdapterGoneAfter;
  };
  return lasted(state.RunLog.writesFailingSince) || lasted(state.RunLog.readsFailingSince);
}

// Every way a run ends: leave programming mode, then record how the run ended.
void EndRun(ProgrammerState& state, RunOutcome outcome) {
  LeaveProgrammingMode(state);
  state.LastRunOutcome.store(outcome);
}

// After a wait: a cancel, or an adapter that is gone, leaves programming mode and ends the step with false.
bool ContinueAfterWait(ProgrammerState& state) {
  if (Cancelled(state)) {
    EndRun(state, RunOutcome::Cancelled);
    return false;
  }
  if (AdapterGone(state)) {
    EndRun(state, RunOutcome::AdapterError);
    return false;
  }
  return true;
}

bool AwaitReady(ProgrammerState& state) {
  WaitReady(state);
  return ContinueAfterWait(state);
}

bool AwaitAcknowledge(ProgrammerState& state) {
  WaitAcknowledge(state);
  return ContinueAfterWait(state);
}

// Reports reach the progress window only while it is open; after "Отмена" they are dropped.
bool WindowOpen(const ProgrammerState& state) {
  return state.ProgressWindowOpen.load(std::memory_order_acquire);
}

void ReportPhase(ProgrammerState& state, ProgressServices& progress, const char* text) {
  if (WindowOpen(state)) progress.SetPhaseText(text);
}

// A command frame after the board is ready: the command's lines, the acknowledge, the lines at rest.
bool SendCommand(ProgrammerState& state, std::uint8_t command) {
  Lines(state, command);
  if (!AwaitAcknowledge(state)) return false;
  Lines(state, board::kLinesAtRest);
  return true;
}

// The end of a memory follows its last frame at once: no wait for the board.
void EndMarker(ProgrammerState& state) {
  Lines(state, board::kCommandLow);
  Pause(state, kEndMarkerPauseMs);
  Lines(state, board::kLinesAtRest);
}

// The phases in order; true when all of them went through (programming mode not yet left), false when a
// step ended the run (it has left programming mode and recorded the outcome).
bool RunPhases(ProgrammerState& state, ProgressServices& progress) {
  if (!EnterProgrammingMode(state)) return false;
  if (!EraseTarget(state)) return false;
  ReportPhase(state, progress, texts::kPhaseProgram);
  if (!SendProgramMemory(state, progress)) return false;
  if (state.images.HaveDataFile) {
    if (!StartDataPhase(state)) return false;
    ReportPhase(state, progress, texts::kPhaseData);
    if (WindowOpen(state)) {
      progress.SetRange(0, 64);
      progress.SetStep(1);
    }
    if (!SendDataMemory(state, progress)) return false;
  }
  return true;
}

// Programming mode has been left. A failed call turns a completed run into AdapterError and is reported
// on the progress window (also after an image error, whose own box came first). A run the user cancelled
// shows nothing more there: its window has closed, and FinishWorker names the failure in the main window.
// The window closes by itself after a completed run and after an adapter error, not after an image error.
void Conclude(ProgrammerState& state, ProgressServices& progress) {
  RunOutcome outcome = state.LastRunOutcome.load();
  const std::optional<CallFailure>& failure = state.RunLog.firstFailure;
  if (failure && outcome == RunOutcome::Completed) outcome = RunOutcome::AdapterError;
  state.LastRunOutcome.store(outcome);
  if (failure && outcome != RunOutcome::Cancelled && WindowOpen(state)) {
    progress.ShowError(AdapterErrorText(*failure), failure->detail);
    // A window that "Отмена" closed while the box was on its way dropped it.
    state.RunLog.failureShown = WindowOpen(state);
  }
  if ((outcome == RunOutcome::Completed || outcome == RunOutcome::AdapterError) && WindowOpen(state)) {
    progress.RequestClose();
  }
}

}  // namespace

std::string AdapterErrorText(const CallFailure& failure) {
  return texts::kAdapterError + CallReturnedText(failure);
}

namespace {

// Reads the status until `answered` holds for it, a cancel, or an adapter that is gone. A board answers
// within a read or two; one that has not answered after kQuickPollFor is read once per kSlowPollInterval,
// after kLongWaitAfter once per kLongWaitPollInterval, so a wait for a board that never answers (ended by
// Cancel or a time-out) costs almost no processor time, on the bench and over USB alike, while the calls
// stay the same reads in the same order.
template <typename Answered>
void WaitForStatus(ProgrammerState& state, Answered answered) {
  const auto started = Clock::now();
  for (;;) {
    if (answered(Status(state))) return;
    if (Cancelled(state) || AdapterGone(state)) return;
    const auto waited = Clock::now() - started;
    if (waited >= kLongWaitAfter) {
      std::this_thread::sleep_for(kLongWaitPollInterval);
    } else if (waited >= kQuickPollFor) {
      std::this_thread::sleep_for(kSlowPollInterval);
    }
  }
}

}  // namespace

void WaitReady(ProgrammerState& state) {
  WaitForStatus(state, [](std::uint8_t status) { return (status & kStatusAcknowledged) == 0; });
}

void WaitAcknowledge(ProgrammerState& state) {
  WaitForStatus(state, [](std::uint8_t status) { return (status & kStatusAcknowledged) != 0; });
}

void LeaveProgrammingMode(ProgrammerState& state) {
  Write(state, board::kD1Low);
  Pause(state, kLeavePauseMs);
  Write(state, board::kIdle);
}

bool EnterProgrammingMode(ProgrammerState& state) {
  Write(state, board::kD1Low);
  Pause(state, kEntryPause1Ms);
  Write(state, board::kD0D1Low);
  Pause(state, kEntryPause2Ms);
  return AwaitReady(state);
}

// The entry's wait for the board stands for the first command's.
bool EraseTarget(ProgrammerState& state) {
  Pause(state, kCommandPauseMs);
  if (!SendCommand(state, board::kCommandHigh)) return false;
  if (!AwaitReady(state)) return false;
  return SendCommand(state, board::kCommandHigh);
}

bool SendFrame(ProgrammerState& state, ProgressServices& progress, std::uint16_t value, int bits) {
  if (!AwaitReady(state)) return false;
  Lines(state, board::kDataFrameStart);
  Lines(state, board::kLeadingBit);
  if (!AwaitAcknowledge(state)) return false;
  for (int i = bits - 1; i >= 0; --i) {
    const bool bit = ((value >> i) & 1) != 0;
    Lines(state, board::BitLines(bit, false));
    Lines(state, board::BitLines(bit, true));
  }
  Lines(state, board::kDataFrameClosing);
  if (WindowOpen(state)) progress.StepIt();
  Lines(state, board::kLinesAtRest);
  return true;
}

bool SendProgramMemory(ProgrammerState& state, ProgressServices& progress) {
  if (!LoadProgramImage(state, progress)) {
    EndRun(state, RunOutcome::ImageError);
    return false;
  }
  const auto& image = state.images.Image;
  for (int n = 0; n <= 1024; ++n) {
    const auto word = static_cast<std::uint16_t>(image[2 * n + 1] << 8 | image[2 * n]);
    if (!SendFrame(state, progress, word, board::kWordBits)) return false;
  }
  EndMarker(state);
  return true;
}

bool StartDataPhase(ProgrammerState& state) {
  Pause(state, kCommandPauseMs);
  if (!AwaitReady(state)) return false;
  if (!SendCommand(state, board::kCommandLow)) return false;
  if (!AwaitReady(state)) return false;
  return SendCommand(state, board::kCommandHigh);
}

bool SendDataMemory(ProgrammerState& state, ProgressServices& progress) {
  if (!LoadDataImage(state, progress)) {
    EndRun(state, RunOutcome::ImageError);
    return false;
  }
  for (std::size_t n = 0; n < ImageState::kDataBytes; ++n) {
    if (!SendFrame(state, progress, state.images.Image[n], board::kByteBits)) return false;
  }
  EndMarker(state);
  return true;
}

int RunProgramming(ProgrammerState& state, ProgressServices& progress) {
  state.LastRunOutcome.store(RunOutcome::None);
  state.RunLog = RunCallLog{};
  if (RunPhases(state, progress)) EndRun(state, RunOutcome::Completed);
  Conclude(state, progress);
  return 0;
}

}  // namespace programmer
