// `list`: the attached adapters with the adapter operations alone, so it works the same on every backend.
// The same listing chooses the adapters of `program --serial/--description/--all`.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "adapter/adapter_library.h"
#include "common/pending_write_back.h"

namespace cli {

// One listed adapter.
struct AdapterEntry {
  int position = 0;
  std::string description;          // UTF-8 (the adapter's Windows-1251 bytes)
  std::string serial;               // UTF-8; empty when it could not be read
  std::optional<std::string> type;  // "BM", "FT2232C", … (adapter::TypeName); empty when it could not be read
  // Whether the User Area carries the programmer signature (programmer::IsProgrammerSignature); empty
  // when the adapter could not be opened or its User Area not read.
  std::optional<bool> programmer;
  std::string error;   // English: the failed call and its status ("cannot open: FT_DEVICE_NOT_OPENED (3)")
  std::string detail;  // the library's detail behind the failed calls
  bool opened = false;
  // The record of a descriptor write cut short before it wrote the User Area back, left for this adapter
  // (common/pending_write_back.h); found only when the adapter was opened.
  std::optional<common::PendingWriteBack> interruptedWrite;
};

struct AdapterListing {
  FT_STATUS status = FT_OK;           // of the listing call
  std::string detail;                 // the library's detail when the listing failed
  DWORD reported = 0;                 // the count the listing reported
  std::vector<AdapterEntry> entries;  // descriptions only, or inspected (InspectAdapters)
};

// FT_GetDeviceInfo on an open adapter: the status, and on success its type and serial number (UTF-8).
struct DeviceInfo {
  FT_STATUS status = FT_OK;
  FT_DEVICE type = 0;
  std::string serial;
};
DeviceInfo ReadDeviceInfo(adapter::AdapterLibrary& library, FT_HANDLE handle);

// "FT_IO_ERROR (4)", or "status N" beyond the library's names.
std::string StatusText(FT_STATUS status);

// The one way the command line says that an adapter it was told to use is not attached (a usage error,
// exit 2): by position, «Адаптер 7 не подключён (подключено: 3); список адаптеров: quorin7box-cli list»; by
// serial number or description (`what`: "серийным номером", "описанием"), «Нет подключённого адаптера с
// серийным номером "X" (...)». `note` goes before the closing parenthesis's end (e.g. how many could not be
// opened).
std::string NotAttachedText(int position, std::size_t attached);
std::string NotAttachedText(const std::string& what, const std::string& value, std::size_t attached,
                            const std::string& note = "");

// Lists every attached adapter (the table grows to the reported count, up to 256): positions and
// descriptions, nothing opened.
AdapterListing ListDescriptions(adapter::AdapterLibrary& library);
// The listing, then each adapter opened in turn for its serial number, type, signature and the record of
// an interrupted descriptor write.
AdapterListing InspectAdapters(adapter::AdapterLibrary& library);

// Prints one row per listed adapter: position, description and serial number (the adapter's
// Windows-1251 bytes shown as UTF-8), type, and whether its User Area carries the programmer signature,
// with the library's detail under a row whose adapter could not be inspected. With `json`, a JSON array
// of one object per adapter instead (keys position, description, serial, type, programmer, error,
// detail; null where a value could not be read; interruptedWrite, below). Returns kDone, or kFailure when
// the listing failed or an adapter could not be opened.
// An adapter left without its User Area by an interrupted descriptor write gets, on `err`, the notice the
// eeprom and ua commands print, with the command lines that restore it (`backendArgs`: the global options
// that chose the backend, for them); in the JSON its interruptedWrite is {record, userArea, backup,
// restore: [command lines]}, null for the others.
int ListAdapters(adapter::AdapterLibrary& library, std::ostream& out, std::ostream& err, bool json = false,
                 const std::string& backendArgs = {});
// That notice for each of the inspected `entries` that has such a record.
void PrintInterruptedWrites(std::ostream& err, const std::vector<AdapterEntry>& entries,
                            const std::string& backendArgs);

}  // namespace cli
