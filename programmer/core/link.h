// The link to the adapter: listing, opening by list position, the signature check, bit-bang set-up,
// the Reset command, release, and the three line primitives the programming run is built on.
#pragma once

#include <cstdint>
#include <string>

#include "adapter/listing.h"
#include "common/programmer_board.h"
#include "programmer/core/services.h"
#include "programmer/core/state.h"

namespace programmer {

// The pins, bytes and line values of the board's protocol are common/programmer_board.h's.
constexpr DWORD kListFlags = adapter::kListByDescription;  // 0x20000002, the one listing's
// The status value of ReadStatus.
constexpr std::uint8_t kStatusD5Low = 0x01;
constexpr std::uint8_t kStatusAcknowledged = 0x02;  // D6 low

// What a command of the link did, for the window that called it: whether it ran (false, and nothing
// touched, while a worker is busy), and whether the open adapter changed, so that the window rebuilds its
// title (ComposeTitle, windows.h) once the command has returned. Tests as the bool "ran".
struct LinkResult {
  bool ran = false;
  bool titleChanged = false;
  explicit operator bool() const { return ran; }
};

// --- GUI thread. These do not run and touch nothing while a worker is busy (state.worker.Busy()). ---

// "Поиск устройств": releases the open adapter, lists the adapters and fills the "Открыть порт" items.
// The title changes when an adapter was open, since the released one no longer belongs in it. A failed
// listing's box
// carries the library's detail of that call (MainWindowServices::ShowError(text, detail)), as do the
// boxes of a failed open and a failed User Area read below.
LinkResult FindAdapters(ProgrammerState& state, MainWindowServices& main);
// "Устройство 1".."Устройство 4": opens list position `index` (0..3), checks the signature, sets up
// bit-bang; the title changes on every outcome (titleChanged) once it ran. The set-up calls go in their fixed
// order and the first one that fails ends it: an adapter that cannot be set up cannot drive the programmer's
// lines. Its box (texts::kSetupFailed with CallReturnedText, and the call's detail) comes first, then the
// adapter is released as ReleaseAdapter does and the link stays Closed; the call is kept in
// link.SetupFailure. When the signature is missing because a descriptor write was cut short before it wrote
// the User Area back, the box's detail is the notice of the record it left, with the command lines that
// restore the adapter (common/pending_write_back.h).
LinkResult OpenAdapter(ProgrammerState& state, MainWindowServices& main, int index);
// The command line's open: any list position of the last listing (the windows' four-entry rule is the
// menu's, not the adapter's), with the same steps as OpenAdapter: open, signature check, bit-bang set-up,
// the same error boxes. The caller lists the adapters itself; DeviceNames is not used.
LinkResult OpenAdapterAt(ProgrammerState& state, MainWindowServices& main, int index);
// "Сброс": every output high at once; "Не выбран порт" while no adapter is open. A write that fails is
// shown (texts::kResetFailed with CallReturnedText, and its detail); the adapter stays open.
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
// A line value (common/programmer_board.h): writes LinesByte(value), so D0, D1 and D7 are low.
FT_STATUS WriteLines(ProgrammerState& state, std::uint8_t value);
// Reads the pins into the status value: kStatusD5Low, kStatusAcknowledged (D6 low). A failed
// read leaves `status` as the caller had it (the run keeps its last good status there), so that levels
// the library never delivered are never taken for an answer of the board.
FT_STATUS ReadStatus(ProgrammerState& state, std::uint8_t& status);

// "<operation> вернула <status name> (<number>)", e.g. "FT_SetBitMode вернула FT_NOT_SUPPORTED (17)"; a
// status beyond the library's table as "статус <number>".
std::string CallReturnedText(const CallFailure& failure);

// Windows-1251 bytes (adapter descriptions) as UTF-8. Stops at the first zero byte or `maxLength`.
std::string Cp1251ToUtf8(const char* bytes, std::size_t maxLength);

// The User Area text (bytes up to the first zero, or all of them) equals the signature, byte for byte.
bool IsProgrammerSignature(const std::uint8_t* userArea, std::size_t length);

}  // namespace programmer
