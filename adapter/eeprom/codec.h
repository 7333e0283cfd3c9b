// The EEPROM image codec: descriptor record <-> EEPROM words, the User Area's place and size, and the
// checksum. Shared by every backend that owns an EEPROM image (the bench, libftdi), so all of them lay
// out an EEPROM the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/chips.h"
#include "adapter/ftd2xx_types.h"

namespace adapter::eeprom {

// The chips, their EEPROM parts and where each lays out its descriptor: the chip table (adapter/chips.h).
// The codec lays out the chips whose row has EepromRules, each by the field map the row names.
using adapter::Chip;
using adapter::k93C46Words;
using adapter::k93C56Words;
using adapter::k93C66Words;

using Image = std::vector<std::uint16_t>;  // EEPROM words; byte 2k of the image is the low byte of word k

// No part has more checksummed words than this (a 93C66's upper half is outside the checksum).
inline constexpr std::size_t kMaxChecksummedWords = 128;

// The words of the chip's default part (EepromRules::defaultWords): 64 for AM, BM and the FT232R's internal
// EEPROM; 128 (a 93C56) for the FT2232C, FT2232H, FT4232H and FT232H.
std::size_t WordCount(Chip chip);

// Where a chip keeps its descriptor on the part it carries: the chip and the image size in words, one of
// the part layouts of the chip's row. AM and BM use the first 64 words of whatever part they carry, so
// their layout is always 64 words. The FT2232C takes a 93C46 (64 words: strings from byte 0x16, checksum
// in word 63), a 93C56 (128 words: strings from byte 0x96, checksum in word 127) or a 93C66 (256 words,
// laid out as the 93C56 in its first 128 words, which alone the checksum covers). A Chip converts to the
// layout of its default part.
struct Layout {
  Chip chip = Chip::BM;
  std::size_t words = k93C46Words;

  constexpr Layout() = default;
  constexpr Layout(Chip c)
      : chip(c), words(adapter::DefaultEepromWords(static_cast<FT_DEVICE>(c))) {}  // NOLINT
  constexpr Layout(Chip c, std::size_t partWords) : chip(c), words(partWords) {}

