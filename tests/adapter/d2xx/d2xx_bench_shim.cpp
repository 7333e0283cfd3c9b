// A stand-in for the vendor's D2XX shared library: exports the D2XX C functions and answers them with the
// simulated bench named by the environment variable Q7_D2XX_BENCH. Loaded by the tests through the same
// dynamic-loading code as the vendor's own library. Built in three variants:
//   - as the Windows library numbers itself (FT_GetLibraryVersion 3.2.6);
//   - Q7_SHIM_VERSION=0x00010404 and Q7_SHIM_LONG_RECORD: as the Linux library (1.4.4), whose newer record
//     runs past BIsVCP: FT_EE_Read fills the rest of the record buffer, and both record calls insist that
//     they get that buffer zeroed beyond our record;
//   - Q7_SHIM_NO_VERSION: an older library without FT_GetLibraryVersion.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "adapter/d2xx/vendor_library.h"
#include "adapter/sim/bench_library.h"

#define Q7_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The bench follows the environment variable: the library may stay loaded from one test to the next
// while each test names a bench of its own.
adapter::AdapterLibrary* Bench() {
  static std::mutex mutex;
  static std::string openDir;
  static std::unique_ptr<adapter::AdapterLibrary> bench;
  std::lock_guard<std::mutex> lock(mutex);
  const char* dir = std::getenv("Q7_D2XX_BENCH");
  if (dir == nullptr) return nullptr;
  if (!bench || openDir != dir) {
    std::string error;
    bench = adapter::sim::OpenBenchLibrary(dir, error);
    openDir = dir;
  }
  return bench.get();
}

}  // namespace

#define Q7_FORWARD(call)                   \
  adapter::AdapterLibrary* b = Bench();    \
  if (b == nullptr) return FT_OTHER_ERROR; \
  return b->call;

Q7_EXPORT FT_STATUS FT_ListDevices(void* a, void* b2, DWORD flags) {
  Q7_FORWARD(FT_ListDevices(a, b2, flags));
}
Q7_EXPORT FT_STATUS FT_Open(int n, FT_HANDLE* h) { Q7_FORWARD(FT_Open(n, h)); }
Q7_EXPORT FT_STATUS FT_Close(FT_HANDLE h) { Q7_FORWARD(FT_Close(h)); }
Q7_EXPORT FT_STATUS FT_Write(FT_HANDLE h, void* d, DWORD n, DWORD* w) { Q7_FORWARD(FT_Write(h, d, n, w)); }
Q7_EXPORT FT_STATUS FT_SetBitMode(FT_HANDLE h, UCHAR m, UCHAR e) { Q7_FORWARD(FT_SetBitMode(h, m, e)); }
Q7_EXPORT FT_STATUS FT_GetBitMode(FT_HANDLE h, UCHAR* p) { Q7_FORWARD(FT_GetBitMode(h, p)); }
Q7_EXPORT FT_STATUS FT_Purge(FT_HANDLE h, ULONG m) { Q7_FORWARD(FT_Purge(h, m)); }
Q7_EXPORT FT_STATUS FT_SetTimeouts(FT_HANDLE h, ULONG r, ULONG w) { Q7_FORWARD(FT_SetTimeouts(h, r, w)); }
Q7_EXPORT FT_STATUS FT_SetLatencyTimer(FT_HANDLE h, UCHAR t) { Q7_FORWARD(FT_SetLatencyTimer(h, t)); }
Q7_EXPORT FT_STATUS FT_SetUSBParameters(FT_HANDLE h, ULONG i, ULONG o) {
  Q7_FORWARD(FT_SetUSBParameters(h, i, o));
}
Q7_EXPORT FT_STATUS FT_SetBaudRate(FT_HANDLE h, ULONG r) { Q7_FORWARD(FT_SetBaudRate(h, r)); }
Q7_EXPORT FT_STATUS FT_EE_UARead(FT_HANDLE h, UCHAR* d, DWORD n, DWORD* r) {
  Q7_FORWARD(FT_EE_UARead(h, d, n, r));
}
Q7_EXPORT FT_STATUS FT_EE_UASize(FT_HANDLE h, DWORD* s) { Q7_FORWARD(FT_EE_UASize(h, s)); }
Q7_EXPORT FT_STATUS FT_EE_UAWrite(FT_HANDLE h, UCHAR* d, DWORD n) { Q7_FORWARD(FT_EE_UAWrite(h, d, n)); }
#ifdef Q7_SHIM_LONG_RECORD
namespace {
// The newer record's fields past BIsVCP, as far as the buffer the binding promises goes.
constexpr std::size_t kOurRecordEnd = offsetof(FT_PROGRAM_DATA, BIsVCP) + 1;
constexpr unsigned char kNewerFieldFill = 0xA5;

bool NewerFieldsZero(const FT_PROGRAM_DATA* d) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(d);
  for (std::size_t i = sizeof(FT_PROGRAM_DATA); i < adapter::vendor::kRecordBufferSize; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}
}  // namespace

Q7_EXPORT FT_STATUS FT_EE_Read(FT_HANDLE h, FT_PROGRAM_DATA* d) {
  if (!NewerFieldsZero(d)) return FT_INVALID_PARAMETER;
  adapter::AdapterLibrary* b = Bench();
  if (b == nullptr) return FT_OTHER_ERROR;
  const FT_STATUS status = b->FT_EE_Read(h, d);
  std::memset(reinterpret_cast<unsigned char*>(d) + kOurRecordEnd, kNewerFieldFill,
              adapter::vendor::kRecordBufferSize - kOurRecordEnd);
  return status;
}
Q7_EXPORT FT_STATUS FT_EE_Program(FT_HANDLE h, FT_PROGRAM_DATA* d) {
  if (!NewerFieldsZero(d)) return FT_INVALID_PARAMETER;
  Q7_FORWARD(FT_EE_Program(h, d));
}
#else
Q7_EXPORT FT_STATUS FT_EE_Read(FT_HANDLE h, FT_PROGRAM_DATA* d) { Q7_FORWARD(FT_EE_Read(h, d)); }
Q7_EXPORT FT_STATUS FT_EE_Program(FT_HANDLE h, FT_PROGRAM_DATA* d) { Q7_FORWARD(FT_EE_Program(h, d)); }
#endif
Q7_EXPORT FT_STATUS FT_EraseEE(FT_HANDLE h) { Q7_FORWARD(FT_EraseEE(h)); }
Q7_EXPORT FT_STATUS FT_ReadEE(FT_HANDLE h, DWORD o, WORD* v) { Q7_FORWARD(FT_ReadEE(h, o, v)); }
Q7_EXPORT FT_STATUS FT_WriteEE(FT_HANDLE h, DWORD o, WORD v) { Q7_FORWARD(FT_WriteEE(h, o, v)); }
Q7_EXPORT FT_STATUS FT_GetDeviceInfo(FT_HANDLE h, FT_DEVICE* t, DWORD* id, char* s, char* d, void* x) {
  Q7_FORWARD(FT_GetDeviceInfo(h, t, id, s, d, x));
}
#ifndef Q7_SHIM_NO_VERSION
#ifndef Q7_SHIM_VERSION
#define Q7_SHIM_VERSION 0x00030206
#endif
Q7_EXPORT FT_STATUS FT_GetLibraryVersion(DWORD* version) {
  *version = Q7_SHIM_VERSION;
  return FT_OK;
}
#endif
