/*
 * Turns plain values into what the backend needs to list and clock a chip: its type, channel
 * names, descriptor text, place on the bus and baud-rate divisor. The type is settled first,
 * because the channel count looked up from it decides whether names get a letter and how the top
 * bit of the divisor is packed. Nothing here talks to USB or keeps state between calls.
 */
#include "adapter/libftdi/chip_rules.h"

#include <algorithm>
#include <cstdlib>

namespace adapter::libftdi {

FT_DEVICE DeviceTypeFromBcd(std::uint16_t bcdDevice, bool hasSerialString) {
  const ChipInfo* row = FindChipByBcdDevice(bcdDevice, hasSerialString);
  return row != nullptr ? row->Type() : FT_DEVICE_UNKNOWN;
}

namespace {

std::string Cut(std::string text, std::size_t capacity) {
  // One byte is kept for the terminating zero: 16 bytes meant for a 16-byte buffer become 15.
  if (text.size() >= capacity) text.resize(capacity - 1);
  return text;
}

}  // namespace

std::string ChannelDescription(const std::string& description, FT_DEVICE type, int channel) {
  if (ChannelCount(type) == 1) return Cut(description, kDescriptionBufferSize);
  return Cut(description + ' ' + static_cast<char>('A' + channel), kDescriptionBufferSize);
}

std::string ChannelSerial(const std::string& serial, FT_DEVICE type, int channel) {
  if (ChannelCount(type) == 1 || serial.empty()) return Cut(serial, kSerialNumberBufferSize);
  return Cut(serial + static_cast<char>('A' + channel), kSerialNumberBufferSize);
}

std::string StringFromDescriptor(const std::uint8_t* data, std::size_t length) {
  constexpr std::uint8_t kStringDescriptorType = 0x03;
  std::string text;
  if (data == nullptr || length < 2 || data[1] != kStringDescriptorType) return text;
  const std::size_t end = std::min<std::size_t>(length, data[0]);
  for (std::size_t k = 2; k + 1 < end; k += 2) {
    const std::uint8_t low = data[k];
    const std::uint8_t high = data[k + 1];
    if (low == 0 && high == 0) break;
    text.push_back(high == 0 ? static_cast<char>(low) : '?');
  }
  return text;
}

std::string UsbPortPath(int bus, const std::uint8_t* ports, int depth) {
  std::string path = std::to_string(bus);
  for (int i = 0; i < depth; ++i) {
    path += (i == 0 ? '-' : '.');
    path += std::to_string(ports[i]);
  }
  return path;
}

bool EncodeBaudRate(FT_DEVICE type, ULONG rate, int channel, std::uint16_t& value, std::uint16_t& index,
                    ULONG* actualRate) {
  // The chip divides 3 MHz by n + k/8. Divisors 0 and 1 stand for 3 MBd and 2 MBd; the eighths are sent
  // as a 3-bit code spread over bits 14-16 of the encoded divisor.
  constexpr ULONG kBase = 3000000;
  static constexpr std::uint32_t kFractionCode[8] = {0, 3, 2, 4, 1, 5, 6, 7};
  const BaudDivisor divisor = BaudDivisorOf(type);
  if (rate == 0 || divisor == BaudDivisor::None) return false;
  std::uint32_t encoded = 0;
  ULONG actual = 0;
  if (rate >= kBase) {
    encoded = 0;
    actual = kBase;
  } else if (rate >= kBase * 2 / 3 && divisor != BaudDivisor::AmFractions) {
    encoded = 1;
    actual = kBase * 2 / 3;
  } else {
    // Divisor in eighths, rounded to the nearest.
    std::uint64_t eighths = (static_cast<std::uint64_t>(kBase) * 16 / rate + 1) / 2;
    if (divisor == BaudDivisor::AmFractions) {
      // The AM knows only the fractions 0, 1/8, 1/4 and 1/2: round to the nearest of them.
      static constexpr int kNearest[8] = {0, 1, 2, 4, 4, 4, 8, 8};
      // Entry 8 carries into the whole part: 23 eighths (2 7/8) become 16 + 8 = 24, a divisor of
      // 3.
      eighths = (eighths & ~7ull) + kNearest[eighths & 7];
    }
    if (eighths < 16) eighths = 16;  // below 2 the chip only knows the two special divisors above
    if (eighths > 0x1FFFF) eighths = 0x1FFFF;
    // 9600 Bd gives 2500 eighths, that is 312 and 4/8: 312 is 0x138 and the code for 4/8 is 1, so
    // the result is 0x4138. Codes from 4 up reach bit 16, which does not fit `value` and travels
    // in `index`.
    encoded = static_cast<std::uint32_t>(eighths >> 3) | (kFractionCode[eighths & 7] << 14);
    actual = static_cast<ULONG>((static_cast<std::uint64_t>(kBase) * 8 * 2 / eighths + 1) / 2);
  }
  const long long error = static_cast<long long>(actual) - static_cast<long long>(rate);
  // Also refuses what the limits above moved too far: 1900000 Bd is raised to 16 eighths, which
  // makes 1500000. On false the outputs stay untouched.
  if (std::llabs(error) * 100 > static_cast<long long>(rate) * 3) return false;
  value = static_cast<std::uint16_t>(encoded & 0xFFFF);
  if (ChannelCount(type) > 1) {
    // Bit 16 lands in bit 8, since the low byte holds the channel counted from 1: channel B with
    // that bit set gives 0x0102.
    index = static_cast<std::uint16_t>(((encoded >> 8) & 0xFF00) | static_cast<std::uint32_t>(channel + 1));
  } else {
    index = static_cast<std::uint16_t>(encoded >> 16);
  }
  if (actualRate != nullptr) *actualRate = actual;
  return true;
}

}  // namespace adapter::libftdi
