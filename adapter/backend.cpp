#include "adapter/backend.h"

#include "adapter/libftdi/libftdi_library.h"
#include "adapter/sim/bench_library.h"
#include "adapter/vendor/vendor_library.h"

namespace adapter {

namespace {

class NoAdapterLibrary : public AdapterLibrary {
 public:
  FT_STATUS FT_ListDevices(void* pArg1, void* pArg2, DWORD flags) override {
    if (flags & FT_LIST_NUMBER_ONLY) {
      if (!pArg1) return FT_INVALID_PARAMETER;
      *static_cast<DWORD*>(pArg1) = 0;
      return FT_OK;
    }
    if (flags & FT_LIST_BY_INDEX) return FT_DEVICE_NOT_FOUND;
    if (!pArg2) return FT_INVALID_PARAMETER;
    *static_cast<DWORD*>(pArg2) = 0;
    return FT_OK;
  }
  FT_STATUS FT_Open(int, FT_HANDLE* handle) override {
    if (handle) *handle = nullptr;
    return FT_DEVICE_NOT_FOUND;
  }
  // No handle is ever given out, so every operation on one is refused.
  FT_STATUS FT_Close(FT_HANDLE) override { return FT_INVALID_HANDLE; }
  FT_STATUS FT_Write(FT_HANDLE, void*, DWORD, DWORD* written) override {
    if (written) *written = 0;
    return FT_INVALID_HANDLE;
  }
  FT_STATUS FT_SetBitMode(FT_HANDLE, UCHAR, UCHAR) override { return FT_INVALID_HANDLE; }
  FT_STATUS FT_GetBitMode(FT_HANDLE, UCHAR*) override { return FT_INVALID_HANDLE; }
  FT_STATUS FT_Purge(FT_HANDLE, ULONG) override { return FT_INVALID_HANDLE; }
  FT_STATUS FT_SetTimeouts(FT_HANDLE, ULONG, ULONG) override { return FT_INVALID_HANDLE; }
  FT_STATUS FT_SetLatencyTimer(FT_HANDLE, UCHAR) override { return FT_INVALID_HANDLE; }
  FT_STATUS FT_SetUSBParameters(FT_HANDLE, ULONG, ULONG) override { return FT_INVALID_HANDLE; }
  FT_STATUS FT_SetBaudRate(FT_HANDLE, ULONG) override { return FT_INVALID_HANDLE; }
  FT_STATUS FT_EE_UARead(FT_HANDLE, UCHAR*, DWORD, DWORD* bytesRead) override {
    if (bytesRead) *bytesRead = 0;
    return FT_INVALID_HANDLE;
  }
  FT_STATUS FT_EE_UASize(FT_HANDLE, DWORD*) override { return FT_INVALID_HANDLE; }
  FT_STATUS FT_EE_UAWrite(FT_HANDLE, UCHAR*, DWORD) override { return FT_INVALID_HANDLE; }
  FT_STATUS FT_EE_Read(FT_HANDLE, FT_PROGRAM_DATA*) override { return FT_INVALID_HANDLE; }
  FT_STATUS FT_EE_Program(FT_HANDLE, FT_PROGRAM_DATA*) override { return FT_INVALID_HANDLE; }
  FT_STATUS FT_EraseEE(FT_HANDLE) override { return FT_INVALID_HANDLE; }
  FT_STATUS FT_ReadEE(FT_HANDLE, DWORD, WORD*) override { return FT_INVALID_HANDLE; }
  FT_STATUS FT_GetDeviceInfo(FT_HANDLE, FT_DEVICE*, DWORD*, char*, char*, void*) override {
    return FT_INVALID_HANDLE;
  }
  std::optional<DWORD> LibraryVersion() override { return std::nullopt; }
};

}  // namespace

std::unique_ptr<AdapterLibrary> CreateBackend(const BackendOptions& options, std::string& error) {
  switch (options.kind) {
    case BackendKind::Bench:
      return sim::OpenBenchLibrary(options.benchDir, error);
    case BackendKind::Vendor:
      return vendor::LoadVendorLibrary(options.vendorLibrary, error);
    case BackendKind::Libftdi:
      return options.createLibftdi ? options.createLibftdi(error) : libftdi::CreateLibftdiLibrary(error);
  }
  error = "unknown adapter backend";
  return nullptr;
}

std::unique_ptr<AdapterLibrary> CreateNoAdapterLibrary() { return std::make_unique<NoAdapterLibrary>(); }

StartedBackend StartBackend(const BackendOptions& options) {
  StartedBackend started;
  std::string error;
  started.library = CreateBackend(options, error);
  if (started.library) return started;
  if (options.kind != BackendKind::Libftdi) {
    started.error = error;
    return started;
  }
  started.unavailable = error.empty() ? "libusb не запускается на этой машине" : error;
  started.library = CreateNoAdapterLibrary();
  return started;
}

}  // namespace adapter
