#include "adapter/eeprom/codec.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "adapter/eeprom/record_fields.h"

namespace adapter::eeprom {

namespace {

// Header bytes (byte offsets in the image).
constexpr std::size_t kChannelAByte = 0x00;
constexpr std::size_t kChannelBByte = 0x01;
constexpr std::size_t kVendorIdByte = 0x02;
constexpr std::size_t kProductIdByte = 0x04;
constexpr std::size_t kBcdDeviceByte = 0x06;
constexpr std::size_t kPowerFlagsByte = 0x08;
constexpr std::size_t kMaxPowerByte = 0x09;
constexpr std::size_t kOptionsByte = 0x0A;
constexpr std::size_t kBcdUsbByte = 0x0C;
constexpr std::size_t kStringSlotsByte = 0x0E;  // pointer / length pairs: manufacturer, description, serial

// Byte 0x08.
constexpr std::uint8_t kPowerAlwaysSet = 0x80;
constexpr std::uint8_t kPowerSelfPowered = 0x40;
constexpr std::uint8_t kPowerRemoteWakeup = 0x20;

// Byte 0x0A. On FT2232C bits 0/1 belong to channel A, bits 5/6 to channel B.
constexpr std::uint8_t kOptionIsoIn = 0x01;
constexpr std::uint8_t kOptionIsoOut = 0x02;
constexpr std::uint8_t kOptionPullDown = 0x04;
constexpr std::uint8_t kOptionSerialNumber = 0x08;
constexpr std::uint8_t kOptionUsbVersion = 0x10;
constexpr std::uint8_t kOptionIsoInB = 0x20;
constexpr std::uint8_t kOptionIsoOutB = 0x40;

// FT2232C channel byte.
constexpr std::uint8_t kChannelModeMask = 0x07;
constexpr std::uint8_t kChannelVcp = 0x08;
constexpr std::uint8_t kChannelHighCurrent = 0x10;

constexpr std::uint8_t kStringDescriptorType = 0x03;
constexpr std::uint8_t kEmptyDescriptorLength = 2;
constexpr std::uint8_t kPointerFlag = 0x80;
// The trailer after the serial descriptor (EepromRules::trailerBytes): an empty string descriptor, then
// the "not plug and play" word.
constexpr std::size_t kTrailerNotPnpByte = 2;

constexpr std::size_t kRecordStringLookLimit = 255;

// The newer chips' header bytes (byte offsets), beyond those every chip shares.
constexpr std::size_t kInvertByte = 0x0B;    // FT232R invert bits; FT4232H RS-485 TXDEN in bits 4-7
constexpr std::size_t kDriveLowByte = 0x0C;  // H chips: drive groups, a nibble each
constexpr std::size_t kDriveHighByte = 0x0D;
constexpr std::size_t kFt232rCbusByte = 0x14;  // CBUS0..CBUS4, a nibble each, low nibble first
constexpr std::size_t kFt232hCbusByte = 0x18;  // CBUS0..CBUS9, a nibble each, low nibble first
// FT232R byte 0x00.
constexpr std::uint8_t kFt232rExternalOscillator = 0x02;
constexpr std::uint8_t kFt232rHighDrive = 0x04;
// The driver bit: set means the D2XX driver on the FT232R, whose record names the field RIsD2XX, as the
// open library reads it too (every other chip sets its bit for the virtual COM port). One source reads
// it the other way round; this is the only place that decides it.
constexpr std::uint8_t kFt232rD2xx = 0x08;
constexpr std::uint8_t kFt232rEndpointSize = 0x40;  // what byte 0x01 holds on every sound FT232R
// H chips: bit 3 of bytes 0x00/0x01 is the channel's VCP driver; FT4232H bit 7 the driver of C/D.
constexpr std::uint8_t kFt4232hVcpHigh = 0x80;
constexpr std::uint8_t kFt2232hPowerSave = 0x80;  // byte 0x01
// FT232H byte 0x00: bits 0-3 the mode, bit 4 the VCP driver; byte 0x01: FT1248 and power-save.
constexpr std::uint8_t kFt232hModeMask = 0x0F;
constexpr std::uint8_t kFt232hVcp = 0x10;
constexpr std::uint8_t kChannelModeFt1248 = 8;
constexpr std::uint8_t kFt1248ClockIdleHigh = 0x01;
constexpr std::uint8_t kFt1248LsbFirst = 0x02;
constexpr std::uint8_t kFt1248FlowControl = 0x04;
constexpr std::uint8_t kFt232hPowerSave = 0x80;
// A drive nibble: bits 0-1 the current (4, 8, 12, 16 mA), bit 2 slow slew, bit 3 Schmitt input.
constexpr std::uint8_t kDriveCurrentMask = 0x03;
constexpr std::uint8_t kDriveSlowSlew = 0x04;
constexpr std::uint8_t kDriveSchmitt = 0x08;

std::uint8_t ByteAt(std::span<const std::uint16_t> image, std::size_t k) {
  const std::uint16_t word = image[k / 2];
  return static_cast<std::uint8_t>(k % 2 ? word >> 8 : word & 0xFF);
}

void SetByte(Image& image, std::size_t k, std::uint8_t value) {
  std::uint16_t& word = image[k / 2];
  word = k % 2 ? static_cast<std::uint16_t>((word & 0x00FF) | (value << 8))
               : static_cast<std::uint16_t>((word & 0xFF00) | value);
}

void SetWordAt(Image& image, std::size_t k, WORD value) {
  SetByte(image, k, static_cast<std::uint8_t>(value & 0xFF));
  SetByte(image, k + 1, static_cast<std::uint8_t>(value >> 8));
}

WORD WordAt(std::span<const std::uint16_t> image, std::size_t k) {
  return static_cast<WORD>(ByteAt(image, k) | (ByteAt(image, k + 1) << 8));
}

UCHAR Flag(bool set) { return set ? 1 : 0; }

// Byte offset of the checksum word: the last of the checksummed words.
std::size_t ChecksumByte(const Layout& layout) { return (layout.ChecksummedWords() - 1) * 2; }

// The chip's rules and its layout on the part; only for a Valid() layout.
const EepromRules& RulesOf(const Layout& layout) { return *adapter::FindEepromRules(layout.chip); }
const PartLayout& PartLayoutOf(const Layout& layout) { return *RulesOf(layout).LayoutFor(layout.words); }

std::size_t StringStart(const Layout& layout) { return PartLayoutOf(layout).stringStart; }

bool IsBlank(std::span<const std::uint16_t> image) {
  return std::all_of(image.begin(), image.end(), [](std::uint16_t w) { return w == 0xFFFF; });
}

// Layout and size first, then blank and checksum: the statuses every reader of an image starts with.
FT_STATUS CheckImage(const Layout& layout, std::span<const std::uint16_t> image) {
  if (!layout.Valid() || image.size() != layout.words) return FT_INVALID_PARAMETER;
  const auto checksummed = image.first(layout.ChecksummedWords());
  if (IsBlank(checksummed) || !ChecksumValid(checksummed)) return FT_EEPROM_NOT_PROGRAMMED;
  return FT_OK;
}

// A string descriptor as the header points at it: byte offset (pointer masked with the part's size - 1)
// and total length in bytes, both as stored, however corrupt.
struct Slot {
  std::size_t offset = 0;
  std::size_t length = 0;
  std::size_t Characters() const { return length >= 2 ? (length - 2) / 2 : 0; }
  std::size_t End() const { return offset + length; }
};

Slot ReadSlot(const Layout& layout, std::span<const std::uint16_t> image, int index) {
  const std::size_t mask = layout.ChecksummedWords() * 2 - 1;
  return {ByteAt(image, kStringSlotsByte + 2 * index) & mask,
          ByteAt(image, kStringSlotsByte + 2 * index + 1)};
}

// The characters of a descriptor, low bytes only; they stop at the stored length, at a zero character or
// in front of the checksum word.
std::string ReadString(const Layout& layout, std::span<const std::uint16_t> image, const Slot& slot) {
  std::string text;
  const std::size_t limit = ChecksumByte(layout);
  for (std::size_t j = 0; j < slot.Characters(); ++j) {
    const std::size_t k = slot.offset + 2 + 2 * j;
    if (k + 1 >= limit) break;
    const std::uint8_t c = ByteAt(image, k);
    if (c == 0) break;
    text.push_back(static_cast<char>(c));
  }
  return text;
}

std::uint8_t ChannelMode(UCHAR isFifo, UCHAR isFifoTar, UCHAR isFastSer) {
  if (isFifo) return kChannelModeFifo245;
  if (isFifoTar) return kChannelModeCpuFifo;
  if (isFastSer) return kChannelModeFastSerial;
  return kChannelModeUart232;
}

void ChannelFlags(std::uint8_t mode, UCHAR& isFifo, UCHAR& isFifoTar, UCHAR& isFastSer) {
  isFifo = Flag(mode == kChannelModeFifo245);
  isFifoTar = Flag(mode == kChannelModeCpuFifo);
  isFastSer = Flag(mode == kChannelModeFastSerial);
}

std::uint8_t ChannelByte(std::uint8_t mode, UCHAR isVcp, UCHAR isHighCurrent) {
  return static_cast<std::uint8_t>(mode | (isVcp ? kChannelVcp : 0) |
                                   (isHighCurrent ? kChannelHighCurrent : 0));
}

bool HasFt2232cFields(const FT_PROGRAM_DATA& record) { return record.Version >= 1; }

// The newer chips' own fields are written only from a record as new as the chip's block.
bool HasChipFields(const FT_PROGRAM_DATA& record, const EepromRules& rules) {
  return record.Version >= rules.recordVersion;
}

bool IsNewerMap(FieldMap map) {
  return map == FieldMap::FT232R || map == FieldMap::FT2232H || map == FieldMap::FT4232H ||
         map == FieldMap::FT232H;
}

std::uint8_t DriveNibble(UCHAR milliamps, UCHAR slowSlew, UCHAR schmitt) {
  const int code = std::clamp((milliamps + 2) / 4 - 1, 0, 3);
  return static_cast<std::uint8_t>(code | (slowSlew ? kDriveSlowSlew : 0) | (schmitt ? kDriveSchmitt : 0));
}

void DecodeDrive(std::uint8_t nibble, UCHAR& milliamps, UCHAR& slowSlew, UCHAR& schmitt) {
  milliamps = static_cast<UCHAR>(4 * ((nibble & kDriveCurrentMask) + 1));
  slowSlew = Flag(nibble & kDriveSlowSlew);
  schmitt = Flag(nibble & kDriveSchmitt);
}

void SetNibble(Image& image, std::size_t k, bool high, std::uint8_t value) {
  const std::uint8_t old = ByteAt(image, k);
  SetByte(image, k,
          high ? static_cast<std::uint8_t>((old & 0x0F) | ((value & 0x0F) << 4))
               : static_cast<std::uint8_t>((old & 0xF0) | (value & 0x0F)));
}

std::uint8_t NibbleAt(std::span<const std::uint16_t> image, std::size_t k, bool high) {
  const std::uint8_t b = ByteAt(image, k);
  return high ? static_cast<std::uint8_t>(b >> 4) : static_cast<std::uint8_t>(b & 0x0F);
}

// Sets the bits of `mask` in byte k to `bits`, keeping the others.
void SetBits(Image& image, std::size_t k, std::uint8_t mask, std::uint8_t bits) {
  SetByte(image, k, static_cast<std::uint8_t>((ByteAt(image, k) & ~mask) | (bits & mask)));
}

// The FT232H's mode codes: the FT2232C's, and FT1248.
std::uint8_t Ft232hMode(const FT_PROGRAM_DATA& r) {
  if (r.IsFT1248H) return kChannelModeFt1248;
  return ChannelMode(r.IsFifoH, r.IsFifoTarH, r.IsFastSerH);
}

// What a newer chip's header holds before anything is written to a blank part: its documented factory
// settings (FT232R: endpoint size 0x40, bcdUSB 0x0200, CBUS0-4 TXLED#, RXLED#, TXDEN, PWREN#, SLEEP#);
// zero elsewhere (4 mA drive, UART mode, D2XX driver).
void ChipDefaults(FieldMap map, Image& out) {
  if (map != FieldMap::FT232R) return;
  SetByte(out, kChannelBByte, kFt232rEndpointSize);
  SetWordAt(out, kBcdUsbByte, 0x0200);
  SetByte(out, kFt232rCbusByte, 0x23);
  SetByte(out, kFt232rCbusByte + 1, 0x10);
  SetByte(out, kFt232rCbusByte + 2, 0x05);
}

// --- the field maps (EepromRules::fieldMap) ----------------------------------------------------------------
// What each chip keeps of the record beyond the IDs, the power flags, the max power, the strings and the
// checksum, which every chip keeps alike. `trailer` is the byte offset of the trailer after the serial
// descriptor (EepromRules::trailerBytes), where a chip that has one keeps its not-plug-and-play byte.

std::uint8_t OptionBits(UCHAR pullDown, UCHAR serialEnable, UCHAR usbVersionEnable) {
  return static_cast<std::uint8_t>((pullDown ? kOptionPullDown : 0) |
                                   (serialEnable ? kOptionSerialNumber : 0) |
                                   (usbVersionEnable ? kOptionUsbVersion : 0));
}

// The newer chips: `out` holds the header as it was read (or the chip's defaults); the pull-down and
// serial-number bits come from the chip's copies of a record as new as its block, else from the BM copies,
// and the chip's own fields are written only from such a record.
void EncodeNewerFields(FieldMap map, const FT_PROGRAM_DATA& r, Image& out) {
  const EepromRules& rules = *adapter::FindEepromRules(map == FieldMap::FT232R    ? Chip::FT232R
                                                       : map == FieldMap::FT2232H ? Chip::FT2232H
                                                       : map == FieldMap::FT4232H ? Chip::FT4232H
                                                                                  : Chip::FT232H);
  const bool full = HasChipFields(r, rules);
  UCHAR pullDown = r.PullDownEnable;
  UCHAR serial = r.SerNumEnable;
  if (full) {
    pullDown = map == FieldMap::FT232R    ? r.PullDownEnableR
               : map == FieldMap::FT2232H ? r.PullDownEnable7
               : map == FieldMap::FT4232H ? r.PullDownEnable8
                                          : r.PullDownEnableH;
    serial = r.*rules.writes.serialNumberEnable;
  }
  SetBits(out, kOptionsByte, kOptionPullDown | kOptionSerialNumber, OptionBits(pullDown, serial, 0));
  if (!full) return;
  switch (map) {
    case FieldMap::FT232R:
      SetBits(out, kChannelAByte, kFt232rExternalOscillator | kFt232rHighDrive | kFt232rD2xx,
              (r.UseExtOsc ? kFt232rExternalOscillator : 0) | (r.HighDriveIOs ? kFt232rHighDrive : 0) |
                  (r.RIsD2XX ? kFt232rD2xx : 0));
      SetByte(out, kChannelBByte, r.EndpointSize != 0 ? r.EndpointSize : kFt232rEndpointSize);
      SetByte(out, kInvertByte,
              static_cast<std::uint8_t>((r.InvertTXD ? 0x01 : 0) | (r.InvertRXD ? 0x02 : 0) |
                                        (r.InvertRTS ? 0x04 : 0) | (r.InvertCTS ? 0x08 : 0) |
                                        (r.InvertDTR ? 0x10 : 0) | (r.InvertDSR ? 0x20 : 0) |
                                        (r.InvertDCD ? 0x40 : 0) | (r.InvertRI ? 0x80 : 0)));
      SetNibble(out, kFt232rCbusByte, false, r.Cbus0);
      SetNibble(out, kFt232rCbusByte, true, r.Cbus1);
      SetNibble(out, kFt232rCbusByte + 1, false, r.Cbus2);
      SetNibble(out, kFt232rCbusByte + 1, true, r.Cbus3);
      SetNibble(out, kFt232rCbusByte + 2, false, r.Cbus4);
      return;
    case FieldMap::FT2232H:
      SetBits(out, kChannelAByte, kChannelModeMask | kChannelVcp,
              ChannelByte(ChannelMode(r.IFAIsFifo7, r.IFAIsFifoTar7, r.IFAIsFastSer7), r.AIsVCP7, 0));
      SetBits(out, kChannelBByte, kChannelModeMask | kChannelVcp | kFt2232hPowerSave,
              ChannelByte(ChannelMode(r.IFBIsFifo7, r.IFBIsFifoTar7, r.IFBIsFastSer7), r.BIsVCP7, 0) |
                  (r.PowerSaveEnable ? kFt2232hPowerSave : 0));
      SetNibble(out, kDriveLowByte, false, DriveNibble(r.ALDriveCurrent, r.ALSlowSlew, r.ALSchmittInput));
      SetNibble(out, kDriveLowByte, true, DriveNibble(r.AHDriveCurrent, r.AHSlowSlew, r.AHSchmittInput));
      SetNibble(out, kDriveHighByte, false, DriveNibble(r.BLDriveCurrent, r.BLSlowSlew, r.BLSchmittInput));
      SetNibble(out, kDriveHighByte, true, DriveNibble(r.BHDriveCurrent, r.BHSlowSlew, r.BHSchmittInput));
      return;
    case FieldMap::FT4232H:
      SetBits(out, kChannelAByte, kChannelVcp | kFt4232hVcpHigh,
              (r.AIsVCP8 ? kChannelVcp : 0) | (r.CIsVCP8 ? kFt4232hVcpHigh : 0));
      SetBits(out, kChannelBByte, kChannelVcp | kFt4232hVcpHigh,
              (r.BIsVCP8 ? kChannelVcp : 0) | (r.DIsVCP8 ? kFt4232hVcpHigh : 0));
      SetBits(out, kInvertByte, 0xF0,
              (r.ARIIsTXDEN ? 0x10 : 0) | (r.BRIIsTXDEN ? 0x20 : 0) | (r.CRIIsTXDEN ? 0x40 : 0) |
                  (r.DRIIsTXDEN ? 0x80 : 0));
      SetNibble(out, kDriveLowByte, false, DriveNibble(r.ADriveCurrent, r.ASlowSlew, r.ASchmittInput));
      SetNibble(out, kDriveLowByte, true, DriveNibble(r.BDriveCurrent, r.BSlowSlew, r.BSchmittInput));
      SetNibble(out, kDriveHighByte, false, DriveNibble(r.CDriveCurrent, r.CSlowSlew, r.CSchmittInput));
      SetNibble(out, kDriveHighByte, true, DriveNibble(r.DDriveCurrent, r.DSlowSlew, r.DSchmittInput));
      return;
    case FieldMap::FT232H: {
      SetBits(out, kChannelAByte, kFt232hModeMask | kFt232hVcp, Ft232hMode(r) | (r.IsVCPH ? kFt232hVcp : 0));
      SetBits(
          out, kChannelBByte, kFt1248ClockIdleHigh | kFt1248LsbFirst | kFt1248FlowControl | kFt232hPowerSave,
          (r.FT1248CpolH ? kFt1248ClockIdleHigh : 0) | (r.FT1248LsbH ? kFt1248LsbFirst : 0) |
              (r.FT1248FlowControlH ? kFt1248FlowControl : 0) | (r.PowerSaveEnableH ? kFt232hPowerSave : 0));
      // The two drive groups: ADBUS in the low and ACBUS in the high nibble of byte 0x0C, as the FT2232H
      // keeps its channel A groups. The open library places them at the low nibbles of 0x0C and 0x0D
      // instead (its own FT232H support is marked unfinished); this is the only place that decides it.
      SetNibble(out, kDriveLowByte, false, DriveNibble(r.ADDriveCurrentH, r.ADSlowSlewH, r.ADSchmittInputH));
      SetNibble(out, kDriveLowByte, true, DriveNibble(r.ACDriveCurrentH, r.ACSlowSlewH, r.ACSchmittInputH));
      const UCHAR cbus[10] = {r.Cbus0H, r.Cbus1H, r.Cbus2H, r.Cbus3H, r.Cbus4H,
                              r.Cbus5H, r.Cbus6H, r.Cbus7H, r.Cbus8H, r.Cbus9H};
      for (int i = 0; i < 10; ++i) SetNibble(out, kFt232hCbusByte + i / 2, i % 2 != 0, cbus[i]);
      return;
    }
    default:
      return;
  }
}

void EncodeFields(FieldMap map, const FT_PROGRAM_DATA& r, std::size_t trailer, Image& out) {
  switch (map) {
    case FieldMap::AM:
      return;
    case FieldMap::BM:
      SetByte(out, kOptionsByte,
              OptionBits(r.PullDownEnable, r.SerNumEnable, r.USBVersionEnable) |
                  (r.IsoIn ? kOptionIsoIn : 0) | (r.IsoOut ? kOptionIsoOut : 0));
      SetWordAt(out, kBcdUsbByte, r.USBVersion);
      return;
    case FieldMap::FT2232C: {
      // The shared options come from the *5 copies, or from the BM copies of a version 0 record, which has
      // no channel fields: its channels stay 232 UART with the D2XX driver at normal current.
      const bool full = HasFt2232cFields(r);
      std::uint8_t options = full ? OptionBits(r.PullDownEnable5, r.SerNumEnable5, r.USBVersionEnable5)
                                  : OptionBits(r.PullDownEnable, r.SerNumEnable, r.USBVersionEnable);
      if (full) {
        SetByte(out, kChannelAByte,
                ChannelByte(ChannelMode(r.IFAIsFifo, r.IFAIsFifoTar, r.IFAIsFastSer), r.AIsVCP,
                            r.AIsHighCurrent));
        SetByte(out, kChannelBByte,
                ChannelByte(ChannelMode(r.IFBIsFifo, r.IFBIsFifoTar, r.IFBIsFastSer), r.BIsVCP,
                            r.BIsHighCurrent));
        options |= (r.IsoInA ? kOptionIsoIn : 0) | (r.IsoOutA ? kOptionIsoOut : 0) |
                   (r.IsoInB ? kOptionIsoInB : 0) | (r.IsoOutB ? kOptionIsoOutB : 0);
      }
      SetByte(out, kOptionsByte, options);
      SetWordAt(out, kBcdUsbByte, full ? r.USBVersion5 : r.USBVersion);
      SetByte(out, trailer + kTrailerNotPnpByte, Flag(full && r.PnP == 0));
      return;
    }
    case FieldMap::FT232R:
    case FieldMap::FT2232H:
    case FieldMap::FT4232H:
    case FieldMap::FT232H:
      EncodeNewerFields(map, r, out);
      return;
  }
}

// The BM's byte 0x0A and bcdUSB into the BM copies of the record.
void DecodeBmOptions(std::span<const std::uint16_t> image, FT_PROGRAM_DATA& r) {
  const std::uint8_t options = ByteAt(image, kOptionsByte);
  r.PullDownEnable = Flag(options & kOptionPullDown);
  r.SerNumEnable = Flag(options & kOptionSerialNumber);
  r.USBVersionEnable = Flag(options & kOptionUsbVersion);
  r.USBVersion = WordAt(image, kBcdUsbByte);
  r.IsoIn = Flag(options & kOptionIsoIn);
  r.IsoOut = Flag(options & kOptionIsoOut);
}

// The newer chips' block, and the BM copies of the pull-down and serial-number bits mirroring the chip's.
void DecodeNewerFields(FieldMap map, std::span<const std::uint16_t> image, FT_PROGRAM_DATA& r) {
  const std::uint8_t options = ByteAt(image, kOptionsByte);
  const UCHAR pullDown = Flag(options & kOptionPullDown);
  const UCHAR serial = Flag(options & kOptionSerialNumber);
  r.PullDownEnable = pullDown;
  r.SerNumEnable = serial;
  const std::uint8_t a = ByteAt(image, kChannelAByte);
  const std::uint8_t b = ByteAt(image, kChannelBByte);
  switch (map) {
    case FieldMap::FT232R: {
      r.PullDownEnableR = pullDown;
      r.SerNumEnableR = serial;
      r.UseExtOsc = Flag(a & kFt232rExternalOscillator);
      r.HighDriveIOs = Flag(a & kFt232rHighDrive);
      r.RIsD2XX = Flag(a & kFt232rD2xx);
      r.EndpointSize = b;
      const std::uint8_t inv = ByteAt(image, kInvertByte);
      r.InvertTXD = Flag(inv & 0x01);
      r.InvertRXD = Flag(inv & 0x02);
      r.InvertRTS = Flag(inv & 0x04);
      r.InvertCTS = Flag(inv & 0x08);
      r.InvertDTR = Flag(inv & 0x10);
      r.InvertDSR = Flag(inv & 0x20);
      r.InvertDCD = Flag(inv & 0x40);
      r.InvertRI = Flag(inv & 0x80);
      r.Cbus0 = NibbleAt(image, kFt232rCbusByte, false);
      r.Cbus1 = NibbleAt(image, kFt232rCbusByte, true);
      r.Cbus2 = NibbleAt(image, kFt232rCbusByte + 1, false);
      r.Cbus3 = NibbleAt(image, kFt232rCbusByte + 1, true);
      r.Cbus4 = NibbleAt(image, kFt232rCbusByte + 2, false);
      return;
    }
    case FieldMap::FT2232H:
      r.PullDownEnable7 = pullDown;
      r.SerNumEnable7 = serial;
      ChannelFlags(a & kChannelModeMask, r.IFAIsFifo7, r.IFAIsFifoTar7, r.IFAIsFastSer7);
      ChannelFlags(b & kChannelModeMask, r.IFBIsFifo7, r.IFBIsFifoTar7, r.IFBIsFastSer7);
      r.AIsVCP7 = Flag(a & kChannelVcp);
      r.BIsVCP7 = Flag(b & kChannelVcp);
      r.PowerSaveEnable = Flag(b & kFt2232hPowerSave);
      DecodeDrive(NibbleAt(image, kDriveLowByte, false), r.ALDriveCurrent, r.ALSlowSlew, r.ALSchmittInput);
      DecodeDrive(NibbleAt(image, kDriveLowByte, true), r.AHDriveCurrent, r.AHSlowSlew, r.AHSchmittInput);
      DecodeDrive(NibbleAt(image, kDriveHighByte, false), r.BLDriveCurrent, r.BLSlowSlew, r.BLSchmittInput);
      DecodeDrive(NibbleAt(image, kDriveHighByte, true), r.BHDriveCurrent, r.BHSlowSlew, r.BHSchmittInput);
      return;
    case FieldMap::FT4232H: {
      r.PullDownEnable8 = pullDown;
      r.SerNumEnable8 = serial;
      r.AIsVCP8 = Flag(a & kChannelVcp);
      r.BIsVCP8 = Flag(b & kChannelVcp);
      r.CIsVCP8 = Flag(a & kFt4232hVcpHigh);
      r.DIsVCP8 = Flag(b & kFt4232hVcpHigh);
      const std::uint8_t rs485 = ByteAt(image, kInvertByte);
      r.ARIIsTXDEN = Flag(rs485 & 0x10);
      r.BRIIsTXDEN = Flag(rs485 & 0x20);
      r.CRIIsTXDEN = Flag(rs485 & 0x40);
      r.DRIIsTXDEN = Flag(rs485 & 0x80);
      DecodeDrive(NibbleAt(image, kDriveLowByte, false), r.ADriveCurrent, r.ASlowSlew, r.ASchmittInput);
      DecodeDrive(NibbleAt(image, kDriveLowByte, true), r.BDriveCurrent, r.BSlowSlew, r.BSchmittInput);
      DecodeDrive(NibbleAt(image, kDriveHighByte, false), r.CDriveCurrent, r.CSlowSlew, r.CSchmittInput);
      DecodeDrive(NibbleAt(image, kDriveHighByte, true), r.DDriveCurrent, r.DSlowSlew, r.DSchmittInput);
      return;
    }
    case FieldMap::FT232H: {
      r.PullDownEnableH = pullDown;
      r.SerNumEnableH = serial;
      const std::uint8_t mode = a & kFt232hModeMask;
      r.IsFT1248H = Flag(mode == kChannelModeFt1248);
      ChannelFlags(mode, r.IsFifoH, r.IsFifoTarH, r.IsFastSerH);
      r.IsVCPH = Flag(a & kFt232hVcp);
      r.FT1248CpolH = Flag(b & kFt1248ClockIdleHigh);
      r.FT1248LsbH = Flag(b & kFt1248LsbFirst);
      r.FT1248FlowControlH = Flag(b & kFt1248FlowControl);
      r.PowerSaveEnableH = Flag(b & kFt232hPowerSave);
      DecodeDrive(NibbleAt(image, kDriveLowByte, false), r.ADDriveCurrentH, r.ADSlowSlewH, r.ADSchmittInputH);
      DecodeDrive(NibbleAt(image, kDriveLowByte, true), r.ACDriveCurrentH, r.ACSlowSlewH, r.ACSchmittInputH);
      UCHAR* cbus[10] = {&r.Cbus0H, &r.Cbus1H, &r.Cbus2H, &r.Cbus3H, &r.Cbus4H,
                         &r.Cbus5H, &r.Cbus6H, &r.Cbus7H, &r.Cbus8H, &r.Cbus9H};
      for (int i = 0; i < 10; ++i) *cbus[i] = NibbleAt(image, kFt232hCbusByte + i / 2, i % 2 != 0);
      return;
    }
    default:
      return;
  }
}

void DecodeFields(FieldMap map, const Layout& layout, std::span<const std::uint16_t> image,
                  std::size_t trailer, FT_PROGRAM_DATA& r) {
  switch (map) {
    case FieldMap::AM:
      return;
    case FieldMap::BM:
      r.Rev4 = 1;
      DecodeBmOptions(image, r);
      return;
    case FieldMap::FT2232C: {
      r.Rev5 = 1;
      DecodeBmOptions(image, r);
      const std::uint8_t options = ByteAt(image, kOptionsByte);
      r.PullDownEnable5 = r.PullDownEnable;
      r.SerNumEnable5 = r.SerNumEnable;
      r.USBVersionEnable5 = r.USBVersionEnable;
      r.USBVersion5 = r.USBVersion;
      r.IsoInA = r.IsoIn;
      r.IsoOutA = r.IsoOut;
      r.IsoInB = Flag(options & kOptionIsoInB);
      r.IsoOutB = Flag(options & kOptionIsoOutB);
      const std::uint8_t a = ByteAt(image, kChannelAByte);
      const std::uint8_t b = ByteAt(image, kChannelBByte);
      ChannelFlags(a & kChannelModeMask, r.IFAIsFifo, r.IFAIsFifoTar, r.IFAIsFastSer);
      ChannelFlags(b & kChannelModeMask, r.IFBIsFifo, r.IFBIsFifoTar, r.IFBIsFastSer);
      r.AIsVCP = Flag(a & kChannelVcp);
      r.BIsVCP = Flag(b & kChannelVcp);
      r.AIsHighCurrent = Flag(a & kChannelHighCurrent);
      r.BIsHighCurrent = Flag(b & kChannelHighCurrent);
      const std::size_t notPnp = trailer + kTrailerNotPnpByte;
      if (notPnp < ChecksumByte(layout)) r.PnP = Flag(ByteAt(image, notPnp) == 0);
      return;
    }
    case FieldMap::FT232R:
    case FieldMap::FT2232H:
    case FieldMap::FT4232H:
    case FieldMap::FT232H:
      DecodeNewerFields(map, image, r);
      return;
  }
}

// What Decode gives back of `in` after Encode: `r` holds the fields every chip keeps, and PnP 1.
void StoreFields(FieldMap map, const FT_PROGRAM_DATA& in, FT_PROGRAM_DATA& r) {
  switch (map) {
    case FieldMap::AM:
      return;
    case FieldMap::BM:
      r.Rev4 = 1;
      r.PullDownEnable = Flag(in.PullDownEnable);
      r.SerNumEnable = Flag(in.SerNumEnable);
      r.USBVersionEnable = Flag(in.USBVersionEnable);
      r.USBVersion = in.USBVersion;
      r.IsoIn = Flag(in.IsoIn);
      r.IsoOut = Flag(in.IsoOut);
      return;
    case FieldMap::FT2232C: {
      const bool full = HasFt2232cFields(in);
      r.Rev5 = 1;
      r.PnP = full ? Flag(in.PnP) : 1;
      r.PullDownEnable5 = r.PullDownEnable = Flag(full ? in.PullDownEnable5 : in.PullDownEnable);
      r.SerNumEnable5 = r.SerNumEnable = Flag(full ? in.SerNumEnable5 : in.SerNumEnable);
      r.USBVersionEnable5 = r.USBVersionEnable = Flag(full ? in.USBVersionEnable5 : in.USBVersionEnable);
      r.USBVersion5 = r.USBVersion = full ? in.USBVersion5 : in.USBVersion;
      if (full) {
        r.IsoInA = r.IsoIn = Flag(in.IsoInA);
        r.IsoOutA = r.IsoOut = Flag(in.IsoOutA);
        r.IsoInB = Flag(in.IsoInB);
        r.IsoOutB = Flag(in.IsoOutB);
        ChannelFlags(ChannelMode(in.IFAIsFifo, in.IFAIsFifoTar, in.IFAIsFastSer), r.IFAIsFifo, r.IFAIsFifoTar,
                     r.IFAIsFastSer);
        ChannelFlags(ChannelMode(in.IFBIsFifo, in.IFBIsFifoTar, in.IFBIsFastSer), r.IFBIsFifo, r.IFBIsFifoTar,
                     r.IFBIsFastSer);
        r.AIsVCP = Flag(in.AIsVCP);
        r.BIsVCP = Flag(in.BIsVCP);
        r.AIsHighCurrent = Flag(in.AIsHighCurrent);
        r.BIsHighCurrent = Flag(in.BIsHighCurrent);
      }
      return;
    }
    case FieldMap::FT232R:
    case FieldMap::FT2232H:
    case FieldMap::FT4232H:
    case FieldMap::FT232H:
      return;  // AsStored encodes and decodes these
  }
}

// Up to `capacity` characters and the terminating zero: the caller's buffer holds capacity + 1 bytes, so a
// string as long as the write admits comes back whole.
void CopyOut(const std::string& text, char* buffer, std::size_t capacity) {
  if (buffer == nullptr) return;
  const std::size_t n = std::min(text.size(), capacity);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

std::string CopyIn(const char* text) {
  if (text == nullptr) return {};
  const void* end = std::memchr(text, 0, kRecordStringLookLimit + 1);
  return std::string(text, end ? static_cast<const char*>(end) - text : kRecordStringLookLimit + 1);
}

// UserAreaRule::AfterStrings on a valid, programmed image.
UserAreaPlace UserAreaAfterStrings(const Layout& layout, const EepromRules& rules,
                                   std::span<const std::uint16_t> image) {
  const Slot slots[3] = {ReadSlot(layout, image, 0), ReadSlot(layout, image, 1), ReadSlot(layout, image, 2)};
  const std::size_t manufacturerId = ManufacturerIdFromSerial(ReadString(layout, image, slots[2])).size();
  const std::size_t limit = ChecksumByte(layout);

  const std::size_t start = slots[2].End() + rules.trailerBytes;
  const long budget = rules.userAreaCharacters;
  const long characters = static_cast<long>(slots[0].Characters() + manufacturerId + slots[1].Characters() +
                                            slots[2].Characters());
  std::size_t size = characters < budget ? 2 * static_cast<std::size_t>(budget - characters) : 0;

  if (start < rules.headerEnd || start >= limit) {
    size = 0;
  } else {
    size = std::min(size, limit - start);
  }
  // A corrupt image may point a string descriptor into the area; writing the area would then overwrite
  // the descriptor, so such an image has none.
  for (const Slot& slot : slots) {
    if (size != 0 && slot.length != 0 && slot.offset < start + size && start < slot.End()) size = 0;
  }
  return {std::min(start, limit), size};
}

}  // namespace

std::size_t WordCount(Chip chip) { return Layout(chip).words; }

bool Layout::Valid() const {
  const EepromRules* rules = adapter::FindEepromRules(chip);
  return rules != nullptr && rules->LayoutFor(words) != nullptr;
}

std::size_t Layout::ChecksummedWords() const {
  // An invalid layout is refused by every reader and writer; its checksum covers what a part can have.
  return Valid() ? PartLayoutOf(*this).checksummedWords : std::min(words, kMaxChecksummedWords);
}

Layout LayoutForPart(Chip chip, std::size_t partWords) {
  const EepromRules* rules = adapter::FindEepromRules(chip);
  if (rules != nullptr && rules->layouts.size() == 1) return Layout(chip, rules->layouts.front().words);
  return Layout(chip, partWords);
}

const char* PartName(std::size_t words) {
  const adapter::EepromPart* part = adapter::FindEepromPart(words);
  return part != nullptr ? part->name.data() : "?";
}

std::uint8_t EepromTypeByte(std::size_t words) {
  const adapter::EepromPart* part = adapter::FindEepromPart(words);
  return part != nullptr ? part->typeByte : 0;
}

bool NamesItsPart(const Layout& layout, std::span<const std::uint16_t> image) {
  if (!layout.Valid()) return false;
  const std::size_t typeByte = RulesOf(layout).typeByte;
  return typeByte != 0 && typeByte / 2 < image.size() &&
         ByteAt(image, typeByte) == EepromTypeByte(layout.words);
}

bool ChipForDeviceType(FT_DEVICE type, Chip& chip) {
  const adapter::ChipInfo* row = adapter::FindChip(type);
  if (row == nullptr || row->eeprom == nullptr) return false;
  chip = row->chip;
  return true;
}

std::uint16_t Checksum(std::span<const std::uint16_t> words) {
  std::uint16_t c = 0xAAAA;
  for (std::size_t k = 0; k + 1 < words.size(); ++k) {
    c ^= words[k];
    c = static_cast<std::uint16_t>((c << 1) | (c >> 15));
  }
  return c;
}

bool ChecksumValid(std::span<const std::uint16_t> image) {
  return image.size() >= 2 && Checksum(image) == image.back();
}

void StoreChecksum(Image& image) {
  if (image.size() >= 2) image.back() = Checksum(image);
}

bool ChecksumValid(const Layout& layout, std::span<const std::uint16_t> image) {
  const std::size_t n = layout.ChecksummedWords();
  return image.size() >= n && ChecksumValid(image.first(n));
}

void StoreChecksum(const Layout& layout, Image& image) {
  const std::size_t n = layout.ChecksummedWords();
  if (n >= 2 && image.size() >= n) image[n - 1] = Checksum(std::span<const std::uint16_t>(image).first(n));
}

std::string ManufacturerIdFromSerial(std::string_view serialNumber) {
  std::string id;
  for (char c : serialNumber) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) break;
    id.push_back(c);
  }
  return id;
}

