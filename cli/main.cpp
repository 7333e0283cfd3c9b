// quorin7box-cli: the programmer and the adapter tools without a window.
#include <iostream>

#include "cli/commands.h"

namespace cli {

std::unique_ptr<adapter::AdapterLibrary> Context::OpenBackend() const {
  adapter::BackendOptions options;
  if (!benchDir.empty()) {
    options.kind = adapter::BackendKind::Bench;
    options.benchDir = benchDir;
  } else if (d2xxOption != nullptr && d2xxOption->count() > 0) {
    options.kind = adapter::BackendKind::Vendor;
    options.vendorLibrary = d2xxPath;
  }
  std::string error;
  auto library = adapter::CreateBackend(options, error);
  if (!library) std::cerr << error << '\n';
  return library;
}

}  // namespace cli

int main(int argc, char** argv) {
  CLI::App app{"Quorin7Box command line: program KR1878VE1 chips and prepare FTDI adapters"};
  app.require_subcommand(1);
  app.set_version_flag("--version", "quorin7box-cli " Q7_VERSION);
  cli::Context context;
  app.add_option("--bench", context.benchDir, "Use the simulated bench in DIR instead of real adapters");
  context.d2xxOption = app.add_option("--d2xx", context.d2xxPath, "Use the vendor's D2XX library (optional path)")
                   ->expected(0, 1);
  cli::AddBenchCommands(app, context);
  cli::AddProgramCommands(app, context);
  cli::AddEepromCommands(app, context);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? cli::kDone : cli::kUsage;
  }
  return context.exitCode;
}
