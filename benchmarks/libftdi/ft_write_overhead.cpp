// How much time the libftdi backend adds to a single-byte FT_Write on top of libftdi's own
// ftdi_write_data, measured on two emulated chips (real libftdi and libusb, emulated USB): one driven by a
// bare ftdi_write_data loop, one through the backend. The writes alternate one by one, so that whatever
// else the machine does hits both alike; each write is timed on its own and the figures are medians and
// means. Goal: under 5 % over the bare call.
//   libftdi_write_overhead [writes, default 5000]
#include <ftdi.h>
#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "adapter/libftdi/libftdi_library.h"
#include "tests/adapter/libftdi/ftdi_emulator.h"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Mean(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0) / v.size(); }

}  // namespace

int main(int argc, char** argv) {
  prctl(PR_SET_TIMERSLACK, 1);
  const int writes = argc > 1 ? std::max(100, std::atoi(argv[1])) : 5000;
  adapter::testing::FtdiEmulator emulator;
  emulator.Plug({});
  emulator.Plug({});

  std::string error;
  auto library = adapter::libftdi::LibftdiLibrary::Create(error);
  if (!library) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  FT_HANDLE handle = nullptr;
  if (library->FT_Open(0, &handle) != FT_OK || library->FT_SetBitMode(handle, 0x9F, 1) != FT_OK) {
    std::fprintf(stderr, "backend open failed: %s\n", library->LastErrorText().c_str());
    return 1;
  }
  // The bare context takes the chip the backend did not claim.
  ftdi_context* ctx = ftdi_new();
  bool bareOpen = false;
  for (int index = 0; index < 2 && !bareOpen; ++index) {
    bareOpen =
        ftdi_usb_open_desc_index(ctx, 0x0403, 0x6001, nullptr, nullptr, static_cast<unsigned>(index)) == 0;
  }
  if (!bareOpen || ftdi_set_bitmode(ctx, 0x9F, BITMODE_BITBANG) < 0) {
    std::fprintf(stderr, "bare open failed: %s\n", ftdi_get_error_string(ctx));
    return 1;
  }

  std::vector<double> bare, backend;
  bare.reserve(static_cast<std::size_t>(writes));
  backend.reserve(static_cast<std::size_t>(writes));
  for (int i = -200; i < writes; ++i) {  // the first 200 warm up
    unsigned char byte = static_cast<unsigned char>(i);
    auto t0 = Clock::now();
    if (ftdi_write_data(ctx, &byte, 1) != 1) return 1;
    auto t1 = Clock::now();
    DWORD written = 0;
    if (library->FT_Write(handle, &byte, 1, &written) != FT_OK) return 1;
    auto t2 = Clock::now();
    if (i < 0) continue;
    bare.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    backend.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
  }
  ftdi_usb_close(ctx);
  ftdi_free(ctx);
  library->FT_Close(handle);

  const double bm = Median(bare), fm = Median(backend), ba = Mean(bare), fa = Mean(backend);
  std::printf("single-byte writes on emulated FT232BM chips, %d alternating pairs\n", writes);
  std::printf("                       median       mean\n");
  std::printf("bare ftdi_write_data  %8.2f us %8.2f us\n", bm, ba);
  std::printf("backend FT_Write      %8.2f us %8.2f us\n", fm, fa);
  std::printf("our own code          %8.2f us %8.2f us   (%+.2f %% of the median; goal under 5 %%)\n",
              fm - bm, fa - ba, 100.0 * (fm - bm) / bm);
  return 0;
}
