// A recording fake of the adapter library for tests: every call is recorded with its arguments as one
// line of text ("FT_Open 2", "FT_Write 0xFD", "FT_SetBitMode 0x9F 1"), and results are scripted.
#pragma once

#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "adapter/adapter_library.h"
#include "adapter/eeprom/codec.h"

namespace adapter::testing {

// Stands in for the adapter so tests can check which operations a program issues and how it copes
// with their results. An FT_ operation first adds its line to the call list, then asks for a
// scripted status. If there is one, the operation returns it at once and leaves its output
// arguments untouched; otherwise it answers from the public fields. Tests therefore set fields and
// failures first, run the code, then read the recorded lines, bytes and records. One mutex guards
// the private lists, and the helpers lock it themselves, so no operation may hold it when calling
// them.
class FakeAdapterLibrary : public AdapterLibrary {
 public:
  // --- scripted state -------------------------------------------------------------------------------
  std::vector<std::string> descriptions;  // what the listing reports, in list order
  // Changes only the reported number, not the names copied: with two descriptions and a value of
  // 3, the listing fills two buffers and reports 3.
  std::optional<DWORD> listedCount;       // count reported instead of descriptions.size()
  // FT_EE_UAWrite never grows this vector, so a test must size it before a write can succeed.
  std::vector<std::uint8_t> userArea;     // User Area content (its size is the UA size)
  FT_DEVICE deviceType = FT_DEVICE_BM;
  eeprom::Descriptor descriptor;                                  // what FT_EE_Read returns
  std::vector<WORD> eepromWords = std::vector<WORD>(64, 0xFFFF);  // what FT_ReadEE returns
  // A call that ends with a scripted status takes nothing from this queue, so the level stays for
  // the next call.
  std::deque<UCHAR> pinReads;       // levels returned by FT_GetBitMode, in order
  UCHAR pinLevelsWhenEmpty = 0xFF;  // levels once pinReads ran out
  std::optional<DWORD> libraryVersion;
  std::string lastErrorText;  // what LastErrorText() reports (after any call)

  // A status for the next calls of an operation (by name, e.g. "FT_Open"); popped per call. `always`
  // keeps returning it.
  void FailNext(const std::string& op, FT_STATUS status) {
    std::lock_guard<std::mutex> g(mutex_);
    // Statuses for one operation queue up: two pushes make the next two calls return them in that
    // order.
    failures_[op].push_back(status);
  }
  void FailAlways(const std::string& op, FT_STATUS status) {
    std::lock_guard<std::mutex> g(mutex_);
    // Holds one status per operation, so a second call replaces the first. Statuses queued by
    // FailNext still come out before it.
    always_[op] = status;
  }

  // --- what happened ----------------------------------------------------------------------------------
  std::vector<std::string> Calls() const {
    std::lock_guard<std::mutex> g(mutex_);
    // Returns a copy made under the lock, so the caller can walk it while other threads go on
    // recording.
    return calls_;
  }
  void ClearCalls() {
    std::lock_guard<std::mutex> g(mutex_);
    // Only the recorded lines and bytes go. Pending failures, programmed and lastUserAreaWrite
    // survive, so a test can clear its setup calls and keep its script.
    calls_.clear();
    written_.clear();
  }
  // Every byte passed to FT_Write, in order.
  std::vector<std::uint8_t> Written() const {
    std::lock_guard<std::mutex> g(mutex_);
    return written_;
  }
  std::optional<eeprom::Descriptor> programmed;  // the last record given to FT_EE_Program
  std::vector<std::uint8_t> lastUserAreaWrite;   // the last buffer given to FT_EE_UAWrite

  // An arbitrary non-null value that is never dereferenced; the operations here ignore the handle
  // they are given.
  static FT_HANDLE Handle() { return reinterpret_cast<FT_HANDLE>(static_cast<std::uintptr_t>(0x1234)); }

