// Real adapters over libftdi1 as an adapter backend.
#pragma once

#include <memory>
#include <string>

#include "adapter/adapter_library.h"

namespace adapter::libftdi {

// Null and a message in `error` when libftdi/libusb cannot be used on this machine.
std::unique_ptr<AdapterLibrary> CreateLibftdiLibrary(std::string& error);

// The backend itself, for callers that want the detailed text behind a failed status.
// Every operation is safe to call from several threads: calls on one handle run one at a time, and
// closing a handle waits for a call in progress on it.
class LibftdiLibrary : public AdapterLibrary {
 public:
  struct Options {
    // Time-out of every USB transfer. FT_SetTimeouts changes it per handle; 0 there keeps this value,
    // since a USB transfer without a time-out would hang on an adapter that stops answering.
    unsigned usbTimeoutMs = 1000;
  };

  static std::unique_ptr<LibftdiLibrary> Create(std::string& error);
  static std::unique_ptr<LibftdiLibrary> Create(const Options& options, std::string& error);
  ~LibftdiLibrary() override;

  FT_STATUS FT_ListDevices(void* pArg1, void* pArg2, DWORD flags) override;
  FT_STATUS FT_Open(int deviceNumber, FT_HANDLE* handle) override;
  FT_STATUS FT_Close(FT_HANDLE handle) override;
  FT_STATUS FT_Write(FT_HANDLE handle, void* buffer, DWORD bytesToWrite, DWORD* bytesWritten) override;
  FT_STATUS FT_SetBitMode(FT_HANDLE handle, UCHAR mask, UCHAR enable) override;
  FT_STATUS FT_GetBitMode(FT_HANDLE handle, UCHAR* pinLevels) override;
  FT_STATUS FT_Purge(FT_HANDLE handle, ULONG mask) override;
  FT_STATUS FT_SetTimeouts(FT_HANDLE handle, ULONG readTimeout, ULONG writeTimeout) override;
  FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, UCHAR timer) override;
  FT_STATUS FT_SetUSBParameters(FT_HANDLE handle, ULONG inTransferSize, ULONG outTransferSize) override;
  FT_STATUS FT_SetBaudRate(FT_HANDLE handle, ULONG baudRate) override;
  FT_STATUS FT_EE_UARead(FT_HANDLE handle, UCHAR* data, DWORD dataLen, DWORD* bytesRead) override;
  FT_STATUS FT_EE_UASize(FT_HANDLE handle, DWORD* size) override;
  FT_STATUS FT_EE_UAWrite(FT_HANDLE handle, UCHAR* data, DWORD dataLen) override;
  FT_STATUS FT_EE_Read(FT_HANDLE handle, FT_PROGRAM_DATA* data) override;
  FT_STATUS FT_EE_Program(FT_HANDLE handle, FT_PROGRAM_DATA* data) override;
  FT_STATUS FT_EraseEE(FT_HANDLE handle) override;
  FT_STATUS FT_ReadEE(FT_HANDLE handle, DWORD wordOffset, WORD* value) override;
  FT_STATUS FT_GetDeviceInfo(FT_HANDLE handle, FT_DEVICE* type, DWORD* id, char* serialNumber,
                             char* description, void* dummy) override;
  std::optional<DWORD> LibraryVersion() override { return std::nullopt; }

  std::string LastErrorText() const override;

 private:
  struct Impl;
  explicit LibftdiLibrary(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The texts for the usual problems of real adapters on Linux, shared with the tests.
std::string NoPermissionText(const std::string& where);
std::string DeviceBusyText(const std::string& where);
std::string UnpluggedText(const std::string& what);

}  // namespace adapter::libftdi
