// The chip table: one row per FTDI chip (by the device type FT_GetDeviceInfo reports), holding every fact
// the programs ask of a chip: its bcdDevice, its names as the programs show them, channels, bit-bang and
// latency timer, baud-rate divisor, the identity it shows with a blank EEPROM, and for a chip whose EEPROM
// the codec lays out, the parts it takes, where its descriptor lies on each, its User Area rule and what it
// stores of the descriptor record. Code that would ask "is this an FT2232C?" asks the row instead.
//
// Adding a chip: a row here (and its Chip number), its field map in the codec (adapter/eeprom/codec.cpp,
// chosen by EepromRules::fieldMap), its variant in the emulators, and their tests. A type without a row
// gets an explicit row-less answer wherever it is asked (FindChip gives null).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "adapter/ftd2xx_types.h"

namespace adapter {

// The chips by their device type in the vendor's numbering, so a Chip converts to and from FT_DEVICE.
enum class Chip : FT_DEVICE {
  BM = FT_DEVICE_BM,
  AM = FT_DEVICE_AM,
  AX100 = FT_DEVICE_100AX,
  Unknown = FT_DEVICE_UNKNOWN,  // the vendor library's own "unknown device" type
  FT2232C = FT_DEVICE_2232C,    // also the FT2232D and FT2232L: same type, bcdDevice and EEPROM format
  FT232R = FT_DEVICE_232R,      // also the FT245R
  FT2232H = FT_DEVICE_2232H,
  FT4232H = FT_DEVICE_4232H,
  FT232H = FT_DEVICE_232H,
  FTX = FT_DEVICE_X_SERIES,
};

// --- EEPROM parts -----------------------------------------------------------------------------------------

// The parts the chips carry, in 16-bit words.
inline constexpr std::size_t k93C46Words = 64;
inline constexpr std::size_t k93C56Words = 128;
inline constexpr std::size_t k93C66Words = 256;

struct EepromPart {
  std::size_t words;
  std::string_view name;
  std::uint8_t typeByte;  // what an image that names its part keeps in the chip's EEPROM type byte
};
inline constexpr std::array<EepromPart, 3> kEepromParts = {{
    {k93C46Words, "93C46", 0x46},
    {k93C56Words, "93C56", 0x56},
    {k93C66Words, "93C66", 0x66},
}};

constexpr const EepromPart* FindEepromPart(std::size_t words) {
  for (const EepromPart& part : kEepromParts) {
    if (part.words == words) return &part;
  }
  return nullptr;
}

// --- EEPROM rules -----------------------------------------------------------------------------------------

// The codec's field maps: which header bytes a chip keeps of the descriptor record beyond the IDs, the
// power, the strings and the checksum that every chip keeps alike. Each has its code in the codec.
enum class FieldMap {
  AM,       // nothing more
  BM,       // byte 0x0A (iso IN/OUT, pull-down, serial number enable, bcdUSB enable) and bcdUSB at 0x0C
  FT2232C,  // as the BM with iso bits per channel, the two channel bytes and the not-plug-and-play byte
  // The newer chips keep every header byte their record block does not name as it was read (the FT245R
  // bit, the H chips' PHY trim, bits nobody documents), and the block's own fields as read as well when
  // the record written is older than the chip's version.
  FT232R,   // oscillator, drive, driver, invert bits, CBUS0-4; bcdUSB kept as read
  FT2232H,  // channel modes and drivers, power-save, four drive groups
  FT4232H,  // four drivers, RS-485 TXDEN per channel, four drive groups
  FT232H,   // channel mode, driver, FT1248 settings, power-save, two drive groups, CBUS0-9
};

// Where the User Area lies. One rule, in eeprom::FindUserArea, for every chip whose EEPROM is laid out.
// The vendor publishes it for the 128-byte parts of the BM and the FT232R; on the FT2232C/D's, FT2232H's,
// FT4232H's and FT232H's parts it is our own rule, not checked against the vendor's library.
enum class UserAreaRule {
  // From the byte after the serial-number descriptor and the trailer that follows it; 2 bytes for every
  // character of EepromRules::userAreaCharacters that the strings and the manufacturer ID leave; never
  // reaching the checksum word.
  AfterStrings,
};

// The descriptor on one part a chip takes.
struct PartLayout {
  std::size_t words;             // the part (k93C46Words, ...)
  std::size_t stringStart;       // byte offset of the first string descriptor
  std::size_t checksummedWords;  // words 0 .. checksummedWords-1 are checksummed, the last is the checksum
};

// What a chip stores of the descriptor record beyond the IDs, power flags, max power and the strings, and
// where the record carries it: the fields the configurator's form and the command line show and take for
// the chip. A null field is not stored.
struct WriteRules {
  bool pnp;  // the plug-and-play flag (AM and BM read back as plug and play whatever was written)
  UCHAR FT_PROGRAM_DATA::*serialNumberEnable;
  WORD FT_PROGRAM_DATA::*usbVersion;  // bcdUSB
  bool channelSettings;               // channel A and B: mode, driver (VCP or D2XX) and high-current I/O
};

// How the chip takes EEPROM writes and an erase.
struct EepromAccess {
  // A latency timer value the chip must be set to before it takes word writes (the FT232R's 0x77); 0: none.
  std::uint8_t writeLatency = 0;
  // Words are written in aligned pairs (even, then odd): the even word is only latched until its odd partner
  // is written (the FT232R's 32-bit cells).
  bool pairedWrites = false;
  // The chip has the erase-all request. Without it FT_EraseEE is refused, never emulated by writing: the
  // FT232R has nothing else in its 128 bytes to keep, and a blank image is a descriptor write away.
  bool eraseCommand = true;
  // The part's size is told by reading past it (external parts wrap); false: the memory has one fixed size
  // and the words beyond it are something else (the FT232R's factory area).
  bool sizeByWrap = true;
};

struct EepromRules {
  FieldMap fieldMap;
  // The parts the chip lays its descriptor out on, smallest first. A chip with a single layout uses it on
  // whatever part it carries (AM and BM read only the first 64 words); a chip with several takes the
  // layout of the part it carries.
  std::span<const PartLayout> layouts;
  // The part taken when nothing tells: what the simulated adapter carries and the configurator dumps.
  std::size_t defaultWords;
  std::size_t headerEnd;     // the header's end: no User Area starts before it
  std::size_t typeByte;      // byte offset of the EEPROM type byte that names the part; 0: the chip has none
  std::size_t trailerBytes;  // bytes after the serial descriptor: an empty descriptor and the not-PnP word
  DWORD recordVersion;       // the descriptor record version that carries the chip's fields
  UserAreaRule userArea;
  int userAreaCharacters;  // the User Area's budget of characters shared with the strings
  WriteRules writes;
  EepromAccess access;

