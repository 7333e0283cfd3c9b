// One FT_Write of a byte plus one FT_GetBitMode on a bench adapter in bit-bang mode, as the programmer's
// frames do them: with nothing on the pins, with a device that answers at once, and with the trace on.
// Each iteration is one write and one read, so the Time column is the cost of the pair; with the trace
// off it must stay under 1000 ns.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "adapter/sim/bench_library.h"

namespace {

namespace fs = std::filesystem;
using adapter::sim::Clock;

// Answers every read with D6 low and keeps nothing: the cheapest possible board.
class EchoDevice : public adapter::sim::PinDevice {
 public:
  void PinsWritten(std::uint8_t levels, std::uint8_t, Clock::time_point) override { last_ = levels; }
  std::uint8_t PinsRead(Clock::time_point) override { return static_cast<std::uint8_t>(last_ & 0xBF); }
  void Detached() override {}

 private:
  std::uint8_t last_ = 0xFF;
};

class Bench {
 public:
  explicit Bench(bool trace) {
    std::string pattern = (fs::temp_directory_path() / "q7-bench-bm-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    dir_ = pattern;
    std::ofstream(dir_ / "bench.json") << "{}";
    fs::create_directories(dir_ / "01");
    std::ofstream(dir_ / "01" / "adapter.json")
        << R"({"type": "BM", "description": "Bench", "trace": )" << (trace ? "true" : "false") << "}";
    std::string error;
    library_ = adapter::sim::OpenBench(dir_, error);
    if (!library_) std::abort();
  }
  ~Bench() {
    if (handle_) library_->FT_Close(handle_);
    library_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  FT_HANDLE Open(bool device) {
    if (device) library_->SetPinDeviceFactory([](const auto&) { return std::make_unique<EchoDevice>(); });
    if (library_->FT_Open(0, &handle_) != FT_OK) std::abort();
    library_->FT_SetBitMode(handle_, 0x9F, FT_BITMODE_ASYNC_BITBANG);
    return handle_;
  }
  adapter::AdapterLibrary& library() { return *library_; }

 private:
  fs::path dir_;
  std::unique_ptr<adapter::sim::BenchLibrary> library_;
  FT_HANDLE handle_ = nullptr;
};

void WriteAndRead(benchmark::State& state, bool device, bool trace) {
  Bench bench(trace);
  FT_HANDLE h = bench.Open(device);
  adapter::AdapterLibrary& library = bench.library();
  UCHAR byte = 0;
  UCHAR levels = 0;
  DWORD written = 0;
  for (auto _ : state) {
    library.FT_Write(h, &byte, 1, &written);
    library.FT_GetBitMode(h, &levels);
    byte = static_cast<UCHAR>(byte + 4);
    benchmark::DoNotOptimize(levels);
  }
  state.SetLabel("time = one FT_Write + one FT_GetBitMode");
}

void BM_WriteRead_NothingAttached(benchmark::State& state) { WriteAndRead(state, false, false); }
void BM_WriteRead_DeviceAttached(benchmark::State& state) { WriteAndRead(state, true, false); }
void BM_WriteRead_DeviceAttachedTraceOn(benchmark::State& state) { WriteAndRead(state, true, true); }

BENCHMARK(BM_WriteRead_NothingAttached);
BENCHMARK(BM_WriteRead_DeviceAttached);
BENCHMARK(BM_WriteRead_DeviceAttachedTraceOn);

}  // namespace

BENCHMARK_MAIN();
