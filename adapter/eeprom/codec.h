// The EEPROM image codec: descriptor record <-> EEPROM words, the User Area's place and size, and the
// checksum. Shared by every backend that owns an EEPROM image (the bench, libftdi), so all of them lay
// out an EEPROM the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "adapter/ftd2xx_types.h"

namespace adapter::eeprom {

// The chip families whose EEPROM layout the codec knows.
enum class Chip { AM, BM, FT2232C };

using Image = std::vector<std::uint16_t>;  // EEPROM words; byte 2k of the image is the low byte of word k

// 64 words for AM and BM; 128 for the FT2232C (a 93C56).
std::size_t WordCount(Chip chip);

// The chip family behind a device type of FT_GetDeviceInfo; false for types the codec does not know.
bool ChipForDeviceType(FT_DEVICE type, Chip& chip);

// The descriptor as the record carries it, with the strings owned. The string pointers of `record` are
// not used by the codec (left null); the byte strings below stand for them.
struct Descriptor {
  FT_PROGRAM_DATA record{};
  std::string manufacturer;
  std::string manufacturerId;
  std::string description;
  std::string serialNumber;
};

// Checksum of words 0 .. n-2 of an n-word checksummed range (the whole image for 64/128 words).
std::uint16_t Checksum(std::span<const std::uint16_t> words);
bool ChecksumValid(std::span<const std::uint16_t> image);
void StoreChecksum(Image& image);

// Builds a fresh image for `chip` from the descriptor: header, strings, FT2232C channel bytes, zeroed
// User Area, checksum. FT_INVALID_PARAMETER when the strings do not fit.
FT_STATUS Encode(Chip chip, const Descriptor& descriptor, Image& image);

// Reads the descriptor back. A blank image or one with a bad checksum is FT_EEPROM_NOT_PROGRAMMED; a
// corrupt or hostile image never makes it read outside `image`.
FT_STATUS Decode(Chip chip, std::span<const std::uint16_t> image, Descriptor& descriptor);

// The User Area: byte offset in the image and size in bytes; size 0 where there is none.
struct UserAreaPlace {
  std::size_t offset = 0;
  std::size_t size = 0;
};
// FT_EEPROM_NOT_PROGRAMMED for a blank or bad-checksum image.
FT_STATUS FindUserArea(Chip chip, std::span<const std::uint16_t> image, UserAreaPlace& place);

// Copies min(dataLen, size) bytes of the User Area into `data`; *bytesRead (when given) tells how many.
FT_STATUS ReadUserArea(Chip chip, std::span<const std::uint16_t> image, std::uint8_t* data, DWORD dataLen,
                       DWORD* bytesRead);
// Writes `dataLen` bytes at the start of the User Area and rewrites the checksum; longer than the area
// is FT_INVALID_PARAMETER and the image is left as it was.
FT_STATUS WriteUserArea(Chip chip, Image& image, const std::uint8_t* data, DWORD dataLen);

// Record <-> descriptor. ToRecord writes the strings into the caller's buffers (capacities of FT_EE_Read:
// 32, 16, 64, 16 bytes), always terminated, never beyond them; null buffers are skipped.
Descriptor FromRecord(const FT_PROGRAM_DATA& record);
void ToRecord(const Descriptor& descriptor, FT_PROGRAM_DATA& record);

}  // namespace adapter::eeprom
