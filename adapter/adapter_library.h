// The operations of the adapter library that both programs call, one virtual function each, named and
// shaped like the library's own. Backends: the simulated bench (adapter/sim), real adapters over
// libftdi1 (adapter/libftdi) and the vendor's D2XX library bound at run time (adapter/d2xx). The same
// operations, in the same order, are listed once in adapter/operations.h for code that visits each one;
// tests/adapter/conformance holds every backend to the same answers.
#pragma once

#include <optional>
#include <string>

#include "adapter/chips.h"
#include "adapter/ftd2xx_types.h"

namespace adapter {

// Rules every backend keeps before it asks a chip, so that all of them answer alike (the vendor's library
// answers for itself). A rule gives the answer when it decides the call, nullopt when the chip is to be
// asked: the status and the detail text the call leaves (null: none).
struct RuleAnswer {
  FT_STATUS status;
  const char* detail;
};

// What the AM chip lacks, and the modes nothing drives, in the words every backend uses.
inline constexpr const char* kAmNoBitBangText =
    "У микросхемы FT8U232AM нет режима bit-bang: нужен адаптер на FT232BM или FT2232C.";
inline constexpr const char* kBitModeNotDrivenText =
    "Этот режим выводов не поддерживается: только сброс (0x00) и асинхронный bit-bang (0x01).";
inline constexpr const char* kFtxNoBitBangText =
    "Микросхемы FT-X не используются как программатор: у FT230X и FT234X в режиме bit-bang только четыре "
    "вывода, а какая это модель, по адаптеру не узнать. Нужен адаптер на FT232BM, FT2232C/D, FT232R, "
    "FT2232H, FT4232H или FT232H.";
// Why a chip has no bit-bang, as every backend says it: the AM has none, the FT-X is refused.
inline const char* NoBitBangText(FT_DEVICE type) {
  return type == FT_DEVICE_X_SERIES ? kFtxNoBitBangText : kAmNoBitBangText;
}
inline constexpr const char* kAmNoLatencyTimerText =
    "У микросхемы FT8U232AM нет таймера задержки (latency timer).";

// FT_SetBitMode. Only reset and asynchronous bit-bang are modes the programs drive: every other mode is
// refused with FT_NOT_SUPPORTED, never passed on to a chip nothing here models in it. A chip without
// bit-bang (the AM; the FT-X, whose members are not told apart) refuses every mode, but it is never in
// one, so leaving them is done already.
inline std::optional<RuleAnswer> BitModeRule(FT_DEVICE type, bool chipHasBitBang, UCHAR enable) {
  if (!chipHasBitBang) {
    if (enable == FT_BITMODE_RESET) return RuleAnswer{FT_OK, nullptr};
    return RuleAnswer{FT_NOT_SUPPORTED, NoBitBangText(type)};
  }
  if (enable != FT_BITMODE_RESET && enable != FT_BITMODE_ASYNC_BITBANG) {
    return RuleAnswer{FT_NOT_SUPPORTED, kBitModeNotDrivenText};
  }
  return std::nullopt;
}
// FT_EraseEE on a chip without the erase-all request (the FT232R) is refused before anything is sent:
// the chip would ignore it and leave its words as they are.
inline constexpr const char* kNoEraseCommandText =
    "У FT232R нет команды очистки EEPROM: её не очистить, а записать новый дескриптор можно и без очистки.";
inline std::optional<RuleAnswer> EraseRule(Chip chip) {
  const EepromRules* rules = FindEepromRules(chip);
  if (rules != nullptr && !rules->access.eraseCommand)
    return RuleAnswer{FT_NOT_SUPPORTED, kNoEraseCommandText};
  return std::nullopt;
}
// FT_SetLatencyTimer takes 1 to 255 ms; 0 is FT_INVALID_PARAMETER. The vendor's guide names 2 to 255 ms,
// but the programmer sets 1 ms and every backend has always taken it, so 1 stays accepted. The AM has no
// latency timer.
inline std::optional<RuleAnswer> LatencyTimerRule(bool chipHasLatencyTimer, UCHAR timer) {
  if (!chipHasLatencyTimer) return RuleAnswer{FT_NOT_SUPPORTED, kAmNoLatencyTimerText};
  if (timer == 0) return RuleAnswer{FT_INVALID_PARAMETER, nullptr};
  return std::nullopt;
}
// FT_SetUSBParameters uses the IN transfer size only (as the vendor's guide says of its library): a multiple
// of 64 from 64 to 65536 bytes, anything else is FT_INVALID_PARAMETER. The OUT size is neither used nor
// checked.
inline bool ValidInTransferSize(ULONG size) { return size >= 64 && size <= 65536 && size % 64 == 0; }

class AdapterLibrary {
 public:
  virtual ~AdapterLibrary() = default;

