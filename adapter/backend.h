// Choosing which backend answers the adapter operations, once at start-up.
#pragma once

#include <filesystem>
#include <functional>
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
  std::filesystem::path benchDir;       // Bench
  std::filesystem::path vendorLibrary;  // Vendor: empty = the platform's default library name
  // Libftdi: creates the backend of real adapters. Empty: libftdi1 over libusb. Tests put one here that
  // fails as libusb does on a machine without USB support.
  std::function<std::unique_ptr<AdapterLibrary>(std::string& error)> createLibftdi;
};

// Creates the chosen backend. On failure returns null and puts a message for the user into `error`.
std::unique_ptr<AdapterLibrary> CreateBackend(const BackendOptions& options, std::string& error);

// The backend a window program starts with.
struct StartedBackend {
  // Null only when a backend asked for by name (--bench, --d2xx) cannot be used; `error` then says why
  // and the program ends, since the user asked for that one.
  std::unique_ptr<AdapterLibrary> library;
  std::string error;
  // Set when real adapters, the default, cannot be reached at all (libusb does not start on this
  // machine): the reason, for the user to be told once. `library` then answers every listing with no
  // adapters, so the program runs and every search finds none.
  std::string unavailable;
  BackendOptions options;  // the options it was started from
};
StartedBackend StartBackend(const BackendOptions& options);

// A library without adapters: every listing succeeds with none, every open finds no adapter.
std::unique_ptr<AdapterLibrary> CreateNoAdapterLibrary();

// What both window programs say once at start when real adapters cannot be reached (UTF-8); the reason
// (StartedBackend::unavailable) goes below it as the detail.
inline constexpr char kAdaptersUnavailableText[] =
    "Нет доступа к адаптерам USB. Программа работает без них: поиск устройств не найдёт ни одного адаптера.";

// The options that choose `options`' backend as a command line the user can run writes them ("--bench DIR",
// "--d2xx", "--d2xx=PATH"); empty for real adapters, the default.
std::string BackendArguments(const BackendOptions& options);

}  // namespace adapter
