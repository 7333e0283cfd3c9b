// The link to the adapter: listing, opening by list position, the signature check, bit-bang set-up,
// the Reset command, release, and the three line primitives the programming run is built on.
#pragma once

#include <cstdint>

#include "programmer/core/services.h"
#include "programmer/core/state.h"

namespace programmer {

// Pin map of the bit-bang byte (bit n = pin Dn).
constexpr std::uint8_t kDirectionMask = 0x9F;                       // D0-D4 and D7 outputs, D5 and D6 inputs
constexpr std::uint8_t kIdle = 0xFF;                                // every output high
constexpr std::uint8_t kEnterStep1 = 0xFD;                          // D1 low; also the first leaving step
constexpr std::uint8_t kEnterStep2 = 0xFC;                          // D0 low as well
constexpr DWORD kListFlags = FT_LIST_ALL | FT_OPEN_BY_DESCRIPTION;  // 0x20000002

// --- GUI thread. These return false and touch nothing while a worker is busy (state.worker.Busy()). ---

// "Поиск устройств": releases the open adapter, lists the adapters and fills the "Открыть порт" items.
// The title is rebuilt as well, since the released adapter no longer belongs in it. A failed listing's box
// carries the library's detail of that call (MainWindowServices::ShowError(text, detail)), as do the
// boxes of a failed open and a failed User Area read below.
bool FindAdapters(ProgrammerState& state, MainWindowServices& main);
// "Устройство 1".."Устройство 4": opens list position `index` (0..3), checks the signature, sets up
// bit-bang; rebuilds the title on every outcome.
bool OpenAdapter(ProgrammerState& state, MainWindowServices& main, int index);
// The command line's open: any list position of the last listing (the windows' four-entry rule is the
// menu's, not the adapter's), with the same steps as OpenAdapter: open, signature check, bit-bang set-up,
// the same error boxes. The caller lists the adapters itself; DeviceNames is not used.
bool OpenAdapterAt(ProgrammerState& state, MainWindowServices& main, int index);
// "Сброс": every output high at once; "Не выбран порт" while no adapter is open.
bool ResetLines(ProgrammerState& state, MainWindowServices& main);
// "Выход" and the close box: releases the adapter and ends the main window with 1. While a worker is busy
// it returns false: the GUI cancels, waits for WorkerEnded, calls FinishWorker and then calls it again.
bool CloseProgrammer(ProgrammerState& state, MainWindowServices& main);
// Lines high, bit-bang off, buffers purged, adapter closed; nothing when no adapter is open.
void ReleaseAdapter(ProgrammerState& state);

// --- Primitives: the GUI thread outside a run, the worker during a run. One library call each; each
// returns the library's status, which the GUI thread's callers (open, Reset, release) do not examine and
// the run does (sequence.h). ---

FT_STATUS WritePins(ProgrammerState& state, std::uint8_t byte);
// Line value 0..7: bit 0 drives D2 (data), bit 1 D3 (clock), bit 2 D4 (strobe); D0, D1, D7 low.
FT_STATUS WriteLines(ProgrammerState& state, std::uint8_t value);
// Reads the pins into the status value: bit 0 set = D5 low, bit 1 set = D6 low (acknowledged). A failed
// read leaves `status` as the caller had it (the run keeps its last good status there), so that levels
// the library never delivered are never taken for an answer of the board.
FT_STATUS ReadStatus(ProgrammerState& state, std::uint8_t& status);

// The User Area text (bytes up to the first zero, or all of them) equals the signature, byte for byte.
bool IsProgrammerSignature(const std::uint8_t* userArea, std::size_t length);

}  // namespace programmer
