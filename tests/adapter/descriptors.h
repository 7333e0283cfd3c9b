// Descriptors the adapter tests and benchmarks program into their EEPROM parts.
#pragma once

#include <string>

#include "adapter/eeprom/codec.h"

namespace adapter::testing {

// What every test descriptor holds: FTDI's IDs for the chip (0403:6001; 0403:6010 on the FT2232C), 180 mA,
// "FTDI" / "FT", and the given description and serial number.
inline eeprom::Descriptor BasicDescriptor(eeprom::Chip chip, const std::string& description,
                                          const std::string& serial) {
  eeprom::Descriptor d;
  d.record.Signature2 = 0xFFFFFFFF;
  d.record.Version = chip == eeprom::Chip::FT2232C ? 1 : 0;
  d.record.VendorId = 0x0403;
  d.record.ProductId = chip == eeprom::Chip::FT2232C ? 0x6010 : 0x6001;
  d.record.MaxPower = 90;
  d.manufacturer = "FTDI";
  d.manufacturerId = "FT";
  d.description = description;
  d.serialNumber = serial;
  return d;
}

// As a programmed adapter carries it: the basic descriptor with its serial number enabled, on USB 1.1.
inline eeprom::Descriptor ProgrammedDescriptor(eeprom::Chip chip, const std::string& description,
                                               const std::string& serial) {
  eeprom::Descriptor d = BasicDescriptor(chip, description, serial);
  d.record.SerNumEnable = d.record.SerNumEnable5 = 1;
  d.record.USBVersion = d.record.USBVersion5 = 0x0110;
  return d;
}

}  // namespace adapter::testing
