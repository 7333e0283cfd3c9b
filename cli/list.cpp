#include "cli/list.h"

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <string>
#include <vector>

#include "adapter/sim/bench_files.h"
#include "adapter/text/cp1251.h"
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
  std::string description;  // UTF-8
  std::string serial;       // UTF-8
  std::string type = "?";
  std::string programmer = "?";
  bool inspected = false;
  std::string detail;  // the library's detail behind a failed call, printed under the row
};

Row Inspect(adapter::AdapterLibrary& library, int position, const std::string& description) {
  Row row;
  row.description = adapter::text::Cp1251ToUtf8(description);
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
  serial[sizeof serial - 1] = '\0';
  if (info == FT_OK) row.serial = adapter::text::Cp1251ToUtf8(serial);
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

// Characters, not bytes: a Cyrillic description is wider in bytes than on the screen.
std::size_t Width(const std::string& utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

void Cell(std::ostream& out, const std::string& text, std::size_t width) {
  out << text << std::string(width - Width(text) + 2, ' ');
}

}  // namespace

int ListAdapters(adapter::AdapterLibrary& library, std::ostream& out, std::ostream& err) {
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
        library.FT_ListDevices(table.data(), &count, FT_LIST_ALL | FT_OPEN_BY_DESCRIPTION);
    if (status != FT_OK) {
      err << "The adapters cannot be listed: " << StatusText(status) << '\n';
      PrintDetail(err, library.LastErrorText());
      return kFailure;
    }
    if (count <= slots || slots >= kMostShown) break;
    slots = std::min<DWORD>(count, kMostShown);
  }
  if (count == 0) {
    out << "No adapters attached.\n";
    return kDone;
  }
  const std::size_t shown = std::min<std::size_t>(count, buffers.size());
  std::vector<Row> rows;
  for (std::size_t i = 0; i < shown; ++i) {
    buffers[i].back() = '\0';
    rows.push_back(Inspect(library, static_cast<int>(i), buffers[i].data()));
  }
  std::size_t width = Width("Description");
  std::size_t serialWidth = Width("Serial");
  for (const auto& r : rows) {
    width = std::max(width, Width(r.description));
    serialWidth = std::max(serialWidth, Width(r.serial));
  }
  out << "#   ";
  Cell(out, "Description", width);
  Cell(out, "Serial", serialWidth);
  out << std::left << std::setw(10) << "Type"
      << "Programmer\n";
  bool complete = true;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    out << std::left << std::setw(4) << i;
    Cell(out, rows[i].description, width);
    Cell(out, rows[i].serial, serialWidth);
    out << std::setw(10) << rows[i].type << rows[i].programmer << '\n';
    PrintDetail(out, rows[i].detail);
    complete = complete && rows[i].inspected;
  }
  if (shown < count) {
    out << "(" << count << " adapters reported; the first " << shown << " are shown)\n";
  }
  if (!complete) err << "Some adapters could not be opened (in use by another program?).\n";
  return complete ? kDone : kFailure;
}

}  // namespace cli
