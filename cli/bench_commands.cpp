#include "cli/commands.h"

namespace cli {

void AddBenchCommands(CLI::App&, Context&) {}

}  // namespace cli
