// The programming sequence: entry into programming mode, erase, 1025 word frames, the optional data
// phase with 64 byte frames, and leaving programming mode. All of it runs on the worker thread, on the
// line primitives of link.h. Reports go to the progress window through ProgressServices (dropped by
// the core once CancelProgramming has run).
//
// Failed library calls. The byte stream does not change when a call fails: every write and read is made
// as on a sound adapter. But the run notes each call's status (state.RunLog): a failed pin read never
// counts as an answer of the board (the last good status stands for it), the first failed call is
// remembered with the library's detail and, once programming mode has been left, reported instead of
// success (RunOutcome::AdapterError, an error box on the progress window, then its close request).
//
// The adapter taken for gone. The run keeps one streak per kind of call it depends on: the pin writes
// (FT_Write) and the pin reads (FT_GetBitMode). A streak begins at a failed call of its kind and ends
// only at a successful call of the same kind. Once either streak has lasted kAdapterGoneAfter, the wait
// in progress ends (and so does the next one to begin), the run leaves programming mode and reports the
// first failure without waiting for "Отмена". So a run ends by itself when its reads keep failing, and
// also when its writes keep failing while the reads succeed: the board then never receives the frame it
// should answer, and good reads of a board that does not answer would otherwise keep the wait going for
// ever. A board that does not answer while the writes and reads succeed is still waited for until
// "Отмена"; so is one that answers late after a failed write that a successful one has followed.
//
// A run ended by "Отмена" that had remembered a failure does not show it on the progress window, which
// has closed: FinishWorker (windows.h) shows it in the main window once the worker has ended.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "programmer/core/services.h"
#include "programmer/core/state.h"

namespace programmer {

// The worker's body: 0 on every path. Clears state.RunLog, records the outcome in state.LastRunOutcome.
// CancelRequested is cleared by InitProgressWindow before the worker starts, not here.
int RunProgramming(ProgrammerState& state, ProgressServices& progress);

// The steps return false after a cancel, when the adapter is gone, or when an image cannot be loaded;
// they have then left programming mode already.
bool EnterProgrammingMode(ProgrammerState& state);
bool EraseTarget(ProgrammerState& state);
bool SendProgramMemory(ProgrammerState& state, ProgressServices& progress);
bool StartDataPhase(ProgrammerState& state);
bool SendDataMemory(ProgrammerState& state, ProgressServices& progress);
// One data frame: `value` sent most significant bit first, `bits` kWordBits or kByteBits (common::board).
bool SendFrame(ProgrammerState& state, ProgressServices& progress, std::uint16_t value, int bits);
// Poll D6 back to back until it is high (ready) / low (acknowledged), CancelRequested, or the adapter is
// taken for gone (see above). A failed read counts as the last good status.
void WaitReady(ProgrammerState& state);
void WaitAcknowledge(ProgrammerState& state);
// D1 low (0xFD), 100 ms, every pin high (0xFF).
void LeaveProgrammingMode(ProgrammerState& state);

// How long the pin writes, or the pin reads, of a run must have failed at every call, without a success
// of their kind between, before the run takes the adapter for gone (see above).
constexpr std::chrono::milliseconds kAdapterGoneAfter{1000};

// A wait for the board's answer reads the status back to back for kQuickPollFor, then once per
// kSlowPollInterval, and once it has lasted kLongWaitAfter (the board is silent: a hint is shown, the user
// cancels or a time-out ends it) once per kLongWaitPollInterval (WaitReady, WaitAcknowledge).
constexpr std::chrono::milliseconds kQuickPollFor{10};
constexpr std::chrono::milliseconds kSlowPollInterval{5};
constexpr std::chrono::milliseconds kLongWaitAfter{1000};
constexpr std::chrono::milliseconds kLongWaitPollInterval{50};

// The error box of a run with a failed library call: what failed and with which status, e.g.
// "Ошибка адаптера при программировании: FT_Write вернула FT_IO_ERROR (4)". The detail goes beside it.
std::string AdapterErrorText(const CallFailure& failure);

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
