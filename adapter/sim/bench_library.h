// The simulated bench as an adapter backend.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "adapter/adapter_library.h"

namespace adapter::sim {

// Opens the bench in `dir` (which must exist and hold a bench). Null and a message in `error` otherwise.
std::unique_ptr<AdapterLibrary> OpenBenchLibrary(const std::filesystem::path& dir, std::string& error);

}  // namespace adapter::sim