namespace {

// Encode, for a newer chip onto `base` (the part's words as read): the header bytes in front of the
// strings that the record does not set keep what `base` holds when it is a programmed image of the layout,
// else the chip's defaults.
FT_STATUS EncodeWith(const Layout& layout, const Descriptor& descriptor, std::span<const std::uint16_t> base,
                     Image& image) {
  if (!layout.Valid()) return FT_INVALID_PARAMETER;
  const EepromRules& rules = RulesOf(layout);
  const FT_PROGRAM_DATA& r = descriptor.record;
  const std::array<const std::string*, 3> strings = {&descriptor.manufacturer, &descriptor.description,
                                                     &descriptor.serialNumber};
  if (r.MaxPower > kMaxPowerLimit) return FT_INVALID_PARAMETER;
  Image out(layout.words, 0);
  const std::size_t limit = ChecksumByte(layout);
  std::size_t end = StringStart(layout);
  for (const std::string* s : strings) {
    if (s->find('\0') != std::string::npos) return FT_INVALID_PARAMETER;
    end += 2 + 2 * s->size();
  }
  end += rules.trailerBytes;
  if (end > limit) return FT_INVALID_PARAMETER;

  if (IsNewerMap(rules.fieldMap)) {
    if (base.size() == layout.words && CheckImage(layout, base) == FT_OK) {
      for (std::size_t b = 0; b < StringStart(layout); ++b) SetByte(out, b, ByteAt(base, b));
    } else {
      ChipDefaults(rules.fieldMap, out);
    }
  }
  SetWordAt(out, kVendorIdByte, r.VendorId);
  SetWordAt(out, kProductIdByte, r.ProductId);
  SetWordAt(out, kBcdDeviceByte, adapter::FindChip(layout.chip)->bcdDevice);
  SetByte(
      out, kPowerFlagsByte,
      kPowerAlwaysSet | (r.SelfPowered ? kPowerSelfPowered : 0) | (r.RemoteWakeup ? kPowerRemoteWakeup : 0));
  SetByte(out, kMaxPowerByte, static_cast<std::uint8_t>(r.MaxPower / 2));
  if (rules.typeByte != 0) SetByte(out, rules.typeByte, EepromTypeByte(layout.words));

  std::size_t k = StringStart(layout);
  for (int i = 0; i < 3; ++i) {
    const std::string& s = *strings[i];
    const std::size_t length = 2 + 2 * s.size();
    SetByte(out, kStringSlotsByte + 2 * i, static_cast<std::uint8_t>(k | kPointerFlag));
    SetByte(out, kStringSlotsByte + 2 * i + 1, static_cast<std::uint8_t>(length));
    SetByte(out, k, static_cast<std::uint8_t>(length));
    SetByte(out, k + 1, kStringDescriptorType);
    for (std::size_t j = 0; j < s.size(); ++j) SetByte(out, k + 2 + 2 * j, static_cast<std::uint8_t>(s[j]));
    k += length;
  }
  if (rules.trailerBytes != 0) {
    SetByte(out, k, kEmptyDescriptorLength);
    SetByte(out, k + 1, kStringDescriptorType);
  }
  EncodeFields(rules.fieldMap, r, k, out);
  StoreChecksum(layout, out);
  image = std::move(out);
  return FT_OK;
}

}  // namespace

