// bench init / bench vcd / list: creating the demo bench, turning a pin trace into a waveform, and listing
// the attached adapters with the adapter operations alone (so it works the same on every backend).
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

namespace cli {

namespace {

constexpr const char* kStatusNames[] = {
    "FT_OK",
    "FT_INVALID_HANDLE",
    "FT_DEVICE_NOT_FOUND",
    "FT_DEVICE_NOT_OPENED",
    "FT_IO_ERROR",
    "FT_INSUFFICIENT_RESOURCES",
    "FT_INVALID_PARAMETER",
    "FT_INVALID_BAUD_RATE",
    "FT_DEVICE_NOT_OPENED_FOR_ERASE",
    "FT_DEVICE_NOT_OPENED_FOR_WRITE",
    "FT_FAILED_TO_WRITE_DEVICE",
    "FT_EEPROM_READ_FAILED",
    "FT_EEPROM_WRITE_FAILED",
    "FT_EEPROM_ERASE_FAILED",
    "FT_EEPROM_NOT_PRESENT",
    "FT_EEPROM_NOT_PROGRAMMED",
    "FT_INVALID_ARGS",
    "FT_NOT_SUPPORTED",
    "FT_OTHER_ERROR",
};

std::string StatusText(FT_STATUS status) {
  if (status < std::size(kStatusNames))
    return std::string(kStatusNames[status]) + " (" + std::to_string(status) + ")";
  return "status " + std::to_string(status);
}

constexpr char kSignature[] = "Quorin7Box";
constexpr std::size_t kSignatureBytes = 10;
constexpr DWORD kUserAreaReadLength = 64;  // what the programmer reads when it opens an adapter

// One listed adapter as `list` shows it.
struct Row {
  std::string description;
  std::string type = "?";
  std::string programmer = "?";
  bool inspected = false;
  std::string detail;  // the library's detail behind a failed call, printed under the row
};

Row Inspect(adapter::AdapterLibrary& library, int position, const std::string& description) {
  Row row;
  row.description = description;
  FT_HANDLE handle = nullptr;
  const FT_STATUS open = library.FT_Open(position, &handle);
  if (open != FT_OK) {
    row.programmer = "cannot open: " + StatusText(open);
    row.detail = library.LastErrorText();
    return row;
  }
  FT_DEVICE type = 0;
  DWORD id = 0;
  char serial[kSerialNumberBufferSize] = {};
  char name[kDescriptionBufferSize] = {};
  const FT_STATUS info = library.FT_GetDeviceInfo(handle, &type, &id, serial, name, nullptr);
  row.type = info == FT_OK ? adapter::sim::DeviceTypeName(type) : "? (" + StatusText(info) + ")";
  if (info != FT_OK) row.detail = library.LastErrorText();
  // The same test as the programmer's: bytes 0-9 hold the signature and byte 10 is zero.
  UCHAR userArea[kUserAreaReadLength] = {};
  DWORD got = 0;
  const FT_STATUS read = library.FT_EE_UARead(handle, userArea, kUserAreaReadLength, &got);
  if (read != FT_OK) {
    row.programmer = "no (User Area unreadable: " + StatusText(read) + ")";
    const std::string detail = library.LastErrorText();
    if (!detail.empty()) row.detail += (row.detail.empty() ? "" : "\n") + detail;
  } else {
    const bool signed_ = got > kSignatureBytes && std::memcmp(userArea, kSignature, kSignatureBytes) == 0 &&
                         userArea[kSignatureBytes] == 0;
    row.programmer = signed_ ? "yes" : "no";
  }
  library.FT_Close(handle);
  row.inspected = true;
  return row;
}

int RunList(const Context& context) {
  auto library = context.OpenBackend();
  if (!library) return kFailure;
  // Ask with a table that has room for every adapter; if more are attached than the table holds, the
  // count tells and the table grows (bounded, in case a listing reports an absurd count).
  constexpr DWORD kMostShown = 256;
  std::size_t slots = 4;
  std::vector<std::vector<char>> buffers;
  DWORD count = 0;
  for (;;) {
    buffers.assign(slots, std::vector<char>(kDescriptionBufferSize, '\0'));
    std::vector<char*> table;
    for (auto& b : buffers) table.push_back(b.data());
    table.push_back(nullptr);
    const FT_STATUS status =
        library->FT_ListDevices(table.data(), &count, FT_LIST_ALL | FT_OPEN_BY_DESCRIPTION);
    if (status != FT_OK) {
      std::cerr << "The adapters cannot be listed: " << StatusText(status) << '\n';
      PrintDetail(std::cerr, library->LastErrorText());
      return kFailure;
    }
    if (count <= slots || slots >= kMostShown) break;
    slots = std::min<DWORD>(count, kMostShown);
  }
  if (count == 0) {
    std::cout << "No adapters attached.\n";
    return kDone;
  }
  const std::size_t shown = std::min<std::size_t>(count, buffers.size());
  std::vector<Row> rows;
  for (std::size_t i = 0; i < shown; ++i) {
    buffers[i].back() = '\0';
    rows.push_back(Inspect(*library, static_cast<int>(i), buffers[i].data()));
  }
  std::size_t width = std::strlen("Description");
  for (const auto& r : rows) width = std::max(width, r.description.size());
  std::cout << std::left << std::setw(4) << "#" << std::setw(static_cast<int>(width) + 2) << "Description"
            << std::setw(10) << "Type"
            << "Programmer\n";
  bool complete = true;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::cout << std::setw(4) << i << std::setw(static_cast<int>(width) + 2) << rows[i].description
              << std::setw(10) << rows[i].type << rows[i].programmer << '\n';
    PrintDetail(std::cout, rows[i].detail);
    complete = complete && rows[i].inspected;
  }
  if (shown < count) {
    std::cout << "(" << count << " adapters reported; the first " << shown << " are shown)\n";
  }
  if (!complete) std::cerr << "Some adapters could not be opened (in use by another program?).\n";
  return complete ? kDone : kFailure;
}

int RunVcd(const std::string& tracePath, const std::string& vcdPath) {
  std::ifstream trace(tracePath, std::ios::binary);
  if (!trace) {
    std::cerr << tracePath << ": cannot be read\n";
    return kFailure;
  }
  std::ostringstream vcd;
  std::string error;
  if (!adapter::sim::TraceToVcd(trace, vcd, error)) {
    std::cerr << tracePath << ": " << error << '\n';
    return kFailure;
  }
  if (!adapter::sim::WriteFileAtomically(vcdPath, vcd.str(), error)) {
    std::cerr << error << '\n';
    return kFailure;
  }
  return kDone;
}

}  // namespace

