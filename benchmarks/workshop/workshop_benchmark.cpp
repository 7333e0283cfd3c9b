// The workshop on the simulated bench: one whole programming run alone, against eight runs at once on a
// bench made as "bench init --programmers 8", each through the programmer core with its own state and
// thread, all on one bench library. Prints, for every repetition and as medians, the wall time of each,
// their ratio (goal: at most 1.05) and the CPU time per run (goal: eight at once cost no more per run than
// one alone; the process's CPU time over the runs, divided by their number).
//
//   workshop_benchmark [REPETITIONS]   (default 5)
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "adapter/sim/bench_library.h"
#include "adapter/sim/demo_bench.h"
#include "tests/adapter/sim/core_run.h"

namespace {

namespace fs = std::filesystem;
using adapter::sim::testing::CoreRun;
using Clock = std::chrono::steady_clock;

constexpr int kProgrammers = 8;

using adapter::sim::testing::ProcessCpuMs;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Figures {
  double wallMs = 0;
  double cpuPerRunMs = 0;
  bool allCompleted = true;
};

// Runs `runs` at once, each on a thread of its own, released together; returns when the last has ended.
Figures RunTogether(const std::vector<CoreRun*>& runs) {
  std::mutex mutex;
  std::condition_variable cv;
  bool go = false;
  std::atomic<bool> allCompleted{true};
  std::vector<std::thread> threads;
  for (CoreRun* run : runs) {
    threads.emplace_back([&, run] {
      {
        std::unique_lock<std::mutex> l(mutex);
        cv.wait(l, [&] { return go; });
      }
      if (run->Run() != programmer::RunOutcome::Completed) allCompleted = false;
    });
  }
  const double cpuStart = ProcessCpuMs();
  const auto start = Clock::now();
  {
    std::lock_guard<std::mutex> g(mutex);
    go = true;
  }
  cv.notify_all();
  for (auto& t : threads) t.join();
  Figures f;
  f.wallMs = Ms(Clock::now() - start);
  f.cpuPerRunMs = (ProcessCpuMs() - cpuStart) / static_cast<double>(runs.size());
  f.allCompleted = allCompleted.load();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::string pattern = (fs::temp_directory_path() / "q7-workshop-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path dir = pattern;
  std::string error;
  adapter::sim::DemoBenchOptions options;
  options.programmers = kProgrammers;
  auto library =
      adapter::sim::CreateDemoBench(dir, options, error) ? adapter::sim::OpenBench(dir, error) : nullptr;
  if (!library) {
    std::fprintf(stderr, "%s\n", error.c_str());
    fs::remove_all(dir);
    return 1;
  }
  const fs::path program = dir / adapter::sim::kDemoProgramFile;
  const fs::path data = dir / adapter::sim::kDemoDataFile;
  std::vector<std::unique_ptr<CoreRun>> runs;
  std::vector<CoreRun*> all;
  for (int i = 0; i < kProgrammers; ++i) {
    runs.push_back(std::make_unique<CoreRun>(*library, program, data));
    if (!runs.back()->Open(i)) {
      std::fprintf(stderr, "programmer %d cannot be opened: %s\n", i, runs.back()->Errors().c_str());
      runs.clear();
      fs::remove_all(dir);
      return 1;
    }
    all.push_back(runs.back().get());
  }

  std::printf("programming runs with the data image on a bench of %d programmers (%ld cores online)\n",
              kProgrammers, ::sysconf(_SC_NPROCESSORS_ONLN));
  std::vector<double> aloneWall, aloneCpu, togetherWall, togetherCpu, ratios;
  bool completed = true;
  for (int r = 0; r < repetitions; ++r) {
    const Figures alone = RunTogether({all[r % kProgrammers]});
    const Figures together = RunTogether(all);
    completed = completed && alone.allCompleted && together.allCompleted;
    aloneWall.push_back(alone.wallMs);
    aloneCpu.push_back(alone.cpuPerRunMs);
    togetherWall.push_back(together.wallMs);
    togetherCpu.push_back(together.cpuPerRunMs);
    ratios.push_back(together.wallMs / alone.wallMs);
    std::printf(
        "repetition %d: one alone %.1f ms wall, %.2f ms CPU; %d at once %.1f ms wall, %.2f ms CPU per run; "
        "ratio %.4f\n",
        r + 1, alone.wallMs, alone.cpuPerRunMs, kProgrammers, together.wallMs, together.cpuPerRunMs,
        ratios.back());
  }
  std::printf("median: one alone %.1f ms wall, %.2f ms CPU; %d at once %.1f ms wall, %.2f ms CPU per run\n",
              Median(aloneWall), Median(aloneCpu), kProgrammers, Median(togetherWall), Median(togetherCpu));
  std::printf(
      "wall ratio %.4f (goal <= 1.05); CPU per run %.2f ms at once against %.2f ms alone (goal: no more)\n",
      Median(togetherWall) / Median(aloneWall), Median(togetherCpu), Median(aloneCpu));
  if (!completed) std::printf("NOTE: a run did not complete; the figures are not valid\n");
  runs.clear();
  library.reset();
  fs::remove_all(dir);
  return completed ? 0 : 1;
}
