// A whole programming run on the simulated bench with an instantly answering board, through the same
// core routines as the windows. Prints the wall time of a run and its ratio to the pauses the protocol
// demands (1211 ms without a data image, 1222 ms with one); the goal is a ratio of at most 1.02.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>

#include "adapter/sim/bench_library.h"
#include "adapter/sim/demo_bench.h"
#include "programmer/core/programmer.h"
#include "tests/adapter/sim/core_run.h"

namespace {

namespace core = ::programmer;
using adapter::sim::testing::CoreRun;

using adapter::sim::testing::ProcessCpuMs;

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
  std::optional<std::filesystem::path> data;
  if (withData) data = dir / adapter::sim::kDemoDataFile;
  CoreRun run(*library, dir / adapter::sim::kDemoProgramFile, data);
  // Without the pauses what remains is the cost of the library calls alone: the overhead over the pauses.
  if (skipPauses) run.State().PauseHook = [](int) {};
  if (!run.Open(0)) {
    benchState.SkipWithError(run.Errors().c_str());
    return;
  }

  double wallMs = 0;
  const double cpuStart = ProcessCpuMs();
  for (auto _ : benchState) {
    const auto start = std::chrono::steady_clock::now();
    const core::RunOutcome outcome = run.Run();
    wallMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (outcome != core::RunOutcome::Completed) {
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
    run.Release();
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
  run.Release();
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
