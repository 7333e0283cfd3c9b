// The vendor's D2XX shared library, bound at run time, as an adapter backend.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "adapter/adapter_library.h"

namespace adapter::vendor {

// Loads `path` (empty: libftd2xx.so, or FTD2XX.dll on Windows) and resolves every operation.
// Null and a message in `error` when the library or one of its functions is missing.
std::unique_ptr<AdapterLibrary> LoadVendorLibrary(const std::filesystem::path& path, std::string& error);

}  // namespace adapter::vendor
