// The backend's own texts for the person beside those libftdi_library.h shares with the tests (Russian,
// UTF-8).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "adapter/eeprom/codec.h"
#include "adapter/libftdi/enumeration.h"

namespace adapter::libftdi {

// Why an adapter could not be opened, by the libusb error that stopped it, with the fix where there is one.
std::string OpenFailureText(int usbError, const ListedAdapter& listed, const std::vector<std::string>& rules,
                            unsigned timeoutMs);
// Why the chip ignores an image it holds (Decode / FindUserArea answered FT_EEPROM_NOT_PROGRAMMED).
std::string NotProgrammedText(const eeprom::Layout& layout, const eeprom::Image& image);
// The part's name and size: "93C46, 64 слова", "93C56, 128 слов".
std::string PartText(std::size_t words);

}  // namespace adapter::libftdi
