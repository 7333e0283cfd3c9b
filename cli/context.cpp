// The part of the command context that reads the parsed options, apart from the commands that only use
// the context.
#include <iostream>

#include "cli/commands.h"
#include "cli/eeprom_session.h"

namespace cli {

std::unique_ptr<adapter::AdapterLibrary> Context::OpenBackend() const {
  std::string error;
  auto library = makeBackend(backend, error);
  if (!library) std::cerr << error << '\n';
  return library;
}

std::string Context::BackendArgs() const {
  switch (backend.kind) {
    case adapter::BackendKind::Bench:
      return "--bench " + ShellWord(backend.benchDir.string());
    case adapter::BackendKind::Vendor:
      return backend.vendorLibrary.empty() ? "--d2xx" : "--d2xx=" + ShellWord(backend.vendorLibrary.string());
    case adapter::BackendKind::Libftdi:
      break;
  }
  return {};
}

}  // namespace cli
