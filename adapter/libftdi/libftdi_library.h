// Real adapters over libftdi1 as an adapter backend.
#pragma once

#include <memory>
#include <string>

#include "adapter/adapter_library.h"

namespace adapter::libftdi {

// Null and a message in `error` when libftdi/libusb cannot be used on this machine.
std::unique_ptr<AdapterLibrary> CreateLibftdiLibrary(std::string& error);

}  // namespace adapter::libftdi
