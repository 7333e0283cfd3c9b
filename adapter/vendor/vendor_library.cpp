/*
 * Refuses every load, whatever the path, by returning null with the reason in `error`.
 */
#include "adapter/vendor/vendor_library.h"

namespace adapter::vendor {

std::unique_ptr<AdapterLibrary> LoadVendorLibrary(const std::filesystem::path&, std::string& error) {
  // Assigned, not appended: text already in the caller's string is lost.
  error = "The vendor's D2XX library is not supported in this build; use --bench DIR for the simulated bench.";
  return nullptr;
}

}  // namespace adapter::vendor
