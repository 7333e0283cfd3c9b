#include "adapter/backend.h"

#include <cstring>
#include <vector>

#include "adapter/libftdi/libftdi_library.h"
#include "adapter/sim/bench_library.h"
#include "adapter/vendor/vendor_library.h"

namespace adapter {

std::unique_ptr<AdapterLibrary> CreateBackend(const BackendOptions& options, std::string& error) {
  switch (options.kind) {
    case BackendKind::Bench:
      return sim::OpenBenchLibrary(options.benchDir, error);
    case BackendKind::Vendor:
      return vendor::LoadVendorLibrary(options.vendorLibrary, error);
    case BackendKind::Libftdi:
      return libftdi::CreateLibftdiLibrary(error);
  }
  error = "unknown adapter backend";
  return nullptr;
}

bool TakeBackendOptions(int& argc, char** argv, BackendOptions& options, std::string& error) {
  std::vector<char*> rest;
  rest.push_back(argv[0]);
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "--bench") == 0) {
      if (i + 1 >= argc) {
        error = "--bench needs a directory";
        return false;
      }
      options.kind = BackendKind::Bench;
      options.benchDir = argv[++i];
    } else if (std::strncmp(a, "--bench=", 8) == 0) {
      options.kind = BackendKind::Bench;
      options.benchDir = a + 8;
    } else if (std::strcmp(a, "--d2xx") == 0) {
      options.kind = BackendKind::Vendor;
    } else if (std::strncmp(a, "--d2xx=", 7) == 0) {
      options.kind = BackendKind::Vendor;
      options.vendorLibrary = a + 7;
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (options.kind == BackendKind::Bench && options.benchDir.empty()) {
    error = "--bench needs a directory";
    return false;
  }
  for (size_t i = 0; i < rest.size(); ++i) argv[i] = rest[i];
  argc = static_cast<int>(rest.size());
  argv[argc] = nullptr;
  return true;
}

}  // namespace adapter