  constexpr const PartLayout* LayoutFor(std::size_t words) const {
    for (const PartLayout& layout : layouts) {
      if (layout.words == words) return &layout;
    }
    return nullptr;
  }
  constexpr std::size_t LargestWords() const { return layouts.empty() ? 0 : layouts.back().words; }
};

// What the sources leave open about the newer chips, decided once (the codec keeps the EEPROM bit
// decisions next to the bits: the FT232R's driver bit, the channel-mode codes 2 and 4, the FT232H's drive
// groups; the User Area is UserAreaRule above):
// - The bit-bang clock of the full-speed chips (16 or, as measured, 4 times the baud rate): no rule of ours
//   depends on it. Every backend sends the divisor of the rate asked, as the vendor's library does, and
//   the programmer writes one byte and reads the pins back, so USB, not the clock, paces it.
// - The FT-X's MTP size (2 KiB or 1 KiB) and its word 0x11: the FT-X's memory is not laid out (row below),
//   so neither is used; the emulated FT-X keeps only its first 64 words and the factory words.
// - Whether the FT232R's and FT-X's invert bits act on bit-bang pins: the programs never set them (a
//   write keeps them as read) and do not correct for them; an adapter with inverted pins is not a
//   programmer the board answers, and its run fails as on a wrong board.

// How the chip divides its 3 MHz baud clock.
enum class BaudDivisor {
  None,         // nothing is known of the chip: no rate is sent
  AmFractions,  // eighths 0, 1/8, 1/4 and 1/2 only, and no 2 MBd divisor
  Eighths,      // every eighth, and divisor 1 for 2 MBd
};

// --- the table --------------------------------------------------------------------------------------------

struct ChipInfo {
  Chip chip;
  // The type's name in the listing, the bench files and the tools: "BM", "FT2232C", "X_SERIES".
  std::string_view name;
  // The name the configurator's status bar and the command line's eeprom commands show: "BM", "2232C",
  // "232R". Empty: the configurator's form does not know the type and takes it for FT_DEVICE_UNKNOWN.
  std::string_view formName;
  WORD bcdDevice;  // what the chip reports and its EEPROM image keeps; 0 when not known
  // A bcdDevice that also stands for this chip when the device has no serial-number string (libftdi's
  // rule: an old BM reports the AM's 0x0200 then); 0 when none.
  WORD bcdDeviceWithoutSerial;
  int channels;  // how many devices the chip is listed as: channels A, B, ...
  bool bitBang;  // asynchronous bit-bang and pin reads
  bool latencyTimer;
  BaudDivisor baudDivisor;
  int libftdiType;  // libftdi1's ftdi_chip_type number (TYPE_AM 0, TYPE_BM 1, TYPE_2232C 2, ...)
  // The identity the chip shows while its EEPROM is blank (or fails its checksum): Vendor ID 0x0403, this
  // Product ID and manufacturer "FTDI"; the description when known, else empty.
  WORD productId;
  std::string_view blankDescription;
  const EepromRules* eeprom;  // null: the programs do not lay out this chip's EEPROM