  // pArg1: with FT_LIST_ALL | FT_OPEN_BY_DESCRIPTION a null-terminated table of buffer addresses (64 bytes
  // each); pArg2: address of a DWORD count. Never writes more descriptions than the table has entries,
  // and still reports the true number of adapters. With FT_LIST_NUMBER_ONLY pArg1 is the count.
  virtual FT_STATUS FT_ListDevices(void* pArg1, void* pArg2, DWORD flags) = 0;
  virtual FT_STATUS FT_Open(int deviceNumber, FT_HANDLE* handle) = 0;
  virtual FT_STATUS FT_Close(FT_HANDLE handle) = 0;
  virtual FT_STATUS FT_Write(FT_HANDLE handle, void* buffer, DWORD bytesToWrite, DWORD* bytesWritten) = 0;
  // Modes other than reset and asynchronous bit-bang: FT_NOT_SUPPORTED (BitModeRule).
  virtual FT_STATUS FT_SetBitMode(FT_HANDLE handle, UCHAR mask, UCHAR enable) = 0;
  virtual FT_STATUS FT_GetBitMode(FT_HANDLE handle, UCHAR* pinLevels) = 0;
  virtual FT_STATUS FT_Purge(FT_HANDLE handle, ULONG mask) = 0;
  virtual FT_STATUS FT_SetTimeouts(FT_HANDLE handle, ULONG readTimeout, ULONG writeTimeout) = 0;
  // See LatencyTimerRule and ValidInTransferSize.
  virtual FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, UCHAR timer) = 0;
  virtual FT_STATUS FT_SetUSBParameters(FT_HANDLE handle, ULONG inTransferSize, ULONG outTransferSize) = 0;
  virtual FT_STATUS FT_SetBaudRate(FT_HANDLE handle, ULONG baudRate) = 0;
  // Reads min(dataLen, User Area size) bytes; *bytesRead tells how many. Bytes of the buffer beyond that
  // are not written.
  virtual FT_STATUS FT_EE_UARead(FT_HANDLE handle, UCHAR* data, DWORD dataLen, DWORD* bytesRead) = 0;
  virtual FT_STATUS FT_EE_UASize(FT_HANDLE handle, DWORD* size) = 0;
  // Writes dataLen bytes at the start of the User Area; more than the area holds is FT_INVALID_PARAMETER
  // and nothing is written.
  virtual FT_STATUS FT_EE_UAWrite(FT_HANDLE handle, UCHAR* data, DWORD dataLen) = 0;
  // `data`'s four string pointers lead to the caller's buffers of kManufacturerBufferSize + 1,
  // kManufacturerIdBufferSize + 1, kDescriptionBufferSize + 1 and kSerialNumberBufferSize + 1 bytes: each
  // stored string is delivered whole, up to 32, 16, 64 and 16 characters, then its terminating zero.
  virtual FT_STATUS FT_EE_Read(FT_HANDLE handle, FT_PROGRAM_DATA* data) = 0;
  virtual FT_STATUS FT_EE_Program(FT_HANDLE handle, FT_PROGRAM_DATA* data) = 0;
  virtual FT_STATUS FT_EraseEE(FT_HANDLE handle) = 0;
  // One word of the part. An address beyond the part wraps round as on the chip, which decodes only the
  // low address bits: the word at wordOffset AND (words - 1).
  virtual FT_STATUS FT_ReadEE(FT_HANDLE handle, DWORD wordOffset, WORD* value) = 0;
  // Writes one word of the part as it is, at the address FT_ReadEE reads it from (wrapping alike): no
  // checksum is rewritten and nothing is read back. For restoring a whole image word by word.
  virtual FT_STATUS FT_WriteEE(FT_HANDLE handle, DWORD wordOffset, WORD value) = 0;
  virtual FT_STATUS FT_GetDeviceInfo(FT_HANDLE handle, FT_DEVICE* type, DWORD* id, char* serialNumber,
                                     char* description, void* dummy) = 0;

