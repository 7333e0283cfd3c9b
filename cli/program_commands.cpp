#include "cli/commands.h"

namespace cli {

void AddProgramCommands(CLI::App&, Context&) {}

}  // namespace cli
