// The part of the command context that reads the parsed options, apart from the commands that only use
// the context.
#include <iostream>

#include "cli/commands.h"

namespace cli {

std::unique_ptr<adapter::AdapterLibrary> Context::OpenBackend() const {
  std::string error;
  auto library = makeBackend(backend, error);
  if (!library) std::cerr << error << '\n';
  return library;
}

std::string Context::BackendArgs() const { return adapter::BackendArguments(backend); }

}  // namespace cli
