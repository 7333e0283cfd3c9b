// The processor time a programming run spends waiting for a board that never answers, when the adapter is
// reached over USB: an emulated BM chip (real libftdi and libusb, emulated USB) with a programmer board
// whose acknowledgement line never goes low, the run driven by the programmer's own routines and
// cancelled after SECONDS. Printed: the run's own thread, and the whole process (which includes the
// emulated chip answering every request), each as a share of one core over the wait.
// Goal: the run's thread under 2% of one core.
//   libftdi_silent_board_cpu [SECONDS, default 60]
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "adapter/eeprom/codec.h"
#include "adapter/libftdi/libftdi_library.h"
#include "adapter/sim/board.h"
#include "adapter/sim/board_model.h"
#include "programmer/core/link.h"
#include "programmer/core/sequence.h"
#include "programmer/core/state.h"
#include "tests/adapter/descriptors.h"
#include "tests/adapter/libftdi/ftdi_emulator.h"
#include "tests/programmer/core/test_services.h"

namespace {

double CpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Progress reports go nowhere; the run is only timed.
class SilentProgress : public programmer::ProgressServices {
 public:
  void SetPhaseText(const std::string&) override {}
  void SetRange(int, int) override {}
  void SetStep(int) override {}
  void StepIt() override {}
  void ShowError(const std::string&) override {}
  void ShowError(const std::string&, const std::string&) override {}
  void RequestClose() override {}
  void WorkerEnded() override {}
};

}  // namespace

int main(int argc, char** argv) {
  prctl(PR_SET_TIMERSLACK, 1);
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("q7-silent-board-" + std::to_string(::getpid()));
  fs::create_directories(dir);

  adapter::testing::FtdiEmulator emulator;
  std::string error;
  std::shared_ptr<adapter::sim::PinDevice> board =
      adapter::sim::CreateBoard(nlohmann::json{{"ack", "dead"}}, dir, error);
  if (!board) {
    std::fprintf(stderr, "the programmer board cannot be made: %s\n", error.c_str());
    return 1;
  }
  adapter::testing::EmulatedChipSpec spec;
  spec.chip = adapter::eeprom::Chip::BM;
  const adapter::eeprom::Layout layout(spec.chip);
  if (adapter::eeprom::Encode(layout,
                              adapter::testing::ProgrammedDescriptor(spec.chip, "DLP USB232M", "FT000001"),
                              spec.eeprom) != FT_OK) {
    std::fprintf(stderr, "the descriptor cannot be laid out\n");
    return 1;
  }
  const std::string signature = "Quorin7Box";
  adapter::eeprom::WriteUserArea(layout, spec.eeprom, reinterpret_cast<const std::uint8_t*>(signature.data()),
                                 static_cast<DWORD>(signature.size()));
  spec.pins = {board};
  emulator.Plug(spec);

  auto library = adapter::libftdi::LibftdiLibrary::Create(error);
  if (!library) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  programmer::ProgrammerState state(*library);
  programmer::testing::RecordingMainWindow window;
  if (!programmer::FindAdapters(state, window) || !programmer::OpenAdapter(state, window, 0) ||
      !state.link.ProgrammerOpen) {
    std::fprintf(stderr, "the emulated adapter could not be opened: %s\n",
                 window.errors.empty() ? "" : window.errors.front().c_str());
    return 1;
  }
  const fs::path image = dir / "program.bin";
  std::ofstream(image, std::ios::binary) << std::string(2048, '\x5A');
  state.images.ProgramFilePath = image;
  state.images.HaveProgramFile = true;
  state.ProgressWindowOpen = true;

  SilentProgress progress;
  double threadCpu = 0;
  const double processBefore = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const auto start = std::chrono::steady_clock::now();
  std::thread run([&] {
    const double before = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    programmer::RunProgramming(state, progress);
    threadCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - before;
  });
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  state.CancelRequested = true;
  run.join();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double processCpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processBefore;
  programmer::ReleaseAdapter(state);
  fs::remove_all(dir);

  const auto* seen = dynamic_cast<adapter::sim::ProgrammerBoard*>(board.get());
  const bool waited = seen != nullptr && seen->RunState() != "completed";
  std::printf(
      "silent board, emulated USB: the run's thread %.2f s of processor time in %.2f s of waiting = %.2f%% "
      "of "
      "one core (goal < 2%%); the whole process with the emulated chip %.2f s = %.2f%%%s\n",
      threadCpu, wall, 100 * threadCpu / wall, processCpu, 100 * processCpu / wall,
      waited ? "" : " (THE BOARD ANSWERED: no figure)");
  return waited ? 0 : 1;
}
