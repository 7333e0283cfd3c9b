#include "cli/commands.h"

namespace cli {

void AddEepromCommands(CLI::App&, Context&) {}

}  // namespace cli
