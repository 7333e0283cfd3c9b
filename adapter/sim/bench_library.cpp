#include "adapter/sim/bench_library.h"

namespace adapter::sim {

std::unique_ptr<AdapterLibrary> OpenBenchLibrary(const std::filesystem::path& dir, std::string& error) {
  error = "The simulated bench is not built yet: " + dir.string();
  return nullptr;
}

}  // namespace adapter::sim
