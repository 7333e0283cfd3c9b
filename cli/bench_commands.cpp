// bench init / bench vcd / list: creating the demo bench, turning a pin trace into a waveform, and listing
// the attached adapters with the adapter operations alone (so it works the same on every backend).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "adapter/sim/bench_files.h"
#include "adapter/sim/demo_bench.h"
#include "adapter/sim/trace.h"
#include "cli/commands.h"
#include "cli/detail.h"
#include "cli/list.h"
#include "common/file_messages.h"
#include "common/file_open.h"
#include "common/file_write.h"

namespace cli {

namespace {

// A null library ends the command with kFailure before anything is listed. Otherwise the exit code
// is whatever ListAdapters returns.
int RunList(const Context& context, bool json) {
  auto library = context.OpenBackend();
  if (!library) return kFailure;
  return ListAdapters(*library, std::cout, std::cerr, json, context.BackendArgs());
}

// A trace larger than this is not a run's trace (a whole run is about 20 MB).
constexpr std::size_t kMaxTraceBytes = std::size_t{1} << 30;

// Why a bench adapter's trace.txt is missing when its adapter.json (beside it, or one folder up for a
// channel's folder) does not turn tracing on: the bench was made without --trace. Empty otherwise.
std::string NotTracedHint(const std::filesystem::path& tracePath) {
  if (tracePath.filename() != "trace.txt") return {};
  // A bare "trace.txt" has an empty parent path, so "." stands for it. For bench/01/A/trace.txt
  // the loop looks at bench/01/A/adapter.json first, then at bench/01/adapter.json.
  const std::filesystem::path folder = tracePath.parent_path().empty() ? "." : tracePath.parent_path();
  for (const auto& adapterJson : {folder / "adapter.json", folder.parent_path() / "adapter.json"}) {
    std::string error;
    std::error_code ec;
    // The error_code overload reports through ec instead of throwing, so a candidate that is
    // missing or is no regular file just passes the search on to the next one.
    if (!std::filesystem::is_regular_file(adapterJson, ec)) continue;
    bool traced = true;
    const auto read = [&traced](const nlohmann::json& json, std::string&) {
      const auto it = json.find("trace");
      // A missing "trace" key counts as off, and only the JSON boolean true counts as on; the
      // string "true" or the number 1 does not.
      traced = it != json.end() && *it == true;
      return true;
    };
    // The first adapter.json found decides. If it cannot be read, or says that tracing is on,
    // there is no hint and the outer folder is not tried. The error text is dropped because the
    // caller has already reported the missing trace.
    if (!adapter::sim::ReadBenchJson(adapterJson, read, error) || traced) return {};
    return "  This bench's adapter records no trace: the bench was made without --trace. Make a traced one\n"
           "  with `quorin7box-cli bench init --trace DIR` (or set \"trace\": true in " +
           adapterJson.string() + "), then run `program` on it again.\n";
  }
  return {};
}

// Converts TRACE into a VCD file OUT, or onto standard output for "-". OUT is replaced whole; a link is
// followed, a device, FIFO or folder refused, and the trace itself is never overwritten.
int RunVcd(const std::string& tracePath, const std::string& vcdPath) {
  const bool toStdout = vcdPath == "-";
  struct stat traceStat {
  }, outStat{};
  // Redirected standard output has no path to compare, so the device and inode numbers together
  // tell whether it is the trace. If the trace does not exist, stat fails, this stays false and
  // the open below reports the missing file.
  const bool sameAsStdout = toStdout && ::stat(tracePath.c_str(), &traceStat) == 0 &&
                            ::fstat(STDOUT_FILENO, &outStat) == 0 && traceStat.st_dev == outStat.st_dev &&
                            traceStat.st_ino == outStat.st_ino;
  // This has to come before any output: appending to the trace through standard output, or
  // replacing it as OUT, would destroy the input.
  if (sameAsStdout || (!toStdout && common::SameExistingFile(tracePath, vcdPath))) {
    std::cerr << (toStdout ? std::string("standard output") : vcdPath) << ": is the trace " << tracePath
              << " itself; write the VCD to another file\n";
    return kFailure;
  }
  common::FileDescriptor fd;
  const common::OpenResult opened = common::OpenRegularFile(tracePath, O_RDONLY, fd);
  // Only a missing trace can earn the hint about a bench made without tracing. Every failure to
  // open ends in kUsage, while failures after the open end in kFailure.
  if (opened.failure == common::OpenFailure::Missing) {
    std::cerr << tracePath << ": no such trace\n";
    if (const std::string hint = NotTracedHint(tracePath); !hint.empty()) std::cerr << hint;
    return kUsage;
  }
  if (!opened) {
    std::cerr << common::DescribeOpenFailure(opened, tracePath, common::Language::English) << '\n';
    return kUsage;
  }
  std::string text;
  int errorNumber = 0;
  // The trace is held in memory as a whole, and so is the VCD made from it; the limit passed here
  // is 1 << 30 = 1,073,741,824 bytes.
  if (!common::ReadUpTo(fd.Get(), kMaxTraceBytes, text, errorNumber)) {
    std::cerr << tracePath << ": cannot be read (" << std::strerror(errorNumber) << ")\n";
    return kFailure;
  }
  std::istringstream trace(text);
  // The VCD is collected in memory first, so a conversion that fails halfway leaves an existing
  // OUT untouched and sends no partial waveform to standard output.
  std::ostringstream vcd;
  std::string error, note;
  if (!adapter::sim::TraceToVcd(trace, vcd, error, &note)) {
    std::cerr << tracePath << ": " << error << '\n';
    return kFailure;
  }
  // The note goes to standard error because standard output may be carrying the VCD itself. It
  // does not change the exit code.
  if (!note.empty()) std::cerr << tracePath << ": " << note << '\n';
  if (toStdout) {
    std::cout << vcd.str();
    // Buffered output may show a write error, such as a full disk, only once it is flushed, so the
    // stream is tested after the flush.
    std::cout.flush();
    if (!std::cout) {
      std::cerr << "standard output: the VCD could not be written\n";
      return kFailure;
    }
    return kDone;
  }
  if (const common::WriteResult written = common::WriteFileWhole(vcdPath, vcd.str(), common::WriteOptions{});
      !written) {
    std::cerr << common::DescribeWriteFailure(written, vcdPath, common::Language::English) << '\n';
    return kFailure;
  }
  return kDone;
}

}  // namespace

// Only registers the commands; the callbacks run later, inside app.parse, when this function has
// returned. They return nothing, so each leaves its result in context.exitCode, which
// RunCommandLine returns after a successful parse. `context` is captured by reference and must
// outlive the parse.
void AddBenchCommands(CLI::App& app, Context& context) {
  auto* bench = app.add_subcommand("bench", "Create a simulated bench or view its pin trace");
  bench->require_subcommand(1);

  struct InitArgs {
    std::string dir;
    bool trace = false;
    bool force = false;
    // Zero means the option was not given: the range check below accepts nothing under 1, so the
    // callback can test for > 0.
    int programmers = 0;
    bool everyChip = false;
  };
  // CLI11 keeps references to these fields and fills them while parsing, after this function's
  // locals are gone. The callback's copy of the shared pointer keeps them alive until then.
  auto init = std::make_shared<InitArgs>();
  auto* initCommand =
      bench->add_subcommand("init", "Create the demo bench, or with --programmers a workshop bench, in DIR");
  initCommand->add_option("DIR", init->dir, "The bench directory (created when missing)")->required();
  initCommand->add_flag("--trace", init->trace, "Record every adapter's pin trace (trace.txt)");
  initCommand->add_flag("--force", init->force, "Replace a bench that is already there");
  initCommand
      ->add_option("--programmers", init->programmers,
                   "Make a workshop bench of N programmers instead of the demo bench (1 to 16): BM adapters "
                   "and FT2232C adapters mixed, every third adapter an FT2232C whose channels A and B are "
                   "both programmers; each has its board attached, the signature written, its own serial "
                   "number (DP0000kk, channels ...A and ...B) and description (\"DLP USB232M kk\", "
                   "\"DLP USB2232M kk A\")")
      ->check(CLI::Range(1, adapter::sim::kMaxBenchProgrammers));
  // The exclusion is looked up by name, so --programmers must already be registered at this point.
  // Giving both options is a parse error, so the callback never sees both set.
  initCommand
      ->add_flag("--every-chip", init->everyChip,
                 "Make a bench of one adapter of each kind instead of the demo bench: BM, AM, FT2232C (also "
                 "the FT2232D), FT232R, FT2232H, FT4232H, FT232H and FT-X; every one whose EEPROM is laid "
                 "out is a programmer with a board on every channel, except the AM, which has no bit-bang")
      ->excludes("--programmers");
  initCommand->footer(
      "Board options (\"board\" in adapter.json) and every other bench file: see "
      "adapter/sim/BENCH_FORMAT.md.\n"
      "Exit codes: 0 created, 1 not created (the message says why), 2 usage error.");
  initCommand->callback([init, &context] {
    std::string error;
    adapter::sim::DemoBenchOptions options;
    options.trace = init->trace;
    options.force = init->force;
    options.programmers = init->programmers;
    options.everyChip = init->everyChip;
    // A failure is passed on through the exit code and not thrown, so the parse itself still ends
    // normally.
    if (!adapter::sim::CreateDemoBench(init->dir, options, error)) {
      std::cerr << error << '\n';
      context.exitCode = kFailure;
      return;
    }
    if (init->everyChip) {
      std::cout << "Bench of every chip created in " << init->dir << '\n';
    } else if (init->programmers > 0) {
      std::cout << "Workshop bench of " << init->programmers << " programmers created in " << init->dir
                << '\n';
    } else {
      std::cout << "Demo bench created in " << init->dir << '\n';
    }
    context.exitCode = kDone;
  });

  struct VcdArgs {
    std::string trace;
    std::string out;
  };
  auto vcd = std::make_shared<VcdArgs>();
  auto* vcdCommand = bench->add_subcommand("vcd", "Convert a pin trace (trace.txt) into a VCD waveform");
  vcdCommand->add_option("TRACE", vcd->trace, "The trace file")->required();
  vcdCommand->add_option("OUT", vcd->out, "The VCD file to write (- for standard output)")->required();
  vcdCommand->callback([vcd, &context] { context.exitCode = RunVcd(vcd->trace, vcd->out); });

  auto* list =
      app.add_subcommand("list", "List the attached adapters: type and whether each is a programmer");
  // Even this single flag lives on the heap, for the same reason as InitArgs: the parser writes to
  // it after this function has returned.
  auto listJson = std::make_shared<bool>(false);
  list->add_flag(
      "--json", *listJson,
      "Print a JSON array: position, description, serial, type, programmer (null when unread), error");
  list->callback([&context, listJson] { context.exitCode = RunList(context, *listJson); });
}

}  // namespace cli
