// `list`: the attached adapters with the adapter operations alone, so it works the same on every backend.
#pragma once

#include <ostream>

#include "adapter/adapter_library.h"

namespace cli {

// Prints one row per listed adapter: position, description and serial number (the adapter's
// Windows-1251 bytes shown as UTF-8), type, and whether its User Area carries the programmer signature,
// with the library's detail under a row whose adapter could not be inspected. Returns kDone, or
// kFailure when the listing failed or an adapter could not be opened.
int ListAdapters(adapter::AdapterLibrary& library, std::ostream& out, std::ostream& err);

}  // namespace cli
