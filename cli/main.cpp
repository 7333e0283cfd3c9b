// quorin7box-cli: the programmer and the adapter tools without a window.
#include "adapter/backend.h"
#include "cli/command_line.h"
#include "cli/commands.h"

int main(int argc, char** argv) {
  cli::Context context(adapter::CreateBackend);
  return cli::RunCommandLine(argc, argv, context, Q7_VERSION);
}