void AddBenchCommands(CLI::App& app, Context& context) {
  auto* bench = app.add_subcommand("bench", "Create a simulated bench or view its pin trace");
  bench->require_subcommand(1);

  struct InitArgs {
    std::string dir;
    bool trace = false;
    bool force = false;
  };
  auto init = std::make_shared<InitArgs>();
  auto* initCommand = bench->add_subcommand("init", "Create the demo bench in DIR");
  initCommand->add_option("DIR", init->dir, "The bench directory (created when missing)")->required();
  initCommand->add_flag("--trace", init->trace, "Record every adapter's pin trace (trace.txt)");
  initCommand->add_flag("--force", init->force, "Replace a bench that is already there");
  initCommand->callback([init, &context] {
    std::string error;
    if (!adapter::sim::CreateDemoBench(init->dir, {init->trace, init->force}, error)) {
      std::cerr << error << '\n';
      context.exitCode = kFailure;
      return;
    }
    std::cout << "Demo bench created in " << init->dir << '\n';
    context.exitCode = kDone;
  });

  struct VcdArgs {
    std::string trace;
    std::string out;
  };
  auto vcd = std::make_shared<VcdArgs>();
  auto* vcdCommand = bench->add_subcommand("vcd", "Convert a pin trace (trace.txt) into a VCD waveform");
  vcdCommand->add_option("TRACE", vcd->trace, "The trace file")->required()->check(CLI::ExistingFile);
  vcdCommand->add_option("OUT", vcd->out, "The VCD file to write")->required();
  vcdCommand->callback([vcd, &context] { context.exitCode = RunVcd(vcd->trace, vcd->out); });

  auto* list =
      app.add_subcommand("list", "List the attached adapters: type and whether each is a programmer");
  list->callback([&context] { context.exitCode = RunList(context); });
}

}  // namespace cli
