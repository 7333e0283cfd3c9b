// `program` and `reset`: the programmer without its windows. The same core routines run as in the GUI;
// the console stands in for the window services: options come from the command line, the file dialogs
// answer with the given paths, error boxes are lines on stderr, and the progress window is a bar on
// stderr (or plain phase lines when stderr is not a terminal). Several adapters run at once, each with
// its own state and worker (cli/workshop_run.h). Ctrl-C, SIGTERM and SIGHUP are "Отмена" for every run:
// programming mode is left as after Cancel, and the command exits with 130, 143 or 129 (cli/signals.h).
#include <CLI/CLI.hpp>
#include <cmath>
#include <exception>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/option_checks.h"
#include "cli/workshop_run.h"

namespace cli {

namespace {

constexpr const char* kProgramHelp =
    R"(Program KR1878VE1 chips: program memory, configuration word, data memory.
Every chosen adapter is programmed at once, each by its own run.

Images: raw bytes, or Intel HEX (decoded by byte address). A raw program image named *.sav has its
512-byte header skipped (the program image only, never the data image). Bytes an image does not give
are sent as 0xFF. The configuration word comes from --osc and --no-startup-delay.

--osc values (the oscillator options of the window):
  rc         RC oscillator
  internal   internal 50 kHz oscillator
  xtal-high  crystal above 100 kHz (default)
  xtal-low   crystal below 100 kHz
The start-up delay option is set unless --no-startup-delay is given.

Exit codes: 0 every run completed; 1 a run failed, timed out or an adapter could not be opened or set
up for bit-bang (an AM cannot be); 2 usage (bad option, missing or unreadable image file, log file that
cannot be opened, no or ambiguous adapter match); 130/143/129 stopped by SIGINT/SIGTERM/SIGHUP (every
run left programming mode). A cancelled or timed-out run still names a library call that failed in it.)";

constexpr const char* kResetHelp = R"(Set every line of the programmer high ("Сброс").

Exit codes: 0 done; 1 the adapter cannot be opened or set up for bit-bang (an AM cannot be),
is no programmer, or the write failed; 2 usage (also an adapter that is not attached); 130/143/129 stopped
by SIGINT/SIGTERM/SIGHUP.)";

}  // namespace

void AddProgramCommands(CLI::App& app, Context& context) {
  auto options = std::make_shared<ProgramOptions>();
  auto* program = app.add_subcommand("program", kProgramHelp);
  program->add_option("--adapter", options->adapters, "Adapter position as `list` shows it (repeatable)")
      ->check(AdapterPosition())
      ->take_all();
  program
      ->add_option("--serial", options->serials, "Adapter with this serial number, exact match (repeatable)")
      ->take_all();
  program
      ->add_option("--description", options->descriptions,
                   "Adapter with this description, exact match on the UTF-8 text (repeatable)")
      ->take_all();
  program->add_flag("--all", options->all,
                    "Every listed adapter whose User Area carries the programmer signature");
  // Required, but checked in the callback: a mistyped option (--programm) is then named as not expected
  // instead of being reported as a missing --program.
  program->add_option("--program", options->program,
                      "Program memory image (raw, .sav or Intel HEX) (required)");
  program->add_option("--data", options->data, "Data memory image (raw or Intel HEX)");
  program->add_option("--osc", options->osc, "Oscillator option: rc, internal, xtal-high (default), xtal-low")
      ->check(CLI::IsMember({"rc", "internal", "xtal-high", "xtal-low"}));
  program->add_flag("--no-startup-delay", options->noStartupDelay, "Clear the start-up delay option");
  program
      ->add_option(
          "--timeout", options->timeout,
          "Cancel a run not completed within SECONDS (as \"Отмена\"); without it a run waits for Ctrl-C")
      ->type_name("SECONDS")
      ->check(CLI::Validator(
          [](std::string& text) {
            double seconds = 0;
            std::size_t used = 0;
            try {
              seconds = std::stod(text, &used);
            } catch (const std::exception&) {
              used = 0;
            }
            if (used != text.size() || !std::isfinite(seconds) || seconds <= 0)
              return "must be a positive number of seconds, not \"" + text + "\"";
            return std::string();
          },
          ""));
  program->add_option("--log", options->log, "Append one JSON line per run to FILE (- for standard output)")
      ->type_name("FILE");
  program->add_flag("--repeat", options->repeat,
                    "After the runs wait for Enter and program the same adapters again (q + Enter ends)");
  program->callback([&context, options] {
    if (options->program.empty()) throw CLI::RequiredError("--program");
    context.exitCode = RunProgram(context, *options);
  });

  auto resetIndex = std::make_shared<int>(0);
  auto* reset = app.add_subcommand("reset", kResetHelp);
  reset->add_option("--adapter", *resetIndex, "Adapter position as `list` shows it")
      ->required()
      ->check(AdapterPosition());
  reset->callback([&context, resetIndex] { context.exitCode = RunReset(context, *resetIndex); });
}

}  // namespace cli