  // --- the operations ---------------------------------------------------------------------------------
  FT_STATUS FT_ListDevices(void* pArg1, void* pArg2, DWORD flags) override {
    Record("FT_ListDevices " + Hex32(flags));
    if (auto s = Scripted("FT_ListDevices")) return *s;
    const DWORD count = listedCount.value_or(static_cast<DWORD>(descriptions.size()));
    // The flag decides what the arguments mean: with it pArg1 receives the count, without it pArg1
    // is a table of name buffers and pArg2 receives the count.
    if (flags & FT_LIST_NUMBER_ONLY) {
      *static_cast<DWORD*>(pArg1) = count;
      return FT_OK;
    }
    char** table = static_cast<char**>(pArg1);
    // Stops at the table's null entry, so a caller with fewer buffers than there are descriptions
    // is not overrun.
    for (size_t i = 0; i < descriptions.size() && table[i] != nullptr; ++i) {
      // Each buffer must have room for 64 bytes; a longer name is cut to 63 characters and the
      // terminating zero.
      std::snprintf(table[i], 64, "%s", descriptions[i].c_str());
    }
    *static_cast<DWORD*>(pArg2) = count;
    return FT_OK;
  }
  FT_STATUS FT_Open(int deviceNumber, FT_HANDLE* handle) override {
    Record("FT_Open " + std::to_string(deviceNumber));
    if (auto s = Scripted("FT_Open")) return *s;
    *handle = Handle();
    return FT_OK;
  }
  FT_STATUS FT_Close(FT_HANDLE) override { return Simple("FT_Close"); }
  FT_STATUS FT_Write(FT_HANDLE, void* buffer, DWORD bytesToWrite, DWORD* bytesWritten) override {
    std::string line = "FT_Write";
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    {
      // The inner scope releases the mutex before Record locks it again; std::mutex is not
      // recursive, so holding it across that call would deadlock.
      std::lock_guard<std::mutex> g(mutex_);
      for (DWORD i = 0; i < bytesToWrite; ++i) {
        line += " " + Hex8(bytes[i]);
        written_.push_back(bytes[i]);
      }
    }
    Record(line);
    // The bytes are already stored here, so Written() also includes those of a write that is
    // scripted to fail.
    if (auto s = Scripted("FT_Write")) return *s;
    if (bytesWritten) *bytesWritten = bytesToWrite;
    return FT_OK;
  }
  FT_STATUS FT_SetBitMode(FT_HANDLE, UCHAR mask, UCHAR enable) override {
    return Simple("FT_SetBitMode " + Hex8(mask) + " " + std::to_string(enable));
  }
  FT_STATUS FT_GetBitMode(FT_HANDLE, UCHAR* pinLevels) override {
    Record("FT_GetBitMode");
    if (auto s = Scripted("FT_GetBitMode")) return *s;
    // Locked only now because Record and Scripted each take the same mutex above.
    std::lock_guard<std::mutex> g(mutex_);
    if (pinReads.empty()) {
      *pinLevels = pinLevelsWhenEmpty;
    } else {
      *pinLevels = pinReads.front();
      pinReads.pop_front();
    }
    return FT_OK;
  }
  FT_STATUS FT_Purge(FT_HANDLE, ULONG mask) override { return Simple("FT_Purge " + std::to_string(mask)); }
  FT_STATUS FT_SetTimeouts(FT_HANDLE, ULONG r, ULONG w) override {
    return Simple("FT_SetTimeouts " + std::to_string(r) + " " + std::to_string(w));
  }
  FT_STATUS FT_SetLatencyTimer(FT_HANDLE, UCHAR timer) override {
    return Simple("FT_SetLatencyTimer " + std::to_string(timer));
  }
  FT_STATUS FT_SetUSBParameters(FT_HANDLE, ULONG in, ULONG out) override {
    return Simple("FT_SetUSBParameters " + std::to_string(in) + " " + std::to_string(out));
  }
  FT_STATUS FT_SetBaudRate(FT_HANDLE, ULONG rate) override {
    return Simple("FT_SetBaudRate " + std::to_string(rate));
  }
  FT_STATUS FT_EE_UARead(FT_HANDLE, UCHAR* data, DWORD dataLen, DWORD* bytesRead) override {
    Record("FT_EE_UARead " + std::to_string(dataLen));
    if (auto s = Scripted("FT_EE_UARead")) return *s;
    // A short read is a success: asking for 32 bytes of a 10-byte area copies 10, reports 10 and
    // leaves the rest of the buffer alone.
    const DWORD n = std::min<DWORD>(dataLen, static_cast<DWORD>(userArea.size()));
    if (n) std::memcpy(data, userArea.data(), n);
    if (bytesRead) *bytesRead = n;
    return FT_OK;
  }
  FT_STATUS FT_EE_UASize(FT_HANDLE, DWORD* size) override {
    Record("FT_EE_UASize");
    if (auto s = Scripted("FT_EE_UASize")) return *s;
    *size = static_cast<DWORD>(userArea.size());
    return FT_OK;
  }
  FT_STATUS FT_EE_UAWrite(FT_HANDLE, UCHAR* data, DWORD dataLen) override {
    Record("FT_EE_UAWrite " + std::to_string(dataLen));
    // Kept before either refusal below, so a test can see the data of a write that failed.
    lastUserAreaWrite.assign(data, data + dataLen);
    if (auto s = Scripted("FT_EE_UAWrite")) return *s;
    if (dataLen > userArea.size()) return FT_INVALID_PARAMETER;
    // Overwrites from the start only; bytes of the area beyond dataLen keep their content.
    std::memcpy(userArea.data(), data, dataLen);
    return FT_OK;
  }
  FT_STATUS FT_EE_Read(FT_HANDLE, FT_PROGRAM_DATA* data) override {
    // Version is read from the caller's record before it is filled, so the caller has to set it
    // beforehand.
    Record("FT_EE_Read " + std::to_string(data->Version));
    if (auto s = Scripted("FT_EE_Read")) return *s;
    eeprom::ToRecord(descriptor, *data);
    return FT_OK;
  }
  FT_STATUS FT_EE_Program(FT_HANDLE, FT_PROGRAM_DATA* data) override {
    Record("FT_EE_Program " + std::to_string(data->Version));
    // Stored even when the call is scripted to fail. It does not change descriptor, so a later
    // FT_EE_Read still returns what the test put there.
    programmed = eeprom::FromRecord(*data);
    if (auto s = Scripted("FT_EE_Program")) return *s;
    return FT_OK;
  }
  FT_STATUS FT_EraseEE(FT_HANDLE) override { return Simple("FT_EraseEE"); }
  FT_STATUS FT_ReadEE(FT_HANDLE, DWORD wordOffset, WORD* value) override {
    Record("FT_ReadEE " + std::to_string(wordOffset));
    if (auto s = Scripted("FT_ReadEE")) return *s;
    *value = wordOffset < eepromWords.size() ? eepromWords[wordOffset] : 0xFFFF;
    return FT_OK;
  }
  // Writes into eepromWords (wrapping round it as the part does).
  FT_STATUS FT_WriteEE(FT_HANDLE, DWORD wordOffset, WORD value) override {
    Record("FT_WriteEE " + std::to_string(wordOffset) + " " + Hex16(value));
    if (auto s = Scripted("FT_WriteEE")) return *s;
    // With 64 words, offset 69 lands on word 5. The check for an empty vector keeps the modulo
    // from dividing by zero.
    if (!eepromWords.empty()) eepromWords[wordOffset % eepromWords.size()] = value;
    return FT_OK;
  }
  FT_STATUS FT_GetDeviceInfo(FT_HANDLE, FT_DEVICE* type, DWORD* id, char* serialNumber, char* description,
                             void*) override {
    Record("FT_GetDeviceInfo");
    if (auto s = Scripted("FT_GetDeviceInfo")) return *s;
    if (type) *type = deviceType;
    if (id) *id = 0x04036001;
    if (serialNumber) std::snprintf(serialNumber, 16, "%s", "FT000001");
    // Reports the first listed name whichever device number was opened, since the one shared
    // handle does not tell devices apart.
    if (description)
      std::snprintf(description, 64, "%s", descriptions.empty() ? "" : descriptions[0].c_str());
    return FT_OK;
  }
  std::optional<DWORD> LibraryVersion() override { return libraryVersion; }
  std::string LastErrorText() const override { return lastErrorText; }