FT_STATUS Encode(const Layout& layout, const Descriptor& descriptor, Image& image) {
  return EncodeWith(layout, descriptor, {}, image);
}

FT_STATUS EncodeOnto(const Layout& layout, const Descriptor& descriptor, Image& part) {
  if (part.size() < layout.words) return FT_INVALID_PARAMETER;
  Image fresh;
  const auto base = std::span<const std::uint16_t>(part).first(layout.words);
  if (const FT_STATUS status = EncodeWith(layout, descriptor, base, fresh); status != FT_OK) return status;
  std::copy_n(fresh.begin(), layout.ChecksummedWords(), part.begin());
  return FT_OK;
}

FT_STATUS Decode(const Layout& layout, std::span<const std::uint16_t> image, Descriptor& descriptor) {
  if (const FT_STATUS status = CheckImage(layout, image); status != FT_OK) return status;
  const EepromRules& rules = RulesOf(layout);
  Descriptor d;
  FT_PROGRAM_DATA& r = d.record;
  r.Signature1 = 0x00000000;
  r.Signature2 = 0xFFFFFFFF;
  r.Version = rules.recordVersion;
  r.VendorId = WordAt(image, kVendorIdByte);
  r.ProductId = WordAt(image, kProductIdByte);
  const std::uint8_t power = ByteAt(image, kPowerFlagsByte);
  r.SelfPowered = Flag(power & kPowerSelfPowered);
  r.RemoteWakeup = Flag(power & kPowerRemoteWakeup);
  r.MaxPower = static_cast<WORD>(ByteAt(image, kMaxPowerByte) * 2);
  r.PnP = 1;

  const Slot slots[3] = {ReadSlot(layout, image, 0), ReadSlot(layout, image, 1), ReadSlot(layout, image, 2)};
  d.manufacturer = ReadString(layout, image, slots[0]);
  d.description = ReadString(layout, image, slots[1]);
  d.serialNumber = ReadString(layout, image, slots[2]);
  d.manufacturerId = ManufacturerIdFromSerial(d.serialNumber);

  DecodeFields(rules.fieldMap, layout, image, slots[2].End(), r);
  descriptor = std::move(d);
  return FT_OK;
}

