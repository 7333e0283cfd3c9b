#include "adapter/libftdi/libftdi_library.h"

namespace adapter::libftdi {

std::unique_ptr<AdapterLibrary> CreateLibftdiLibrary(std::string& error) {
  error = "Real adapters are not available in this build; use --bench DIR for the simulated bench.";
  return nullptr;
}

}  // namespace adapter::libftdi
