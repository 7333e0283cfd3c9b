// The command groups of quorin7box-cli. Each group adds its subcommands to the application; the
// shared context carries the backend options and is filled before any command runs.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "adapter/backend.h"

// CLI11 is included only where commands are built (main.cpp, *_commands.cpp); the rest of the command
// line needs only the context.
namespace CLI {
class App;
}  // namespace CLI

namespace cli {

struct Console;

// Exit codes of every command. A stop signal ends a command with 128 + the signal (cli/signals.h).
enum ExitCode : int { kDone = 0, kFailure = 1, kUsage = 2, kCancelled = 130 };

// The end of every command's --help: the exit codes, the language of the messages, the global options.
inline constexpr const char* kCommonHelpFooter =
    "Exit codes: 0 done; 1 failure; 2 usage (a bad option, an input file missing or unreadable, no adapter\n"
    "or more than one matching); 130, 143, 129 stopped by SIGINT (Ctrl-C), SIGTERM, SIGHUP.\n"
    "Messages: help texts, usage errors and bench messages are in English; every message about an\n"
    "operation on a chip, an adapter or its EEPROM is in Russian, as the programs' windows show it.\n"
    "--bench DIR and --d2xx[=PATH] may stand before or after the command's name.";

// Makes the adapter library that the options name; null, and the reason in `error`, when it cannot. The
// program's is adapter::CreateBackend; a test passes its own.
using BackendFactory = std::function<std::unique_ptr<adapter::AdapterLibrary>(
    const adapter::BackendOptions& options, std::string& error)>;

struct Context {
  explicit Context(BackendFactory makeBackend) : makeBackend(std::move(makeBackend)) {}

  adapter::BackendOptions backend;  // --bench DIR or --d2xx[=PATH] (adapter::ReadProgramOptions)
  BackendFactory makeBackend;
  int exitCode = kDone;
  // Called by `eeprom write` and `eeprom restore` between the descriptor and the User Area write-back, for
  // a test that stops the command exactly there (Console::beforeUserAreaWriteBack).
  std::function<void(Console&)> beforeUserAreaWriteBack = {};

  // Opens the backend the options name; prints the reason on stderr and returns null on failure.
  std::unique_ptr<adapter::AdapterLibrary> OpenBackend() const;
  // The global options that chose the backend, as a command line the user can run again writes them.
  std::string BackendArgs() const;
};

void AddBenchCommands(CLI::App& app, Context& context);    // bench init, list
void AddProgramCommands(CLI::App& app, Context& context);  // program, reset
void AddEepromCommands(CLI::App& app, Context& context);   // eeprom …, ua …

}  // namespace cli