Descriptor AsStored(Chip chip, const Descriptor& descriptor) {
  const EepromRules* rules = adapter::FindEepromRules(chip);
  if (rules == nullptr) return {};
  if (IsNewerMap(rules->fieldMap)) {
    // Everything the chip keeps is in its header: what a fresh image gives back is what is stored.
    Image image;
    Descriptor back;
    if (Encode(Layout(chip), descriptor, image) == FT_OK && Decode(Layout(chip), image, back) == FT_OK)
      return back;
  }
  const FT_PROGRAM_DATA& in = descriptor.record;
  Descriptor d;
  FT_PROGRAM_DATA& r = d.record;
  r.Signature1 = 0x00000000;
  r.Signature2 = 0xFFFFFFFF;
  r.Version = rules->recordVersion;
  r.VendorId = in.VendorId;
  r.ProductId = in.ProductId;
  r.MaxPower = static_cast<WORD>(in.MaxPower / 2 * 2);
  r.SelfPowered = Flag(in.SelfPowered);
  r.RemoteWakeup = Flag(in.RemoteWakeup);
  r.PnP = 1;
  StoreFields(rules->fieldMap, in, r);
  d.manufacturer = descriptor.manufacturer;
  d.description = descriptor.description;
  d.serialNumber = descriptor.serialNumber;
  d.manufacturerId = ManufacturerIdFromSerial(d.serialNumber);
  return d;
}

