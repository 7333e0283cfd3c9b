// The part of the command context that reads the parsed options, apart from the commands that only use
// the context (Context::OpenBackend is main.cpp's, so that a test can put a bench of its own there).
#include <CLI/CLI.hpp>

#include "cli/commands.h"
#include "cli/eeprom_session.h"

namespace cli {

std::string Context::BackendArgs() const {
  if (!benchDir.empty()) return "--bench " + ShellWord(benchDir);
  if (d2xxOption != nullptr && d2xxOption->count() > 0)
    return d2xxPath.empty() ? "--d2xx" : "--d2xx=" + ShellWord(d2xxPath);
  return {};
}

}  // namespace cli
