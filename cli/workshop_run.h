// `program` and `reset` on any number of adapters at once (the workshop): choosing the adapters, one
// programmer state, window services and worker per adapter, progress and outcome per adapter, time-outs,
// the run log and the next-chip loop. Each run is the programmer core's own, with its rules, texts and
// byte stream unchanged.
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
