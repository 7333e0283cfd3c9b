// `eeprom backup` and `eeprom restore`: the EEPROM as a raw image of its words. They never go through the
// configurator's form; the configurator's boxes only report their errors. Exit codes of cli/commands.h.
#pragma once

#include <filesystem>

#include "adapter/adapter_library.h"
#include "cli/eeprom_session.h"

namespace cli {

int RunEepromBackup(adapter::AdapterLibrary& library, Console& console, int adapter,
                    const std::filesystem::path& file);
int RunEepromRestore(adapter::AdapterLibrary& library, Console& console, int adapter,
                     const std::filesystem::path& file, bool noBackup);

}  // namespace cli
