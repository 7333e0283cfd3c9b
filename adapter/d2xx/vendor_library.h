// The vendor's D2XX shared library, bound at run time, as an adapter backend.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "adapter/adapter_library.h"

namespace adapter::vendor {

// Newer versions of the library extend the descriptor record past BIsVCP and may write the longer
// record: FT_EE_Read and FT_EE_Program always get a zeroed buffer this large with our record at its start.
inline constexpr std::size_t kRecordBufferSize = 512;
static_assert(sizeof(FT_PROGRAM_DATA) <= kRecordBufferSize);

// Loads `path` (empty: libftd2xx.so, or FTD2XX.dll on Windows) and resolves every operation.
// Null and a message in `error` when the library or one of the functions the programs call is missing.
// FT_GetLibraryVersion is optional: without it LibraryVersion() reports nothing.
std::unique_ptr<AdapterLibrary> LoadVendorLibrary(const std::filesystem::path& path, std::string& error);

}  // namespace adapter::vendor
