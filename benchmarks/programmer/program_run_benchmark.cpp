// A whole programming run on the simulated bench with an instantly answering board, through the same
// core routines as the windows. Prints the wall time of a run and its ratio to the pauses the protocol
// demands (1211 ms without a data image, 1222 ms with one); the goal is a ratio of at most 1.02.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>

#include "adapter/sim/bench_library.h"
#include "adapter/sim/demo_bench.h"
#include "programmer/core/programmer.h"

namespace {

namespace core = ::programmer;

// CPU time of the whole process (every thread), in milliseconds.
double ProcessCpuMs() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

class SilentMainWindow : public core::MainWindowServices {
 public:
  std::filesystem::path program, data;
  bool withData = false;
  std::function<void()> run;
  void SetTitle(const std::string&) override {}
  void ShowError(const std::string& text) override { std::cerr << text << '\n'; }
  void SetMenuItem(int, const std::string&, bool) override {}
  bool IsOptionChecked(int id) const override {
    return id == core::IDC_OSC_XTAL_HIGH || id == core::IDC_STARTUP_DELAY;
  }
  void SetOptionChecked(int, bool) override {}
  std::optional<std::filesystem::path> ChooseFile(core::FileDialogKind kind,
                                                  const std::filesystem::path&) override {
    if (kind == core::FileDialogKind::Program) return program;
    if (withData) return data;
    return std::nullopt;
  }
  void RunProgressWindow() override { run(); }
  void EndMainWindow(int) override {}
};

class WaitingProgress : public core::ProgressServices {
 public:
  void SetPhaseText(const std::string&) override {}
  void SetRange(int, int) override {}
  void SetStep(int) override {}
  void StepIt() override {}
  void ShowError(const std::string& text) override { std::cerr << text << '\n'; }
  void RequestClose() override {}
  void WorkerEnded() override {
    std::lock_guard<std::mutex> g(mutex_);
    ended_ = true;
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> l(mutex_);
    cv_.wait(l, [&] { return ended_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool ended_ = false;
};

void BM_ProgrammingRun(benchmark::State& benchState) {
  const bool withData = benchState.range(0) != 0;
  const bool skipPauses = benchState.range(1) != 0;
  std::string pattern = (std::filesystem::temp_directory_path() / "q7-bench-XXXXXX").string();
  const std::filesystem::path dir = ::mkdtemp(pattern.data());
  std::string error;
  if (!adapter::sim::CreateDemoBench(dir, {}, error)) {
    benchState.SkipWithError(error.c_str());
    return;
  }
  auto library = adapter::sim::OpenBench(dir, error);
  if (!library) {
    benchState.SkipWithError(error.c_str());
    return;
  }
  core::ProgrammerState state(*library);
  // Without the pauses what remains is the cost of the library calls alone: the overhead over the pauses.
  if (skipPauses) state.PauseHook = [](int) {};
  SilentMainWindow window;
  window.program = dir / adapter::sim::kDemoProgramFile;
  window.data = dir / adapter::sim::kDemoDataFile;
  window.withData = withData;
  core::InitMainWindow(state, window);
  core::OpenAdapter(state, window, 0);
  core::SelectImageFiles(state, window);
  window.run = [&] {
    auto progress = std::make_shared<WaitingProgress>();
    core::InitProgressWindow(state, progress);
    progress->Wait();
    core::FinishWorker(state);
  };

  double wallMs = 0;
  const double cpuStart = ProcessCpuMs();
  for (auto _ : benchState) {
    const auto start = std::chrono::steady_clock::now();
    core::StartProgramming(state, window);
    wallMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (state.LastRunOutcome.load() != core::RunOutcome::Completed) {
      benchState.SkipWithError("the run did not complete");
      break;
    }
  }
  const double cpuMs = (ProcessCpuMs() - cpuStart) /
                       static_cast<double>(std::max<benchmark::IterationCount>(benchState.iterations(), 1));
  benchState.counters["cpu_ms"] = cpuMs;
  const double pausesMs = core::kRunPausesMs + (withData ? core::kDataPhasePausesMs : 0);
  if (skipPauses) {
    const double runMs =
        wallMs / static_cast<double>(std::max<benchmark::IterationCount>(benchState.iterations(), 1));
    benchState.counters["run_ms"] = runMs;
    std::printf("library calls of a run%s without its pauses: %.1f ms wall, %.1f ms CPU\n",
                withData ? " with data image" : "", runMs, cpuMs);
    core::ReleaseAdapter(state);
    library.reset();
    std::filesystem::remove_all(dir);
    return;
  }
  benchState.counters["pauses_ms"] = pausesMs;
  const double runMs =
      wallMs / static_cast<double>(std::max<benchmark::IterationCount>(benchState.iterations(), 1));
  benchState.counters["run_ms"] = runMs;
  benchState.counters["ratio"] = runMs / pausesMs;
  std::printf("programming run%s: %.1f ms wall (%.1f ms CPU), pauses %.0f ms, ratio %.4f (goal <= 1.02)\n",
              withData ? " with data image" : "", runMs, cpuMs, pausesMs, runMs / pausesMs);
  core::ReleaseAdapter(state);
  library.reset();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ProgrammingRun)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
