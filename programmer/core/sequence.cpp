#include "programmer/core/sequence.h"

#include <chrono>
#include <thread>

#include "programmer/core/images.h"
#include "programmer/core/link.h"
#include "programmer/core/texts.h"

namespace programmer {

namespace {

constexpr std::uint8_t kAcknowledged = 0x02;  // status bit 1: D6 low

void Pause(const ProgrammerState& state, int milliseconds) {
  if (state.PauseHook) {
    state.PauseHook(milliseconds);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
}

bool Cancelled(const ProgrammerState& state) { return state.CancelRequested.load(std::memory_order_acquire); }

// Every way a run ends: leave programming mode, then record how the run ended.
void EndRun(ProgrammerState& state, RunOutcome outcome) {
  LeaveProgrammingMode(state);
  state.LastRunOutcome.store(outcome);
}

// After a wait: a cancel leaves programming mode and ends the step with false.
bool ContinueAfterWait(ProgrammerState& state) {
  if (!Cancelled(state)) return true;
  EndRun(state, RunOutcome::Cancelled);
  return false;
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

void EndMarker(ProgrammerState& state) {
  WriteLines(state, 2);
  Pause(state, kEndMarkerPauseMs);
  WriteLines(state, 7);
}

}  // namespace

void WaitReady(ProgrammerState& state) {
  do {
    if ((ReadStatus(state) & kAcknowledged) == 0) return;
  } while (!Cancelled(state));
}

void WaitAcknowledge(ProgrammerState& state) {
  do {
    if ((ReadStatus(state) & kAcknowledged) != 0) return;
  } while (!Cancelled(state));
}

void LeaveProgrammingMode(ProgrammerState& state) {
  WritePins(state, 0xFD);
  Pause(state, kLeavePauseMs);
  WritePins(state, 0xFF);
}

bool EnterProgrammingMode(ProgrammerState& state) {
  WritePins(state, 0xFD);
  Pause(state, kEntryPause1Ms);
  WritePins(state, 0xFC);
  Pause(state, kEntryPause2Ms);
  return AwaitReady(state);
}

bool EraseTarget(ProgrammerState& state) {
  Pause(state, kCommandPauseMs);
  WriteLines(state, 3);
  if (!AwaitAcknowledge(state)) return false;
  WriteLines(state, 7);
  if (!AwaitReady(state)) return false;
  WriteLines(state, 3);
  if (!AwaitAcknowledge(state)) return false;
  WriteLines(state, 7);
  return true;
}

bool SendFrame(ProgrammerState& state, ProgressServices& progress, std::uint16_t value, int bits) {
  if (!AwaitReady(state)) return false;
  WriteLines(state, 1);
  WriteLines(state, 3);
  if (!AwaitAcknowledge(state)) return false;
  for (int i = bits - 1; i >= 0; --i) {
    const std::uint8_t bit = (value >> i) & 1;
    WriteLines(state, bit);
    WriteLines(state, bit + 2);
  }
  WriteLines(state, 3);
  if (WindowOpen(state)) progress.StepIt();
  WriteLines(state, 7);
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
    if (!SendFrame(state, progress, word, 16)) return false;
  }
  EndMarker(state);
  return true;
}

bool StartDataPhase(ProgrammerState& state) {
  Pause(state, kCommandPauseMs);
  if (!AwaitReady(state)) return false;
  WriteLines(state, 2);
  if (!AwaitAcknowledge(state)) return false;
  WriteLines(state, 7);
  if (!AwaitReady(state)) return false;
  WriteLines(state, 3);
  if (!AwaitAcknowledge(state)) return false;
  WriteLines(state, 7);
  return true;
}

bool SendDataMemory(ProgrammerState& state, ProgressServices& progress) {
  if (!LoadDataImage(state, progress)) {
    EndRun(state, RunOutcome::ImageError);
    return false;
  }
  for (std::size_t n = 0; n < ImageState::kDataBytes; ++n) {
    if (!SendFrame(state, progress, state.images.Image[n], 8)) return false;
  }
  EndMarker(state);
  return true;
}

int RunProgramming(ProgrammerState& state, ProgressServices& progress) {
  state.LastRunOutcome.store(RunOutcome::None);
  if (!EnterProgrammingMode(state)) return 0;
  if (!EraseTarget(state)) return 0;
  ReportPhase(state, progress, texts::kPhaseProgram);
  if (!SendProgramMemory(state, progress)) return 0;
  if (state.images.HaveDataFile) {
    if (!StartDataPhase(state)) return 0;
    ReportPhase(state, progress, texts::kPhaseData);
    if (WindowOpen(state)) {
      progress.SetRange(0, 64);
      progress.SetStep(1);
    }
    if (!SendDataMemory(state, progress)) return 0;
  }
  EndRun(state, RunOutcome::Completed);
  if (WindowOpen(state)) progress.RequestClose();
  return 0;
}

}  // namespace programmer
