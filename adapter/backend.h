// Choosing which backend answers the adapter operations, once at start-up.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "adapter/adapter_library.h"

namespace adapter {

enum class BackendKind {
  Libftdi,  // real adapters through libftdi1 (the default without a bench)
  Vendor,   // the vendor's D2XX shared library, loaded at run time
  Bench,    // the simulated bench in a directory
};

struct BackendOptions {
  BackendKind kind = BackendKind::Libftdi;
  std::filesystem::path benchDir;     // Bench
  std::filesystem::path vendorLibrary;  // Vendor: empty = the platform's default library name
};

// Creates the chosen backend. On failure returns null and puts a message for the user into `error`.
std::unique_ptr<AdapterLibrary> CreateBackend(const BackendOptions& options, std::string& error);

// Reads "--bench DIR" / "--bench=DIR" and "--d2xx[=PATH]" from a program's arguments and removes them, so
// that the GUI programs can hand the rest to Qt. Returns false and sets `error` on a malformed option.
bool TakeBackendOptions(int& argc, char** argv, BackendOptions& options, std::string& error);

}  // namespace adapter
