// The command groups of quorin7box-cli. Each group adds its subcommands to the application; the
// shared context carries the backend options and is filled before any command runs.
#pragma once

#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "adapter/backend.h"

namespace cli {

// Exit codes of every command.
enum ExitCode : int { kDone = 0, kFailure = 1, kUsage = 2, kCancelled = 130 };

struct Context {
  std::string benchDir;    // --bench DIR
  std::string d2xxPath;    // --d2xx [PATH]
  CLI::Option* d2xxOption = nullptr;
  int exitCode = kDone;

  // Opens the backend the options name; prints the reason on stderr and returns null on failure.
  std::unique_ptr<adapter::AdapterLibrary> OpenBackend() const;
  // The global options that chose the backend, as a command line the user can run again writes them.
  std::string BackendArgs() const;
};

void AddBenchCommands(CLI::App& app, Context& context);    // bench init, list
void AddProgramCommands(CLI::App& app, Context& context);  // program, reset
void AddEepromCommands(CLI::App& app, Context& context);   // eeprom …, ua …

}  // namespace cli
