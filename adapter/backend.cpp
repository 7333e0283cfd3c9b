#include "adapter/backend.h"

#include "adapter/d2xx/vendor_library.h"
#include "adapter/libftdi/libftdi_library.h"
#include "adapter/operations.h"
#include "adapter/sim/bench_library.h"
#include "common/pending_write_back.h"

namespace adapter {

namespace {

template <typename... T>
constexpr void Unused(const T&...) {}

// Every operation of the list (adapter/operations.h) refused as on a handle that was never given out.
class RefusingAdapterLibrary : public AdapterLibrary {
 public:
// `arguments` arrives with its own parentheses, so `Unused arguments;` expands to a call that
// takes the whole parameter list.
#define Q7_REFUSE(name, parameters, arguments) \
  FT_STATUS FT_##name parameters override {    \
    Unused arguments;                          \
    return FT_INVALID_HANDLE;                  \
  }
  Q7_ADAPTER_OPERATIONS(Q7_REFUSE)
#undef Q7_REFUSE
  std::optional<DWORD> LibraryVersion() override { return std::nullopt; }
};

// No adapter at all: the listing is empty, nothing opens, and every operation on a handle is refused
// (no handle is ever given out). What a refusal leaves in the caller's counts is zero.
class NoAdapterLibrary : public RefusingAdapterLibrary {
 public:
  FT_STATUS FT_ListDevices(void* pArg1, void* pArg2, DWORD flags) override {
    // Tested first because this form returns its count through pArg1, while the listing form below
    // uses pArg2.
    if (flags & FT_LIST_NUMBER_ONLY) {
      if (!pArg1) return FT_INVALID_PARAMETER;
      *static_cast<DWORD*>(pArg1) = 0;
      return FT_OK;
    }
    // With no adapters, no index can be valid, so neither pointer is looked at.
    if (flags & FT_LIST_BY_INDEX) return FT_DEVICE_NOT_FOUND;
    if (!pArg2) return FT_INVALID_PARAMETER;
    *static_cast<DWORD*>(pArg2) = 0;
    return FT_OK;
  }
  FT_STATUS FT_Open(int, FT_HANDLE* handle) override {
    if (handle) *handle = nullptr;
    return FT_DEVICE_NOT_FOUND;
  }
  FT_STATUS FT_Write(FT_HANDLE, void*, DWORD, DWORD* written) override {
    if (written) *written = 0;
    return FT_INVALID_HANDLE;
  }
  FT_STATUS FT_EE_UARead(FT_HANDLE, UCHAR*, DWORD, DWORD* bytesRead) override {
    if (bytesRead) *bytesRead = 0;
    return FT_INVALID_HANDLE;
  }
};

}  // namespace

std::unique_ptr<AdapterLibrary> CreateBackend(const BackendOptions& options, std::string& error) {
  switch (options.kind) {
    case BackendKind::Bench:
      return sim::OpenBenchLibrary(options.benchDir, error);
    case BackendKind::Vendor:
      return vendor::LoadVendorLibrary(options.vendorLibrary, error);
    case BackendKind::Libftdi:
      // A null result from a supplied createLibftdi is returned as the failure; the real libftdi
      // backend is not tried after it.
      return options.createLibftdi ? options.createLibftdi(error) : libftdi::CreateLibftdiLibrary(error);
  }
  // Reached only when kind holds a value outside the enumerators, since each case returns.
  error = "unknown adapter backend";
  return nullptr;
}

std::unique_ptr<AdapterLibrary> CreateNoAdapterLibrary() { return std::make_unique<NoAdapterLibrary>(); }

StartedBackend StartBackend(const BackendOptions& options) {
  StartedBackend started;
  started.options = options;
  std::string error;
  started.library = CreateBackend(options, error);
  if (started.library) return started;
  if (options.kind != BackendKind::Libftdi) {
    started.error = error;
    return started;
  }
  // `unavailable` must not stay empty here: the library is non-null and `error` is unset, so this
  // text alone marks the failure.
  started.unavailable = error.empty() ? "libusb не запускается на этой машине" : error;
  started.library = CreateNoAdapterLibrary();
  return started;
}

std::string BackendArguments(const BackendOptions& options) {
  switch (options.kind) {
    case BackendKind::Bench:
      return "--bench " + common::ShellWord(options.benchDir.string());
    case BackendKind::Vendor:
      return options.vendorLibrary.empty() ? "--d2xx"
                                           : "--d2xx=" + common::ShellWord(options.vendorLibrary.string());
    // Real adapters are the default and need no argument; a createLibftdi function is not
    // expressed in the result.
    case BackendKind::Libftdi:
      break;
  }
  return {};
}

}  // namespace adapter