FT_STATUS FindUserArea(const Layout& layout, std::span<const std::uint16_t> image, UserAreaPlace& place) {
  place = {};
  if (const FT_STATUS status = CheckImage(layout, image); status != FT_OK) return status;
  const EepromRules& rules = RulesOf(layout);
  switch (rules.userArea) {
    case UserAreaRule::AfterStrings:
      place = UserAreaAfterStrings(layout, rules, image);
      break;
  }
  return FT_OK;
}

FT_STATUS ReadUserArea(const Layout& layout, std::span<const std::uint16_t> image, std::uint8_t* data,
                       DWORD dataLen, DWORD* bytesRead) {
  if (bytesRead) *bytesRead = 0;
  if (data == nullptr && dataLen != 0) return FT_INVALID_PARAMETER;
  UserAreaPlace place;
  if (const FT_STATUS status = FindUserArea(layout, image, place); status != FT_OK) return status;
  const std::size_t n = std::min<std::size_t>(dataLen, place.size);
  for (std::size_t i = 0; i < n; ++i) data[i] = ByteAt(image, place.offset + i);
  if (bytesRead) *bytesRead = static_cast<DWORD>(n);
  return FT_OK;
}

FT_STATUS WriteUserArea(const Layout& layout, Image& image, const std::uint8_t* data, DWORD dataLen) {
  if (data == nullptr && dataLen != 0) return FT_INVALID_PARAMETER;
  UserAreaPlace place;
  if (const FT_STATUS status = FindUserArea(layout, image, place); status != FT_OK) return status;
  if (dataLen > place.size) return FT_INVALID_PARAMETER;
  for (std::size_t i = 0; i < dataLen; ++i) SetByte(image, place.offset + i, data[i]);
  StoreChecksum(layout, image);
  return FT_OK;
}

