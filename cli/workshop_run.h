// `program` and `reset` on any number of adapters at once: the options, choosing the adapters, the image
// files read once and described, the progress lines, the run log file, the summary and the next-chip loop.
// The runs themselves, their time-outs and their records are the programmer core's workshop
// (programmer/core/workshop.h).
#pragma once

#include <string>
#include <vector>

#include "cli/commands.h"

namespace cli {

struct ProgramOptions {
  std::vector<int> adapters;  // --adapter N (repeatable)
  std::vector<std::string> serials;
  std::vector<std::string> descriptions;
  bool all = false;  // every listed adapter that carries the programmer signature
  std::string program;
  std::string data;
  std::string osc = "xtal-high";
  bool noStartupDelay = false;
  double timeout = 0;  // seconds; 0 = wait for Cancel, as the windows do
  std::string log;     // --log FILE: one JSON line per run, appended ("-": onto standard output)
  bool repeat = false;
};

int RunProgram(const Context& context, const ProgramOptions& options);
// "Сброс" on adapter `index`, then a line saying what was done.
int RunReset(const Context& context, int index);

}  // namespace cli
