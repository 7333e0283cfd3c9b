// A stand-in for the vendor's D2XX shared library: exports the D2XX C functions and answers them with the
// simulated bench named by the environment variable Q7_D2XX_BENCH. Loaded by the tests through the same
// dynamic-loading code as the vendor's own library.
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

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

#define Q7_FORWARD(call)              \
  adapter::AdapterLibrary* b = Bench(); \
  if (b == nullptr) return FT_OTHER_ERROR; \
  return b->call;

Q7_EXPORT FT_STATUS FT_ListDevices(void* a, void* b2, DWORD flags) { Q7_FORWARD(FT_ListDevices(a, b2, flags)); }
Q7_EXPORT FT_STATUS FT_Open(int n, FT_HANDLE* h) { Q7_FORWARD(FT_Open(n, h)); }
Q7_EXPORT FT_STATUS FT_Close(FT_HANDLE h) { Q7_FORWARD(FT_Close(h)); }
Q7_EXPORT FT_STATUS FT_Write(FT_HANDLE h, void* d, DWORD n, DWORD* w) { Q7_FORWARD(FT_Write(h, d, n, w)); }
Q7_EXPORT FT_STATUS FT_SetBitMode(FT_HANDLE h, UCHAR m, UCHAR e) { Q7_FORWARD(FT_SetBitMode(h, m, e)); }
Q7_EXPORT FT_STATUS FT_GetBitMode(FT_HANDLE h, UCHAR* p) { Q7_FORWARD(FT_GetBitMode(h, p)); }
Q7_EXPORT FT_STATUS FT_Purge(FT_HANDLE h, ULONG m) { Q7_FORWARD(FT_Purge(h, m)); }
Q7_EXPORT FT_STATUS FT_SetTimeouts(FT_HANDLE h, ULONG r, ULONG w) { Q7_FORWARD(FT_SetTimeouts(h, r, w)); }
Q7_EXPORT FT_STATUS FT_SetLatencyTimer(FT_HANDLE h, UCHAR t) { Q7_FORWARD(FT_SetLatencyTimer(h, t)); }
Q7_EXPORT FT_STATUS FT_SetUSBParameters(FT_HANDLE h, ULONG i, ULONG o) { Q7_FORWARD(FT_SetUSBParameters(h, i, o)); }
Q7_EXPORT FT_STATUS FT_SetBaudRate(FT_HANDLE h, ULONG r) { Q7_FORWARD(FT_SetBaudRate(h, r)); }
Q7_EXPORT FT_STATUS FT_EE_UARead(FT_HANDLE h, UCHAR* d, DWORD n, DWORD* r) { Q7_FORWARD(FT_EE_UARead(h, d, n, r)); }
Q7_EXPORT FT_STATUS FT_EE_UASize(FT_HANDLE h, DWORD* s) { Q7_FORWARD(FT_EE_UASize(h, s)); }
Q7_EXPORT FT_STATUS FT_EE_UAWrite(FT_HANDLE h, UCHAR* d, DWORD n) { Q7_FORWARD(FT_EE_UAWrite(h, d, n)); }
Q7_EXPORT FT_STATUS FT_EE_Read(FT_HANDLE h, FT_PROGRAM_DATA* d) { Q7_FORWARD(FT_EE_Read(h, d)); }
Q7_EXPORT FT_STATUS FT_EE_Program(FT_HANDLE h, FT_PROGRAM_DATA* d) { Q7_FORWARD(FT_EE_Program(h, d)); }
Q7_EXPORT FT_STATUS FT_EraseEE(FT_HANDLE h) { Q7_FORWARD(FT_EraseEE(h)); }
Q7_EXPORT FT_STATUS FT_ReadEE(FT_HANDLE h, DWORD o, WORD* v) { Q7_FORWARD(FT_ReadEE(h, o, v)); }
Q7_EXPORT FT_STATUS FT_GetDeviceInfo(FT_HANDLE h, FT_DEVICE* t, DWORD* id, char* s, char* d, void* x) {
  Q7_FORWARD(FT_GetDeviceInfo(h, t, id, s, d, x));
}
Q7_EXPORT FT_STATUS FT_GetLibraryVersion(DWORD* version) {
  *version = 0x00030206;
  return FT_OK;
}
