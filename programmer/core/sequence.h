// The programming sequence: entry into programming mode, erase, 1025 word frames, the optional data
// phase with 64 byte frames, and leaving programming mode. All of it runs on the worker thread, on the
// line primitives of link.h. Reports go to the progress window through ProgressServices (dropped by
// the core once CancelProgramming has run).
#pragma once

#include <cstdint>

#include "programmer/core/services.h"
#include "programmer/core/state.h"

namespace programmer {

// The worker's body: 0 on every path. Records the outcome in state.LastRunOutcome. CancelRequested is
// cleared by InitProgressWindow before the worker starts, not here.
int RunProgramming(ProgrammerState& state, ProgressServices& progress);

bool EnterProgrammingMode(ProgrammerState& state);
bool EraseTarget(ProgrammerState& state);
bool SendProgramMemory(ProgrammerState& state, ProgressServices& progress);
bool StartDataPhase(ProgrammerState& state);
bool SendDataMemory(ProgrammerState& state, ProgressServices& progress);
// One frame: `value` sent most significant bit first, `bits` 16 (word) or 8 (byte).
bool SendFrame(ProgrammerState& state, ProgressServices& progress, std::uint16_t value, int bits);
// Poll D6 back to back until it is high (ready) / low (acknowledged) or CancelRequested.
void WaitReady(ProgrammerState& state);
void WaitAcknowledge(ProgrammerState& state);
// 0xFD, 100 ms, 0xFF.
void LeaveProgrammingMode(ProgrammerState& state);

// Pauses of the protocol, in milliseconds.
constexpr int kEntryPause1Ms = 100;
constexpr int kEntryPause2Ms = 1000;
constexpr int kCommandPauseMs = 10;
constexpr int kEndMarkerPauseMs = 1;
constexpr int kLeavePauseMs = 100;
// Sum of the pauses of a run without a data image (entry, erase, end marker, leaving) and the extra of
// the data phase (its command pause and its end marker).
constexpr int kRunPausesMs =
    kEntryPause1Ms + kEntryPause2Ms + kCommandPauseMs + kEndMarkerPauseMs + kLeavePauseMs;
constexpr int kDataPhasePausesMs = kCommandPauseMs + kEndMarkerPauseMs;

}  // namespace programmer