  // Whether the codec knows this combination: the chip's row has a layout of this size.
  bool Valid() const;
  // Words 0 .. ChecksummedWords()-1 hold the descriptor and the User Area; the last of them the checksum.
  std::size_t ChecksummedWords() const;
  friend bool operator==(const Layout&, const Layout&) = default;
};

// The layout of `chip` on a part of `partWords` words: a chip with one layout uses it on any part (AM and
// BM: always their 64 words). The result is not Valid() for a part size the chip cannot carry.
Layout LayoutForPart(Chip chip, std::size_t partWords);

// The part name of a size: "93C46", "93C56", "93C66", or "?" for others.
const char* PartName(std::size_t words);

// The EEPROM type byte (byte 0x14 of an FT2232C image) names its part: 0x46, 0x56, 0x66; 0 for other sizes.
std::uint8_t EepromTypeByte(std::size_t words);

// Whether the image's EEPROM type byte names the layout's part. False for a chip without one (AM, BM), an
// invalid layout or an image too short to hold the byte.
bool NamesItsPart(const Layout& layout, std::span<const std::uint16_t> image);

// The chip behind a device type of FT_GetDeviceInfo; false for types whose EEPROM the codec does not lay out.
bool ChipForDeviceType(FT_DEVICE type, Chip& chip);

// Channel modes in bits 0-2 of the FT2232C's and FT2232H's channel bytes (0x00 for channel A, 0x01 for
// channel B) and bits 0-3 of the FT232H's byte 0x00 (which adds 8, FT1248). Sources disagree on which of 2
// and 4 is CPU FIFO and which Fast Serial; we follow the open library's reading (2 = the opto-isolated fast
// serial interface, 4 = CPU FIFO) on every chip, so that one record field means one code everywhere. This
// is the only place that decides it.
constexpr std::uint8_t kChannelModeUart232 = 0;
constexpr std::uint8_t kChannelModeFifo245 = 1;
constexpr std::uint8_t kChannelModeFastSerial = 2;
constexpr std::uint8_t kChannelModeCpuFifo = 4;

// The EEPROM keeps the maximum power in units of 2 mA in one byte: 510 mA is the most it can hold, and
// an odd value is stored rounded down.
constexpr WORD kMaxPowerLimit = 510;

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
// Over the whole span: its last word is the checksum.
bool ChecksumValid(std::span<const std::uint16_t> image);
void StoreChecksum(Image& image);
// Over the layout's checksummed words (the first 128 of a 93C66 image, else the whole image). False for
// an image shorter than that.
bool ChecksumValid(const Layout& layout, std::span<const std::uint16_t> image);
void StoreChecksum(const Layout& layout, Image& image);

// Builds a fresh image of layout.words words from the descriptor: header, strings, FT2232C channel
// bytes, checksum. The newer chips (FT232R, FT2232H, FT4232H, FT232H) take their own record block (version
// 2, 3, 4, 5) only from a record at least that new, else their header starts from the chip's factory
// settings (Encode) or from the part as read (EncodeOnto); their pull-down and serial-number bits come from
// the block's copies, or from the BM copies of an older record. They store no PnP, and bcdUSB (FT232R)
// only as read. Everything else is zero: programming the descriptor destroys the User Area, which
// starts out zeroed (and moves when the strings change length).
// Record fields used: VendorId, ProductId, MaxPower, SelfPowered, RemoteWakeup on every chip; on BM the
// BM fields (IsoIn, IsoOut, PullDownEnable, SerNumEnable, USBVersionEnable, USBVersion); on FT2232C the
// FT2232C fields when record.Version >= 1 (the *5 copies, A/B iso, high current, channel mode, VCP, and PnP
// as the "not plug and play" byte after the serial descriptor), else the BM copies for the shared bits and
// 232 UART / D2XX / normal current channels. ManufacturerId is not stored; Rev4 and Rev5 are ignored.
// AM and BM do not store PnP. A non-zero flag counts as set. The three strings are bytes, one per UTF-16
// character (Windows-1251 text passes through unchanged).
// FT_INVALID_PARAMETER, with `image` untouched, when the strings do not fit in front of the checksum word,
// a string holds a zero byte (the record could not carry it back) or MaxPower exceeds kMaxPowerLimit.
// The FT2232C's EEPROM type byte names the layout's part (EepromTypeByte). An invalid layout is
// FT_INVALID_PARAMETER.
FT_STATUS Encode(const Layout& layout, const Descriptor& descriptor, Image& image);

// Programming a descriptor onto a part's words, as every backend does it: Encode's checksummed words
// replace the first layout.ChecksummedWords() words of `part`, and every word beyond them (a 93C66's upper
// half, the words an AM or BM does not use) keeps what it holds. On the newer chips, when `part` holds a
// programmed image of the layout, every byte in front of the strings that the record does not set keeps
// what it holds (CBUS functions, invert bits, drive groups, channel modes and drivers, power-save, the
// FT245R bit, the H chips' PHY trim, words the vendor's tools keep there). `part` shorter than layout.words
// is FT_INVALID_PARAMETER; on any refusal `part` is untouched.
FT_STATUS EncodeOnto(const Layout& layout, const Descriptor& descriptor, Image& part);

// Reads the descriptor back. A blank image or one with a bad checksum is FT_EEPROM_NOT_PROGRAMMED; an
// image of another size than layout.words (or an invalid layout) is FT_INVALID_PARAMETER. A corrupt or
// hostile image (pointers and lengths anywhere) never makes it read outside `image`: a string ends at its
// stored length, at a zero character or in front of the checksum word, whichever comes first. The result has
// the header (Signature1 0, Signature2 0xFFFFFFFF, Version 1 on FT2232C, 2 to 5 on the newer chips with
// their block filled and the BM's pull-down and serial-number copies mirroring it, 0 otherwise), Rev4 set on
// BM, Rev5 on FT2232C, PnP 1 where the chip does not store it, and on FT2232C the BM copies mirroring the *5
// copies (IsoIn/IsoOut mirror channel A). An unknown channel mode decodes as 232 UART (all three flags 0).
// manufacturerId is derived: the serial number's leading ASCII letters ("FT" from "FT000001").
FT_STATUS Decode(const Layout& layout, std::span<const std::uint16_t> image, Descriptor& descriptor);

// The descriptor as Decode gives it back after Encode(chip, descriptor) succeeded (on any part): what the
// chip keeps, flags as 0/1, MaxPower rounded down to even, manufacturerId derived from the serial number.
Descriptor AsStored(Chip chip, const Descriptor& descriptor);

// True when both agree in the four strings and every record field but the string pointers.
bool SameDescriptor(const Descriptor& a, const Descriptor& b);

// The serial number's leading ASCII letters: the ManufacturerId a stored descriptor stands for.
std::string ManufacturerIdFromSerial(std::string_view serialNumber);

// The User Area: byte offset in the image and size in bytes; size 0 where there is none.
struct UserAreaPlace {
  std::size_t offset = 0;
  std::size_t size = 0;
};
// The one rule for the User Area's place and size, used by every backend:
//   offset = the byte after the serial-number descriptor (on FT2232C after the 4 bytes that follow it);
//   size   = 2 x (48 - (Manufacturer + ManufacturerId + Description + SerialNumber)) bytes, lengths in
//            characters as stored, ManufacturerId = ManufacturerIdFromSerial(stored serial), at least 0;
//   cut short so it never reaches the checksum word; 0 when it would overlap the header or a string
//   descriptor (only a corrupt image does that), so writing it can never damage the descriptor.
// The newer chips keep the rule: the FT232R as the vendor publishes it for its 128 bytes, behind the
// `02 03 00 00` that follows its serial descriptor; the FT2232H, FT4232H and FT232H right behind the serial
// descriptor (they write nothing there). On every chip but the BM and FT232R this is our rule, not checked
// against the vendor's library.
// The same rule holds on every part: on an FT2232C's 93C46 the area follows the strings from byte 0x16
// and ends in front of word 63; on a 93C66 it lies in the checksummed first 128 words, as on a 93C56
// (the upper 128 words are never part of it).
// A blank or bad-checksum image has no User Area: FT_EEPROM_NOT_PROGRAMMED with offset and size 0 (the chip
// ignores such an EEPROM, and writing a User Area into it would make the chip take 0xFFFF garbage for its
// descriptor). FT_INVALID_PARAMETER for an image of another size than layout.words.
FT_STATUS FindUserArea(const Layout& layout, std::span<const std::uint16_t> image, UserAreaPlace& place);

// Copies min(dataLen, size) bytes of the User Area into `data`; *bytesRead (when given) tells how many.
// Statuses as FindUserArea; a null `data` with a non-zero dataLen is FT_INVALID_PARAMETER.
FT_STATUS ReadUserArea(const Layout& layout, std::span<const std::uint16_t> image, std::uint8_t* data,
                       DWORD dataLen, DWORD* bytesRead);
// Writes `dataLen` bytes at the start of the User Area and rewrites the checksum; longer than the area
// is FT_INVALID_PARAMETER and the image is left as it was (as on every other refusal: statuses as
// FindUserArea, null `data` with a non-zero dataLen). The bytes behind the written ones stay as they were.
FT_STATUS WriteUserArea(const Layout& layout, Image& image, const std::uint8_t* data, DWORD dataLen);

// Record <-> descriptor. FromRecord copies the record with its string pointers nulled and the strings
// owned (a null pointer is an empty string; at most 255 bytes are looked at, more than any EEPROM holds).
// ToRecord writes the strings into the caller's buffers as FT_EE_Read does: up to 32, 16, 64 and 16
// characters (kManufacturerBufferSize ... kSerialNumberBufferSize) and the terminating zero, so each
// buffer must hold one byte more than that; longer strings are cut, null buffers are skipped. It keeps the
// caller's Signature1, Signature2, Version and string pointers, and fills the FT2232C fields only when the
// caller's Version is 1 or more (a version 0 record has no room for them at the vendor library), and each
// newer chip's block only when the caller's Version reaches it.
Descriptor FromRecord(const FT_PROGRAM_DATA& record);
void ToRecord(const Descriptor& descriptor, FT_PROGRAM_DATA& record);

}  // namespace adapter::eeprom