  constexpr FT_DEVICE Type() const { return static_cast<FT_DEVICE>(chip); }
};

namespace chip_rows {

// AM and BM keep their descriptor in the first 64 words of any part: strings from byte 0x14, checksum in
// word 63.
inline constexpr std::array<PartLayout, 1> kAmBmLayouts = {{{k93C46Words, 0x14, 64}}};
// The FT2232C: on a 93C46 strings from byte 0x16 and the checksum in word 63; on a 93C56 strings from 0x96
// and the checksum in word 127; a 93C66 holds the 93C56 layout in its first 128 words, which alone the
// checksum covers.
inline constexpr std::array<PartLayout, 3> kFt2232cLayouts = {{
    {k93C46Words, 0x16, 64},
    {k93C56Words, 0x96, 128},
    {k93C66Words, 0x96, 128},
}};

inline constexpr EepromRules kAm = {
    .fieldMap = FieldMap::AM,
    .layouts = kAmBmLayouts,
    .defaultWords = k93C46Words,
    .headerEnd = 0x14,
    .typeByte = 0,
    .trailerBytes = 0,
    .recordVersion = 0,
    .userArea = UserAreaRule::AfterStrings,
    .userAreaCharacters = 48,
    .writes = {.pnp = false, .serialNumberEnable = nullptr, .usbVersion = nullptr, .channelSettings = false},
    .access = {},
};
inline constexpr EepromRules kBm = {
    .fieldMap = FieldMap::BM,
    .layouts = kAmBmLayouts,
    .defaultWords = k93C46Words,
    .headerEnd = 0x14,
    .typeByte = 0,
    .trailerBytes = 0,
    .recordVersion = 0,
    .userArea = UserAreaRule::AfterStrings,
    .userAreaCharacters = 48,
    .writes = {.pnp = false,
               .serialNumberEnable = &FT_PROGRAM_DATA::SerNumEnable,
               .usbVersion = &FT_PROGRAM_DATA::USBVersion,
               .channelSettings = false},
    .access = {},
};
// Our simulated FT2232C carries a 93C56, which matches the 128-word raw dump of that type.
inline constexpr EepromRules kFt2232c = {
    .fieldMap = FieldMap::FT2232C,
    .layouts = kFt2232cLayouts,
    .defaultWords = k93C56Words,
    .headerEnd = 0x16,
    .typeByte = 0x14,
    .trailerBytes = 4,
    .recordVersion = 1,
    .userArea = UserAreaRule::AfterStrings,
    .userAreaCharacters = 48,
    .writes = {.pnp = true,
               .serialNumberEnable = &FT_PROGRAM_DATA::SerNumEnable5,
               .usbVersion = &FT_PROGRAM_DATA::USBVersion5,
               .channelSettings = true},
    .access = {},
};

// The FT232R's internal EEPROM: 64 words, strings from byte 0x18, checksum in word 63. Words 0x40-0x4F
// beyond it are a read-only factory area, not a mirror.
inline constexpr std::array<PartLayout, 1> kFt232rLayouts = {{{k93C46Words, 0x18, 64}}};
// The FT2232H and FT4232H: as the FT2232C with four more header bytes (strings from 0x1A or 0x9A).
inline constexpr std::array<PartLayout, 3> kHLayouts = {{
    {k93C46Words, 0x1A, 64},
    {k93C56Words, 0x9A, 128},
    {k93C66Words, 0x9A, 128},
}};
// The FT232H takes no 93C46: strings from 0xA0, checksum in word 127 on a 93C56 and a 93C66.
inline constexpr std::array<PartLayout, 2> kFt232hLayouts = {{
    {k93C56Words, 0xA0, 128},
    {k93C66Words, 0xA0, 128},
}};

// The FT232R keeps `02 03 00 00` behind its serial descriptor as the FT2232C does (a real FT232R image
// shows it); the User Area starts behind it. Erase: none (see EepromAccess::eraseCommand).
inline constexpr EepromRules kFt232r = {
    .fieldMap = FieldMap::FT232R,
    .layouts = kFt232rLayouts,
    .defaultWords = k93C46Words,
    .headerEnd = 0x18,
    .typeByte = 0,
    .trailerBytes = 4,
    .recordVersion = kRecordVersion232R,
    .userArea = UserAreaRule::AfterStrings,
    .userAreaCharacters = 48,
    .writes = {.pnp = false,
               .serialNumberEnable = &FT_PROGRAM_DATA::SerNumEnableR,
               .usbVersion = nullptr,
               .channelSettings = false},
    .access = {.writeLatency = 0x77, .pairedWrites = true, .eraseCommand = false, .sizeByWrap = false},
};
// The H chips write nothing behind the serial descriptor (a real FT2232H image has nothing there). Their
// simulated adapters carry a 93C56, as most modules do.
inline constexpr EepromRules kFt2232h = {
    .fieldMap = FieldMap::FT2232H,
    .layouts = kHLayouts,
    .defaultWords = k93C56Words,
    .headerEnd = 0x1A,
    .typeByte = 0x18,
    .trailerBytes = 0,
    .recordVersion = kRecordVersion2232H,
    .userArea = UserAreaRule::AfterStrings,
    .userAreaCharacters = 48,
    .writes = {.pnp = false,
               .serialNumberEnable = &FT_PROGRAM_DATA::SerNumEnable7,
               .usbVersion = nullptr,
               .channelSettings = false},
    .access = {},
};
inline constexpr EepromRules kFt4232h = {
    .fieldMap = FieldMap::FT4232H,
    .layouts = kHLayouts,
    .defaultWords = k93C56Words,
    .headerEnd = 0x1A,
    .typeByte = 0x18,
    .trailerBytes = 0,
    .recordVersion = kRecordVersion4232H,
    .userArea = UserAreaRule::AfterStrings,
    .userAreaCharacters = 48,
    .writes = {.pnp = false,
               .serialNumberEnable = &FT_PROGRAM_DATA::SerNumEnable8,
               .usbVersion = nullptr,
               .channelSettings = false},
    .access = {},
};
inline constexpr EepromRules kFt232h = {
    .fieldMap = FieldMap::FT232H,
    .layouts = kFt232hLayouts,
    .defaultWords = k93C56Words,
    .headerEnd = 0x20,
    .typeByte = 0x1E,
    .trailerBytes = 0,
    .recordVersion = kRecordVersion232H,
    .userArea = UserAreaRule::AfterStrings,
    .userAreaCharacters = 48,
    .writes = {.pnp = false,
               .serialNumberEnable = &FT_PROGRAM_DATA::SerNumEnableH,
               .usbVersion = nullptr,
               .channelSettings = false},
    .access = {},
};

}  // namespace chip_rows

// One row per device type of the vendor's numbering 0..9, the AM (the oldest chip) first, so that lists of
// names read "AM or BM". Of the 100AX and the UNKNOWN type nothing is
// known beyond their names: they keep the answers every chip but the AM gives. The FT-X chips' MTP memory
// is not laid out: its factory words take part in the checksum and its members differ in their fields, so
// their EEPROM is refused (EepromRefusalText). The newer chips' baud clock is taken as the BM's (their
// 12 MHz divisors are not used: the programs set rates a 3 MHz divisor reaches).
inline constexpr std::array<ChipInfo, 10> kChips = {{
    {Chip::AM, "AM", "AM", 0x0200, 0, 1, false, false, BaudDivisor::AmFractions, 0, 0x6001, "USB <-> Serial",
     &chip_rows::kAm},
    {Chip::BM, "BM", "BM", 0x0400, 0x0200, 1, true, true, BaudDivisor::Eighths, 1, 0x6001, "USB <-> Serial",
     &chip_rows::kBm},
    {Chip::AX100, "100AX", "100AX", 0, 0, 1, true, true, BaudDivisor::Eighths, 1, 0, "", nullptr},
    {Chip::Unknown, "UNKNOWN", "UNKNOWN", 0, 0, 1, true, true, BaudDivisor::None, 1, 0, "", nullptr},
    {Chip::FT2232C, "FT2232C", "2232C", 0x0500, 0, 2, true, true, BaudDivisor::Eighths, 2, 0x6010,
     "Dual RS232", &chip_rows::kFt2232c},
    {Chip::FT232R, "232R", "232R", 0x0600, 0, 1, true, true, BaudDivisor::Eighths, 3, 0x6001, "",
     &chip_rows::kFt232r},
    {Chip::FT2232H, "2232H", "2232H", 0x0700, 0, 2, true, true, BaudDivisor::Eighths, 4, 0x6010, "",
     &chip_rows::kFt2232h},
    {Chip::FT4232H, "4232H", "4232H", 0x0800, 0, 4, true, true, BaudDivisor::Eighths, 5, 0x6011, "",
     &chip_rows::kFt4232h},
    {Chip::FT232H, "232H", "232H", 0x0900, 0, 1, true, true, BaudDivisor::Eighths, 6, 0x6014, "",
     &chip_rows::kFt232h},
    // Whether an FT-X member has all eight bit-bang pins (the FT230X and FT234X have four) is written in
    // its factory area, which the programs do not read: the chip is refused bit-bang at open.
    {Chip::FTX, "X_SERIES", "", 0x1000, 0, 1, false, true, BaudDivisor::Eighths, 7, 0x6015, "", nullptr},
}};

// The row of a device type; null for a type the table has no row for.
constexpr const ChipInfo* FindChip(FT_DEVICE type) {
  for (const ChipInfo& row : kChips) {
    if (row.Type() == type) return &row;
  }
  return nullptr;
}
constexpr const ChipInfo* FindChip(Chip chip) { return FindChip(static_cast<FT_DEVICE>(chip)); }

// The row of the chip that reports `bcdDevice`; null for a value no row has. `hasSerialString`: whether
// the device has a serial-number string (for the BM that reports 0x0200 without one); an EEPROM image
// tells nothing of it, and is taken as having one.
constexpr const ChipInfo* FindChipByBcdDevice(WORD bcdDevice, bool hasSerialString = true) {
  if (bcdDevice == 0) return nullptr;
  if (!hasSerialString) {
    for (const ChipInfo& row : kChips) {
      if (row.bcdDeviceWithoutSerial == bcdDevice) return &row;
    }
  }
  for (const ChipInfo& row : kChips) {
    if (row.bcdDevice == bcdDevice) return &row;
  }
  return nullptr;
}

// The EEPROM rules of a chip; null when the chip has no row or its EEPROM is not laid out.
constexpr const EepromRules* FindEepromRules(FT_DEVICE type) {
  const ChipInfo* row = FindChip(type);
  return row != nullptr ? row->eeprom : nullptr;
}
constexpr const EepromRules* FindEepromRules(Chip chip) {
  return FindEepromRules(static_cast<FT_DEVICE>(chip));
}

// The name of a device type as the listing, the bench files and the tools show it: "BM", "AM", "100AX",
// "UNKNOWN", "FT2232C", "232R", ... and the plain number for a type without a row.
inline std::string TypeName(FT_DEVICE type) {
  const ChipInfo* row = FindChip(type);
  return row != nullptr ? std::string(row->name) : std::to_string(type);
}

// "an" or "a", as a type's name is read out letter by letter in English: "an FT2232C", "an AM", "a BM".
constexpr std::string_view ArticleFor(std::string_view name) {
  if (name.empty()) return "a";
  switch (name.front()) {
    case 'A':
    case 'E':
    case 'F':
    case 'H':
    case 'I':
    case 'L':
    case 'M':
    case 'N':
    case 'O':
    case 'R':
    case 'S':
    case 'X':
    case '8':
      return "an";
    default:
      return "a";
  }
}

// Why the programs refuse a chip's EEPROM: a text for a chip whose EEPROM they do not lay out, null when
// they do.
constexpr const char* EepromRefusalText(FT_DEVICE type) {
  if (FindEepromRules(type) != nullptr) return nullptr;
  if (type == FT_DEVICE_X_SERIES)
    return "Память настроек микросхем FT-X (MTP) не поддерживается: её заводские слова входят в контрольную "
           "сумму, а поля зависят от модели микросхемы.";
  return "EEPROM этой микросхемы не поддерживается.";
}

// Row-less answers, each stated once: a type beyond the table is one channel with bit-bang and a latency
// timer, divides its baud clock as the BM does, and has no EEPROM the programs lay out.
constexpr int ChannelCount(FT_DEVICE type) {
  const ChipInfo* row = FindChip(type);
  return row != nullptr ? row->channels : 1;
}
constexpr bool HasBitBang(FT_DEVICE type) {
  const ChipInfo* row = FindChip(type);
  return row != nullptr ? row->bitBang : true;
}
constexpr bool HasLatencyTimer(FT_DEVICE type) {
  const ChipInfo* row = FindChip(type);
  return row != nullptr ? row->latencyTimer : true;
}
constexpr BaudDivisor BaudDivisorOf(FT_DEVICE type) {
  const ChipInfo* row = FindChip(type);
  return row != nullptr ? row->baudDivisor : BaudDivisor::Eighths;
}
// What the chip stores of the descriptor record beyond what every chip stores; nothing for a chip whose
// EEPROM is not laid out.
constexpr WriteRules WritesOf(FT_DEVICE type) {
  const EepromRules* rules = FindEepromRules(type);
  return rules != nullptr ? rules->writes : WriteRules{};
}
// The words of the raw dump and of a part whose chip the programs do not lay out: the chip's default part,
// else the 64 words every chip has.
constexpr std::size_t DefaultEepromWords(FT_DEVICE type) {
  const EepromRules* rules = FindEepromRules(type);
  return rules != nullptr ? rules->defaultWords : k93C46Words;
}

}  // namespace adapter