bool SameDescriptor(const Descriptor& a, const Descriptor& b) {
#define Q7_SAME_FIELD(name) \
  if (a.record.name != b.record.name) return false;
  Q7_RECORD_NUMERIC_FIELDS(Q7_SAME_FIELD)
#undef Q7_SAME_FIELD
  return a.manufacturer == b.manufacturer && a.manufacturerId == b.manufacturerId &&
         a.description == b.description && a.serialNumber == b.serialNumber;
}

Descriptor FromRecord(const FT_PROGRAM_DATA& record) {
  Descriptor d;
  d.record = record;
  d.record.Manufacturer = nullptr;
  d.record.ManufacturerId = nullptr;
  d.record.Description = nullptr;
  d.record.SerialNumber = nullptr;
  d.manufacturer = CopyIn(record.Manufacturer);
  d.manufacturerId = CopyIn(record.ManufacturerId);
  d.description = CopyIn(record.Description);
  d.serialNumber = CopyIn(record.SerialNumber);
  return d;
}

void ToRecord(const Descriptor& descriptor, FT_PROGRAM_DATA& record) {
  const FT_PROGRAM_DATA& in = descriptor.record;
  record.VendorId = in.VendorId;
  record.ProductId = in.ProductId;
  record.MaxPower = in.MaxPower;
  record.PnP = in.PnP;
  record.SelfPowered = in.SelfPowered;
  record.RemoteWakeup = in.RemoteWakeup;
  record.Rev4 = in.Rev4;
  record.IsoIn = in.IsoIn;
  record.IsoOut = in.IsoOut;
  record.PullDownEnable = in.PullDownEnable;
  record.SerNumEnable = in.SerNumEnable;
  record.USBVersionEnable = in.USBVersionEnable;
  record.USBVersion = in.USBVersion;
  if (HasFt2232cFields(record)) {
    record.Rev5 = in.Rev5;
    record.IsoInA = in.IsoInA;
    record.IsoInB = in.IsoInB;
    record.IsoOutA = in.IsoOutA;
    record.IsoOutB = in.IsoOutB;
    record.PullDownEnable5 = in.PullDownEnable5;
    record.SerNumEnable5 = in.SerNumEnable5;
    record.USBVersionEnable5 = in.USBVersionEnable5;
    record.USBVersion5 = in.USBVersion5;
    record.AIsHighCurrent = in.AIsHighCurrent;
    record.BIsHighCurrent = in.BIsHighCurrent;
    record.IFAIsFifo = in.IFAIsFifo;
    record.IFAIsFifoTar = in.IFAIsFifoTar;
    record.IFAIsFastSer = in.IFAIsFastSer;
    record.AIsVCP = in.AIsVCP;
    record.IFBIsFifo = in.IFBIsFifo;
    record.IFBIsFifoTar = in.IFBIsFifoTar;
    record.IFBIsFastSer = in.IFBIsFastSer;
    record.BIsVCP = in.BIsVCP;
  }
  // The newer blocks follow one another, one byte per field: each is copied whole when the caller's record
  // is as new as it.
  struct Block {
    DWORD version;
    std::size_t begin;
    std::size_t end;
  };
  static constexpr Block kBlocks[] = {
      {kRecordVersion232R, offsetof(FT_PROGRAM_DATA, UseExtOsc), offsetof(FT_PROGRAM_DATA, PullDownEnable7)},
      {kRecordVersion2232H, offsetof(FT_PROGRAM_DATA, PullDownEnable7),
       offsetof(FT_PROGRAM_DATA, PullDownEnable8)},
      {kRecordVersion4232H, offsetof(FT_PROGRAM_DATA, PullDownEnable8),
       offsetof(FT_PROGRAM_DATA, PullDownEnableH)},
      {kRecordVersion232H, offsetof(FT_PROGRAM_DATA, PullDownEnableH),
       offsetof(FT_PROGRAM_DATA, PowerSaveEnableH) + 1},
  };
  for (const Block& block : kBlocks) {
    if (record.Version < block.version) continue;
    std::memcpy(reinterpret_cast<unsigned char*>(&record) + block.begin,
                reinterpret_cast<const unsigned char*>(&in) + block.begin, block.end - block.begin);
  }
  CopyOut(descriptor.manufacturer, record.Manufacturer, kManufacturerBufferSize);
  CopyOut(descriptor.manufacturerId, record.ManufacturerId, kManufacturerIdBufferSize);
  CopyOut(descriptor.description, record.Description, kDescriptionBufferSize);
  CopyOut(descriptor.serialNumber, record.SerialNumber, kSerialNumberBufferSize);
}

}  // namespace adapter::eeprom
