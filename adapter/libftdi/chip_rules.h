// The rules by which real FTDI chips are named, numbered and clocked, kept apart from the USB code so each
// can be checked on its own: the chip type from bcdDevice in the vendor's numbering, the channels a chip
// is listed as, the baud-rate divisor the chip must receive, the names in its string descriptors and the
// place on the bus a person can find it by.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "adapter/chips.h"
#include "adapter/ftd2xx_types.h"

namespace adapter::libftdi {

// The device type (vendor numbering: 0 BM, 1 AM, 4 FT2232C, ...) for a chip's bcdDevice, from the chip
// table (FindChipByBcdDevice): 0x0200 is an AM, or an old BM when the device has no serial-number string
// (`hasSerialString`), as libftdi tells them apart. Values no row has give FT_DEVICE_UNKNOWN.
FT_DEVICE DeviceTypeFromBcd(std::uint16_t bcdDevice, bool hasSerialString);

// How many channels the chip is listed as: the chip table's ChannelCount (FT2232C/H: 2, FT4232H: 4, the
// rest 1).
using adapter::ChannelCount;

// The listed name of channel `channel` (0-based) of a chip: the description itself for a single-channel
// chip, else "<description> A", "<description> B", ...; the serial number likewise gets the letter with no
// blank. Both are cut to what the vendor's buffers hold (63 and 15 bytes plus the terminating zero).
std::string ChannelDescription(const std::string& description, FT_DEVICE type, int channel);
std::string ChannelSerial(const std::string& serial, FT_DEVICE type, int channel);

// The wValue/wIndex of the set-baud-rate request (0x03) for `rate` on a chip of `type`, for the channel
// `channel` (0-based; ignored on single-channel chips). The divisor is the one the vendor library sends
// for that rate: a 3 MHz base with eighths, whatever bit mode is on (libftdi instead scales the rate by 4
// in bit-bang mode and leaves the FT2232C channel out of wIndex, so this backend does not use it).
// False when the chip cannot make the rate within 3 %.
bool EncodeBaudRate(FT_DEVICE type, ULONG rate, int channel, std::uint16_t& value, std::uint16_t& index,
                    ULONG* actualRate = nullptr);

// The text of a USB string descriptor as the chip sent it (`length` bytes received): the low byte of each
// UTF-16 unit. The chip widens every stored byte to one unit, so these are the Windows-1251 bytes our
// configurator wrote, and what the vendor library hands over. A unit above 0xFF (no chip of ours sends
// one) becomes '?', so it stays visible. The text ends at the descriptor's own length or at the bytes
// received, whichever is shorter, and at a zero unit; an odd byte at the end is dropped. Not a string
// descriptor (too short, or of another type): empty.
std::string StringFromDescriptor(const std::uint8_t* data, std::size_t length);

// The device's place on the bus as sysfs names it: "1-2" for port 2 of bus 1, "1-2.4" behind a hub.
std::string UsbPortPath(int bus, const std::uint8_t* ports, int depth);

}  // namespace adapter::libftdi