  // The D2XX library's version (0x00MMmmbb, as the vendor reports it), or nothing for backends that
  // are not the vendor's library (the bench, libftdi).
  virtual std::optional<DWORD> LibraryVersion() = 0;

  // Names the physical adapter behind an open handle, for the advisory lock that the programs hold across
  // every change of its EEPROM (read, program, write the User Area back). Both channels of an FT2232C share
  // one EEPROM and therefore give the same key; two adapters never do. The bench: its adapter folder; real
  // adapters over libftdi: the USB bus and port path; the vendor's library: the serial number without the
  // channel letter. Empty when the backend cannot tell (a closed handle, an adapter without a serial
  // number): the programs then lock every adapter of the backend at once, which is slower but never wrong.
  virtual std::string PhysicalAdapterKey(FT_HANDLE) { return {}; }

  // What a backend remembers of an open adapter's EEPROM between calls. Each FT_EE_* call needs the part's
  // size and words, and telling an FT2232C's part from its words reads all 256 word addresses (0.5-2 ms
  // each on a real bus), so a backend that probes keeps, per handle:
  //  - the part's size once its words or a write have told it, until the handle is closed: nothing
  //    changes the part of an open adapter. A read-back that differs from the words written forgets it.
  //    An erase keeps it, which is how a blank part, whose words no longer tell its size, is programmed
  //    on the same handle without a marker written.
  //  - the words it has read or written, only while reuse is on: from ReuseEepromWords(handle, true)
  //    to ReuseEepromWords(handle, false), each of which forgets the words held so far. A write through
  //    another handle of the same library on the same EEPROM (the other channel of an FT2232C) makes
  //    them forgotten too; an erase leaves nothing held until the part is read again.
  // Every write still ends with a read-back of the whole part from the chip, never from what is held.
  // Reuse is off when a handle is opened. A caller turns it on only where no write can come between the
  // reads and the use of their words: another process of the suite changes an EEPROM only while it
  // holds the adapter's change lock (configurator/core/adapter_lock.h), so
  //  - while the caller holds that lock, words read under it stay current until it is released; words
  //    read before the lock was taken must be forgotten (reuse turned off and on) once it is held;
  //  - for the calls of one window action that only reads, the words are a snapshot of the part at the
  //    action's first read: the action shows one state of the EEPROM, and none of it is written back
  //    (a change reads again under the lock).
  // The configurator keeps this rule (Configurator::SyncWordReuse). Backends whose reads cost nothing
  // (the bench) or that do not probe (the vendor's library) ignore it.
  virtual void ReuseEepromWords(FT_HANDLE handle, bool reuse) {
    (void)handle;
    (void)reuse;
  }

  // The detail behind the status of the last call the calling thread made on this library, in words for
  // the person (UTF-8): why an adapter may not be opened and how to fix it, which EEPROM word differs, ...
  // Empty when that call succeeded, or when the backend knows nothing beyond the status (the vendor's
  // library). The programs show it beside the status text, never instead of it.
  virtual std::string LastErrorText() const { return {}; }
};

}  // namespace adapter
