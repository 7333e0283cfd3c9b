// The command line of quorin7box-cli read and run: the options every program shares, then the commands.
#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "adapter/program_options.h"
#include "cli/commands.h"

namespace cli {

namespace {

// What is wrong with DIR as --bench, or nothing.
std::string BenchFolderProblem(const std::string& dir) {
  std::error_code ec;
  const auto status = std::filesystem::status(dir, ec);
  if (!std::filesystem::exists(status)) return dir + ": no such bench folder";
  if (std::filesystem::is_regular_file(status)) return dir + " is a file, not a bench folder";
  if (!std::filesystem::is_directory(status)) return dir + " is not a folder, so not a bench folder";
  return {};
}

// "unknown command" with the commands there are, when the words named a command that does not exist;
// empty for every other parse error, which CLI11 reports itself.
std::string UnknownCommandMessage(const CLI::App& app) {
  // The deepest command the words named, and the first word left over that is no option.
  const CLI::App* deepest = &app;
  std::string path;
  for (;;) {
    const auto parsed = deepest->get_subcommands();
    if (parsed.empty()) break;
    deepest = parsed.front();
    path += deepest->get_name() + " ";
  }
  const auto commands =
      deepest->get_subcommands([](const CLI::App* sub) { return !sub->get_name().empty(); });
  if (commands.empty()) return {};
  std::string word;
  for (const std::string& left : app.remaining(true)) {
    if (!left.empty() && left[0] != '-') {
      word = left;
      break;
    }
  }
  if (word.empty()) return {};
  std::string names;
  for (const CLI::App* command : commands) names += (names.empty() ? "" : ", ") + command->get_name();
  return "unknown command '" + path + word + "'\n" + (path.empty() ? "Commands: " : path + "commands: ") +
         names + "\nRun with --help for more information.";
}

}  // namespace

int RunCommandLine(int argc, char** argv, Context& context, std::string_view version) {
  // The options every program shares come first, wherever they stand; the rest is the commands' line.
  const adapter::ProgramOptions options = adapter::ReadProgramOptions(
      std::vector<std::string>(argv + std::min(argc, 1), argv + argc), adapter::OptionRules::CommandLine());
  if (!options.help) {  // each command's --help is CLI11's, answered below
    if (options.version) {
      std::cout << "quorin7box-cli " << version << "\n";
      return kDone;
    }
    std::string error = options.error;
    if (error.empty() && options.backend.kind == adapter::BackendKind::Bench) {
      if (const std::string problem = BenchFolderProblem(options.backend.benchDir.string()); !problem.empty())
        error = "--bench: " + problem;
    }
    if (!error.empty()) {
      std::cerr << error << '\n' << adapter::kUsageHint << '\n';
      return kUsage;
    }
  }

  CLI::App app{"Quorin7Box command line: program KR1878VE1 chips and prepare FTDI adapters"};
  app.require_subcommand(1);
  // Set before any command is added: every command, nested ones too, inherits both, so the global
  // options may stand after the command's name and every --help ends with the exit codes.
  app.fallthrough();
  app.footer(kCommonHelpFooter);
  // Listed for --help only: adapter::ReadProgramOptions has taken these words out of the line already.
  app.add_flag("--version")->description("Display program version information and exit");
  app.add_option("--bench")
      ->description("Use the simulated bench in DIR instead of real adapters (before or after the command)")
      ->type_name("DIR");
  app.add_option("--d2xx")
      ->description(
          "Use the vendor's D2XX library (libftd2xx.so, or PATH) instead of libftdi; not with --bench")
      ->type_name("[=PATH]");
  context.backend = options.backend;
  AddBenchCommands(app, context);
  AddProgramCommands(app, context);
  AddEepromCommands(app, context);
  std::vector<char*> words = {argv[0]};
  std::vector<std::string> rest = options.rest;
  for (std::string& word : rest) words.push_back(word.data());
  try {
    app.parse(static_cast<int>(words.size()), words.data());
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() != 0) {
      if (const std::string unknown = UnknownCommandMessage(app); !unknown.empty()) {
        std::cerr << unknown << '\n';
        return kUsage;
      }
    }
    const int code = app.exit(e);
    return code == 0 ? kDone : kUsage;
  }
  return context.exitCode;
}

}  // namespace cli
