// The `eeprom …` and `ua …` commands of quorin7box-cli as plain functions over an adapter library, so they
// run the same way from the command line and from tests. Each returns an exit code of cli/commands.h.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "adapter/adapter_library.h"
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
};

// A channel's options: MODE (uart, fifo, cpu-fifo, fast-serial), DRIVER (d2xx, vcp), CURRENT (normal,
// high); an empty part keeps what the adapter holds. Empty result when valid, else the reason.
std::string ValidChannelSpec(const std::string& spec);

int RunEepromRead(adapter::AdapterLibrary& library, Console& console, int adapter, bool json);
int RunEepromWrite(adapter::AdapterLibrary& library, Console& console, const EepromWriteOptions& options);
int RunEepromErase(adapter::AdapterLibrary& library, Console& console, int adapter, bool yes, bool noBackup);
int RunEepromDump(adapter::AdapterLibrary& library, Console& console, int adapter,
                  const std::filesystem::path& output);
int RunEepromBackup(adapter::AdapterLibrary& library, Console& console, int adapter,
                    const std::filesystem::path& file);
int RunEepromRestore(adapter::AdapterLibrary& library, Console& console, int adapter,
                     const std::filesystem::path& file, bool noBackup);

int RunUaRead(adapter::AdapterLibrary& library, Console& console, int adapter);
// Exactly one of `text` (UTF-8, stored in Windows-1251) and `file` (its bytes stored as they are).
int RunUaWrite(adapter::AdapterLibrary& library, Console& console, int adapter,
               const std::optional<std::string>& text, const std::optional<std::filesystem::path>& file,
               bool noBackup);
int RunUaClear(adapter::AdapterLibrary& library, Console& console, int adapter, bool yes, bool noBackup);

}  // namespace cli