 private:
  void Record(const std::string& line) {
    std::lock_guard<std::mutex> g(mutex_);
    calls_.push_back(line);
  }
  // Gives the status to return now, or nullopt to let the operation succeed. The one-shot queue is
  // used up before the lasting status applies: with one queued and one lasting failure, the first
  // call returns the queued one and later calls the lasting one.
  std::optional<FT_STATUS> Scripted(const std::string& op) {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = failures_.find(op);
    if (it != failures_.end() && !it->second.empty()) {
      FT_STATUS s = it->second.front();
      it->second.pop_front();
      return s;
    }
    auto a = always_.find(op);
    if (a != always_.end()) return a->second;
    return std::nullopt;
  }
  FT_STATUS Simple(const std::string& line) {
    Record(line);
    // The operation name is the text up to the first space, so "FT_Purge 1" looks up "FT_Purge".
    // Without a space find gives npos, and substr then keeps the whole line.
    const std::string op = line.substr(0, line.find(' '));
    return Scripted(op).value_or(FT_OK);
  }
  static std::string Hex8(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%02X", v & 0xFFu);
    return b;
  }
  static std::string Hex16(unsigned v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%04X", v & 0xFFFFu);
    return b;
  }
  static std::string Hex32(unsigned v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08X", v);
    return b;
  }

  // Mutable so that the const getters can lock it. Tests set the public fields without it, so they
  // should do so before other threads start calling.
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<std::uint8_t> written_;
  std::map<std::string, std::deque<FT_STATUS>> failures_;
  std::map<std::string, FT_STATUS> always_;
};

}  // namespace adapter::testing
