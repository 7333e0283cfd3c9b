// The whole command line of quorin7box-cli, callable in-process: the program's main() and the tests that
// run a command in a process of their own with a context they made (its backend, its seams).
#pragma once

#include <string_view>

#include "cli/commands.h"

namespace cli {

// Reads the options every program shares and runs the command the rest names; returns the exit code.
int RunCommandLine(int argc, char** argv, Context& context, std::string_view version);

}  // namespace cli
