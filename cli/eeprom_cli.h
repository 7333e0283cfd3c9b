// The `eeprom …` and `ua …` commands of quorin7box-cli as plain functions over an adapter library, so they
// run the same way from the command line and from tests. Each returns an exit code of cli/commands.h.
// `eeprom backup` and `eeprom restore`, which never go through the form: cli/eeprom_image_run.h.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "adapter/adapter_library.h"
#include "adapter/eeprom/codec.h"
#include "cli/eeprom_session.h"

namespace cli {

// `eeprom write`: every field left empty keeps what the adapter holds, or with `fromDefaults` takes the
// configurator's default for the adapter type. When the adapter's descriptor cannot be read (a blank or
// unreadable EEPROM) the write needs one of the two: every field given, or `fromDefaults`.
struct EepromWriteOptions {
  int adapter = 0;
  std::optional<std::string> vid, pid, manufacturer, manufacturerId, description, serial, maxPower;
  std::optional<bool> pnp, selfPowered, remoteWakeup, serialEnable;
  std::optional<std::string> usb;                 // "1.1" or "2.0"
  std::optional<std::string> channelA, channelB;  // MODE,DRIVER,CURRENT (ValidChannelSpec)
  bool forceVid = false;
  bool dropUserArea = false;
  bool noBackup = false;
  bool fromDefaults = false;  // needs `serial`: the serial number has no default
  bool yes = false;           // restore an interrupted write's User Area without asking (below)
};

// A channel's options: MODE (uart, fifo, cpu-fifo, fast-serial), DRIVER (d2xx, vcp), CURRENT (normal,
// high); an empty part keeps what the adapter holds. Empty result when valid, else the reason.
std::string ValidChannelSpec(const std::string& spec);

// A Vendor or Product ID as Linux tools print and people type it: four hex digits in either case, with or
// without 0x / 0X ("60a1", "0x0403", "0X0403"), as the configurator's checks expect it ("60A1", "0403").
// Anything else comes back unchanged, for those checks to refuse with their own message.
std::string NormalizeUsbId(const std::string& text);

// How many characters the manufacturer, description and serial number may have together on a part of
// `layout`: they share the words between the header and the checksum word (the codec's Encode rule).
std::size_t StringRoom(const adapter::eeprom::Layout& layout);

// An adapter that a descriptor write killed before its User Area write-back left without its User Area
// (common/pending_write_back.h): `eeprom read`, `eeprom write`, `eeprom dump` and `ua read` print the
// notice with the restoring command lines, as every command that opens it does, and then offer to write
// the kept User Area back, keeping the new descriptor: at a terminal they ask, with `yes` they do it
// without asking, and elsewhere they go on without it. (`ua write`, `ua clear`, `eeprom erase` and
// `eeprom restore` replace the User Area themselves and only print the notice.)

// `eeprom read` with `json` on a blank EEPROM (or one with a bad checksum, which the chip ignores alike)
// prints {"adapter", "adapterDescription", "type", "blank": true, "status"} and succeeds; a descriptor read
// carries "blank": false.
int RunEepromRead(adapter::AdapterLibrary& library, Console& console, int adapter, bool json,
                  bool yes = false);
int RunEepromWrite(adapter::AdapterLibrary& library, Console& console, const EepromWriteOptions& options);
int RunEepromErase(adapter::AdapterLibrary& library, Console& console, int adapter, bool yes, bool noBackup);
int RunEepromDump(adapter::AdapterLibrary& library, Console& console, int adapter,
                  const std::filesystem::path& output, bool yes = false);

int RunUaRead(adapter::AdapterLibrary& library, Console& console, int adapter, bool yes = false);
// Exactly one of `text` (UTF-8, stored in Windows-1251) and `file` (its bytes stored as they are).
int RunUaWrite(adapter::AdapterLibrary& library, Console& console, int adapter,
               const std::optional<std::string>& text, const std::optional<std::filesystem::path>& file,
               bool noBackup);
int RunUaClear(adapter::AdapterLibrary& library, Console& console, int adapter, bool yes, bool noBackup);

}  // namespace cli
