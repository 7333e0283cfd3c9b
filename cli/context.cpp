// The part of the command context that reads the parsed options, apart from the commands that only use
// the context (Context::OpenBackend is main.cpp's, so that a test can put a bench of its own there).
#include <CLI/CLI.hpp>

#include "cli/commands.h"

namespace cli {

adapter::BackendOptions Context::ChosenBackend() const {
  adapter::BackendOptions options;
  if (!benchDir.empty()) {
    options.kind = adapter::BackendKind::Bench;
    options.benchDir = benchDir;
  } else if (d2xxOption != nullptr && d2xxOption->count() > 0) {
    options.kind = adapter::BackendKind::Vendor;
    options.vendorLibrary = d2xxPath;
  }
  return options;
}

std::string Context::BackendArgs() const { return adapter::BackendArguments(ChosenBackend()); }

}  // namespace cli
