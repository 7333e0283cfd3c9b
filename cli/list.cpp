/*
 * Lists the attached adapters as a table or as JSON and supplies the listing, status and "not
 * attached" texts that other commands share. ListDescriptions makes the listing without opening an
 * adapter. InspectAdapters starts from it and passes each entry through Inspect, which opens,
 * queries and closes that adapter and records failures in the entry, so one bad adapter does not
 * end the run. ListAdapters prints the entries: results go to `out`, notices and the notes on
 * missing adapters to `err`, and the return value tells whether every listed adapter could be
 * opened.
 */
#include "cli/list.h"

#include <algorithm>
#include <iomanip>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "adapter/chips.h"
#include "adapter/listing.h"
#include "adapter/text/cp1251.h"
#include "cli/commands.h"
#include "cli/detail.h"
#include "programmer/core/link.h"
#include "programmer/core/texts.h"

namespace cli {

namespace {

constexpr DWORD kUserAreaReadLength = 64;  // what the programmer reads when it opens an adapter

// Details of several failed calls pile up one per line: "A" and then "B" give "A\nB". An empty
// detail adds nothing, not even a line break.
void AddDetail(AdapterEntry& entry, const std::string& detail) {
  if (!detail.empty()) entry.detail += (entry.detail.empty() ? "" : "\n") + detail;
}

// An adapter that does not open leaves with `opened` false and its type, programmer and
// interruptedWrite untouched; the printing code reads these as unknown. After a successful open
// there is no early return, so control reaches FT_Close even when a read failed.
void Inspect(adapter::AdapterLibrary& library, AdapterEntry& entry) {
  FT_HANDLE handle = nullptr;
  const FT_STATUS open = library.FT_Open(entry.position, &handle);
  if (open != FT_OK) {
    entry.error = "cannot open: " + StatusText(open);
    // The library's detail belongs to the call just made, so it is fetched before any other
    // library call; the same holds for the two reads below.
    AddDetail(entry, library.LastErrorText());
    return;
  }
  entry.opened = true;
  const DeviceInfo info = ReadDeviceInfo(library, handle);
  if (info.status == FT_OK) {
    entry.type = adapter::TypeName(info.type);
    entry.serial = info.serial;
  } else {
    entry.error = "device information unreadable: " + StatusText(info.status);
    AddDetail(entry, library.LastErrorText());
  }
  // The programmer's own test, on the bytes the library delivered.
  UCHAR userArea[kUserAreaReadLength] = {};
  DWORD got = 0;
  // Tried even when the device information failed, since the two results are independent. If both
  // fail, `error` holds both messages joined by "; ".
  const FT_STATUS read = library.FT_EE_UARead(handle, userArea, kUserAreaReadLength, &got);
  if (read != FT_OK) {
    entry.error +=
        (entry.error.empty() ? "" : "; ") + std::string("User Area unreadable: ") + StatusText(read);
    AddDetail(entry, library.LastErrorText());
  } else {
    // `got` comes from the library; capping it at the buffer's 64 bytes keeps the test inside
    // `userArea`. `programmer` is set only here, so an unset value means the User Area was not
    // read.
    entry.programmer = programmer::IsProgrammerSignature(userArea, std::min(got, kUserAreaReadLength));
  }
  // The key is asked for through the open handle, so this has to come before FT_Close.
  entry.interruptedWrite = common::FindPendingWriteBack(library.PhysicalAdapterKey(handle));
  library.FT_Close(handle);
}

// Characters, not bytes: a Cyrillic description is wider in bytes than on the screen.
std::size_t Width(const std::string& utf8) {
  std::size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped: "Ад" is four bytes and counts
  // as 2.
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

// Pads to `width` plus a gap of two spaces. `width` must be at least the widest text of the
// column: the subtraction is unsigned, and a text more than two characters wider would wrap to an
// enormous padding.
void Cell(std::ostream& out, const std::string& text, std::size_t width) {
  out << text << std::string(width - Width(text) + 2, ' ');
}

// The order of the tests matters: `programmer` may be dereferenced only after the check that it is
// set. When it is unset on an opened adapter, `error` holds at least the User Area failure, so the
// parentheses are not empty.
std::string ProgrammerCell(const AdapterEntry& e) {
  if (!e.opened) return e.error;
  if (!e.programmer) return "no (" + e.error + ")";
  if (!*e.programmer && e.interruptedWrite) return "no (interrupted write, see below)";
  return *e.programmer ? "yes" : "no";
}

nlohmann::ordered_json OrNull(const std::string& text) {
  return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(text);
}

nlohmann::ordered_json InterruptedWriteJson(const AdapterEntry& e, const std::string& backendArgs) {
  if (!e.interruptedWrite) return nullptr;
  const common::PendingWriteBack& pending = *e.interruptedWrite;
  return {{"record", pending.journal.string()},
          {"userArea", pending.userAreaFile.string()},
          {"backup", OrNull(pending.backup.string())},
          {"restore", common::RestoreCommands(pending, e.position, backendArgs)}};
}

}  // namespace

DeviceInfo ReadDeviceInfo(adapter::AdapterLibrary& library, FT_HANDLE handle) {
  DeviceInfo info;
  DWORD id = 0;
  char serial[kSerialNumberBufferSize] = {};
  char name[kDescriptionBufferSize] = {};
  info.status = library.FT_GetDeviceInfo(handle, &info.type, &id, serial, name, nullptr);
  // Guarantees a terminator for the conversion below, even if the library filled the whole buffer.
  serial[sizeof serial - 1] = '\0';
  if (info.status == FT_OK) info.serial = adapter::text::Cp1251ToUtf8(serial);
  return info;
}

std::string NotAttachedText(int position, std::size_t attached) {
  return "Адаптер " + std::to_string(position) + " не подключён (подключено: " + std::to_string(attached) +
         "); список адаптеров: quorin7box-cli list\n";
}

// `note` lands directly behind the count, inside the parentheses, so it must bring its own
// separator.
std::string NotAttachedText(const std::string& what, const std::string& value, std::size_t attached,
                            const std::string& note) {
  return "Нет подключённого адаптера с " + what + " \"" + value +
         "\" (подключено: " + std::to_string(attached) + note + "); список адаптеров: quorin7box-cli list\n";
}

// The status indexes the name table, so the bound is checked first; a number past its end is
// printed bare, as "status N".
std::string StatusText(FT_STATUS status) {
  if (status < std::size(programmer::texts::kStatusNames))
    return std::string(programmer::texts::kStatusNames[status]) + " (" + std::to_string(status) + ")";
  return "status " + std::to_string(status);
}

AdapterListing ListDescriptions(adapter::AdapterLibrary& library) {
  const adapter::DescriptionListing listed = adapter::ListAllDescriptions(library);
  AdapterListing listing;
  listing.status = listed.status;
  listing.detail = listed.detail;
  listing.reported = listed.reported;
  for (std::size_t i = 0; i < listed.descriptions.size(); ++i) {
    AdapterEntry entry;
    // The index in the listing is the number later handed to FT_Open, so entries must keep the
    // listing's order.
    entry.position = static_cast<int>(i);
    entry.description = adapter::text::Cp1251ToUtf8(listed.descriptions[i]);
    listing.entries.push_back(std::move(entry));
  }
  return listing;
}

AdapterListing InspectAdapters(adapter::AdapterLibrary& library) {
  AdapterListing listing = ListDescriptions(library);
  for (auto& entry : listing.entries) Inspect(library, entry);
  return listing;
}

void PrintInterruptedWrites(std::ostream& err, const std::vector<AdapterEntry>& entries,
                            const std::string& backendArgs) {
  for (const auto& e : entries) {
    if (e.interruptedWrite)
      err << common::PendingWriteBackNotice(*e.interruptedWrite, e.position, backendArgs);
  }
}

int ListAdapters(adapter::AdapterLibrary& library, std::ostream& out, std::ostream& err, bool json,
                 const std::string& backendArgs) {
  const AdapterListing listing = InspectAdapters(library);
  if (listing.status != FT_OK) {
    err << "The adapters cannot be listed: " << StatusText(listing.status) << '\n';
    PrintDetail(err, listing.detail);
    // A script reading the JSON gets the failure as JSON too, not an empty output.
    if (json) {
      const FT_STATUS status = listing.status;
      nlohmann::ordered_json failure{
          {"error", "The adapters cannot be listed"},
          {"status", status < std::size(programmer::texts::kStatusNames)
                         ? nlohmann::ordered_json(programmer::texts::kStatusNames[status])
                         : nlohmann::ordered_json()},
          {"code", status},
          {"detail", OrNull(listing.detail)}};
      // The `replace` handler substitutes invalid UTF-8; the default one would throw, and the
      // script would get no JSON. Failure is an object and success an array, which lets a reader
      // tell them apart.
      out << failure.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    }
    return kFailure;
  }
  const auto& rows = listing.entries;
  const auto opened = std::count_if(rows.begin(), rows.end(), [](const AdapterEntry& e) { return e.opened; });
  // With three rows and two opened, the rows are still printed but the exit code is kFailure. An
  // empty listing counts as complete (0 == 0) and gives kDone.
  const bool complete = static_cast<std::size_t>(opened) == rows.size();
  if (json) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& r : rows) {
      // `type` is set only when the device information was read, so an adapter with no serial
      // number gives "" while an unread one gives null.
      array.push_back(nlohmann::ordered_json{
          {"position", r.position},
          {"description", r.description},
          {"serial", r.opened && r.type ? nlohmann::ordered_json(r.serial) : nlohmann::ordered_json()},
          {"type", r.type ? nlohmann::ordered_json(*r.type) : nlohmann::ordered_json()},
          {"programmer", r.programmer ? nlohmann::ordered_json(*r.programmer) : nlohmann::ordered_json()},
          {"error", OrNull(r.error)},
          {"detail", OrNull(r.detail)},
          {"interruptedWrite", InterruptedWriteJson(r, backendArgs)}});
    }
    out << array.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
  } else if (rows.empty()) {
    out << "No adapters attached.\n";
    // Real adapters were looked for: say how to try the suite without any.
    if (backendArgs.empty())
      err << "  Without an adapter the suite runs on a simulated bench: quorin7box-cli bench init DIR, then\n"
             "  quorin7box-cli --bench DIR list (the windows take --bench DIR as well).\n";
  } else {
    // Starting from the headings keeps the columns wide enough for them, and the maxima over the
    // rows meet what Cell requires.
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
    for (const auto& r : rows) {
      // Four columns match the "#   " heading. setw covers only the next output and is repeated,
      // whereas std::left stays in force.
      out << std::left << std::setw(4) << r.position;
      Cell(out, r.description, width);
      Cell(out, r.serial, serialWidth);
      out << std::setw(10) << r.type.value_or("?") << ProgrammerCell(r) << '\n';
      PrintDetail(out, r.detail);
    }
  }
  PrintInterruptedWrites(err, rows, backendArgs);
  // `reported` may exceed the rows: with 5 reported and 4 listed, the note says the first 4 are
  // shown. This alone does not change the exit code.
  if (rows.size() < listing.reported) {
    err << listing.reported << " adapters reported; the first " << rows.size() << " are shown.\n";
  }
  if (!complete) err << listing.reported << " adapters reported, " << opened << " could be opened.\n";
  return complete ? kDone : kFailure;
}

}  // namespace cli
