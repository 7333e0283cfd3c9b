// A fake adapter library whose LastErrorText behaves as a real backend's: each call on a thread replaces
// that thread's detail, with the scripted detail of its operation when it fails and with nothing when it
// succeeds. Wraps the recording fake (or a fake derived from it), so a test sees which detail was still
// there when a program read it, and a detail read after a later call comes back empty.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "adapter/adapter_library.h"
#include "adapter/details.h"

namespace adapter::testing {

template <typename Fake>
class LastCallDetail : public Fake {
 public:
  // The detail a failing call of `op` (e.g. "FT_Open") leaves; an operation not named here fails without one.
  void SetDetail(const std::string& op, const std::string& detail) {
    std::lock_guard<std::mutex> g(detailMutex_);
    details_[op] = detail;
  }
  // The next call of `op` fails with `status` and leaves `detail`.
  void FailNextWithDetail(const std::string& op, FT_STATUS status, const std::string& detail) {
    SetDetail(op, detail);
    Fake::FailNext(op, status);
  }

  FT_STATUS FT_ListDevices(void* a, void* b, DWORD flags) override {
    return Track("FT_ListDevices", Fake::FT_ListDevices(a, b, flags));
  }
  FT_STATUS FT_Open(int n, FT_HANDLE* h) override { return Track("FT_Open", Fake::FT_Open(n, h)); }
  FT_STATUS FT_Close(FT_HANDLE h) override { return Track("FT_Close", Fake::FT_Close(h)); }
  FT_STATUS FT_Write(FT_HANDLE h, void* buffer, DWORD n, DWORD* written) override {
    return Track("FT_Write", Fake::FT_Write(h, buffer, n, written));
  }
  FT_STATUS FT_SetBitMode(FT_HANDLE h, UCHAR mask, UCHAR enable) override {
    return Track("FT_SetBitMode", Fake::FT_SetBitMode(h, mask, enable));
  }
  FT_STATUS FT_GetBitMode(FT_HANDLE h, UCHAR* pins) override {
    return Track("FT_GetBitMode", Fake::FT_GetBitMode(h, pins));
  }
  FT_STATUS FT_Purge(FT_HANDLE h, ULONG mask) override { return Track("FT_Purge", Fake::FT_Purge(h, mask)); }
  FT_STATUS FT_SetTimeouts(FT_HANDLE h, ULONG r, ULONG w) override {
    return Track("FT_SetTimeouts", Fake::FT_SetTimeouts(h, r, w));
  }
  FT_STATUS FT_SetLatencyTimer(FT_HANDLE h, UCHAR timer) override {
    return Track("FT_SetLatencyTimer", Fake::FT_SetLatencyTimer(h, timer));
  }
  FT_STATUS FT_SetUSBParameters(FT_HANDLE h, ULONG in, ULONG out) override {
    return Track("FT_SetUSBParameters", Fake::FT_SetUSBParameters(h, in, out));
  }
  FT_STATUS FT_SetBaudRate(FT_HANDLE h, ULONG rate) override {
    return Track("FT_SetBaudRate", Fake::FT_SetBaudRate(h, rate));
  }
  FT_STATUS FT_EE_UARead(FT_HANDLE h, UCHAR* data, DWORD length, DWORD* read) override {
    return Track("FT_EE_UARead", Fake::FT_EE_UARead(h, data, length, read));
  }
  FT_STATUS FT_EE_UASize(FT_HANDLE h, DWORD* size) override {
    return Track("FT_EE_UASize", Fake::FT_EE_UASize(h, size));
  }
  FT_STATUS FT_EE_UAWrite(FT_HANDLE h, UCHAR* data, DWORD length) override {
    return Track("FT_EE_UAWrite", Fake::FT_EE_UAWrite(h, data, length));
  }
  FT_STATUS FT_EE_Read(FT_HANDLE h, FT_PROGRAM_DATA* data) override {
    return Track("FT_EE_Read", Fake::FT_EE_Read(h, data));
  }
  FT_STATUS FT_EE_Program(FT_HANDLE h, FT_PROGRAM_DATA* data) override {
    return Track("FT_EE_Program", Fake::FT_EE_Program(h, data));
  }
  FT_STATUS FT_EraseEE(FT_HANDLE h) override { return Track("FT_EraseEE", Fake::FT_EraseEE(h)); }
  FT_STATUS FT_ReadEE(FT_HANDLE h, DWORD offset, WORD* value) override {
    return Track("FT_ReadEE", Fake::FT_ReadEE(h, offset, value));
  }
  FT_STATUS FT_WriteEE(FT_HANDLE h, DWORD offset, WORD value) override {
    return Track("FT_WriteEE", Fake::FT_WriteEE(h, offset, value));
  }
  FT_STATUS FT_GetDeviceInfo(FT_HANDLE h, FT_DEVICE* type, DWORD* id, char* serialNumber, char* description,
                             void* dummy) override {
    return Track("FT_GetDeviceInfo", Fake::FT_GetDeviceInfo(h, type, id, serialNumber, description, dummy));
  }

  std::string LastErrorText() const override { return current_.Get(); }

 private:
  FT_STATUS Track(const char* op, FT_STATUS status) {
    std::string detail;
    if (status != FT_OK) {
      std::lock_guard<std::mutex> g(detailMutex_);
      const auto it = details_.find(op);
      if (it != details_.end()) detail = it->second;
    }
    current_.Set(std::move(detail));
    return status;
  }

  std::mutex detailMutex_;  // guards details_
  std::map<std::string, std::string> details_;
  ThreadDetails current_;
};

}  // namespace adapter::testing
