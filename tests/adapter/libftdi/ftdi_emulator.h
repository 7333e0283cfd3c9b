// An emulated FTDI chip on an emulated USB bus (umockdev), so that the libftdi backend runs with the real
// libftdi1 and libusb and no hardware. The chip answers the standard descriptor requests and the FTDI
// vendor requests (EEPROM words, bit mode, pin reads, baud, latency, purge), takes bulk writes as pin
// levels in bit-bang mode and hands them to what is attached to its pins (the programmer board).
// Its EEPROM is a 93C46, 93C56 or 93C66 part with the part's address wrap-around, laid out by the shared
// codec; its USB strings come from that EEPROM (decoded with the layout its size probe gives), as on a
// chip, and reach the host as the chip sends them: one UTF-16 unit per stored Windows-1251 byte. The AM
// chip stalls the requests it does not know (bit mode, latency, pins). Faults: a write-protected part, a
// part that lies about its size, a device node without permission, transfers that stall or never end.
//
// Create the emulator before any libusb or libftdi context: a context made earlier sees no devices.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "adapter/chips.h"
#include "adapter/eeprom/codec.h"
#include "adapter/sim/pin_device.h"

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;

namespace adapter::testing {

struct EmulatedChipSpec {
  // Any chip of the table: its bcdDevice, Product ID and channels come from its row. The FT232R has its
  // internal 64 words, no wrap, the factory words 0x40-0x4F (chip ID in 0x43/0x44) behind them, takes word
  // writes only at latency 0x77 and in aligned pairs, and stalls the erase request; the FT-X has the
  // first 64 words of its MTP and the factory words 0x40-0x4F behind them, and stalls the erase request.
  eeprom::Chip chip = eeprom::Chip::BM;
  eeprom::Image eeprom;  // empty: a blank EEPROM of the part's size
  // A bcdDevice other than the chip's (a chip the table does not know); 0: the chip's own.
  std::uint16_t bcdDevice = 0;
  std::uint32_t chipId = 0x8D5A1F36;  // FT232R: words 0x43 (high half) and 0x44
  eeprom::Image factoryWords;         // FT-X: words 0x40-0x4F
  // The EEPROM part in words: 64 (93C46), 128 (93C56) or 256 (93C66); 0 = the chip's default part. The
  // part decodes only the low address bits: word address AND (words - 1). AM and BM use its first 64
  // words whatever its size.
  std::size_t eepromWords = 0;
  // A part that fools the size probe: until it is first written, reads wrap at this many words and the
  // words beyond eepromWords read from `phantomWords` (repeated); writes, and every read after the first
  // write, wrap at eepromWords as on the real part. The probe then takes a 93C46 for a bigger part, and
  // each write above its size lands on a lower word and reads back as written: only a read-back of the
  // whole image shows the damage. 0 = no such fault.
  std::size_t eepromReadWords = 0;
  eeprom::Image phantomWords;
  // The device node may not be opened (file mode 000): libusb answers LIBUSB_ERROR_ACCESS, as for an
  // adapter without a udev rule. The caller must also be without CAP_DAC_OVERRIDE (see
  // FileAccessOverrideDropped), or root opens it all the same.
  bool noPermission = false;
  // What is attached to each channel's pins (index 0 = the only channel, or A; 1 = B, ...); may be null.
  std::vector<std::shared_ptr<sim::PinDevice>> pins;
};

// What one channel of an emulated chip has seen.
struct ChannelRecord {
  bool bitbang = false;
  std::uint8_t mask = 0;
  std::uint8_t latency = 16;
  std::optional<std::pair<std::uint16_t, std::uint16_t>> baud;  // the last set-baud request (wValue, wIndex)
  std::vector<std::uint8_t> written;                            // every byte of every bulk write, in order
  std::vector<std::size_t> transferSizes;                       // one entry per bulk OUT transfer
  std::size_t pinReads = 0;
  std::vector<std::uint16_t> bitModeRequests;  // wValue of every set-bit-mode request
};

// One vendor request as the chip received it. For EEPROM requests (0x90-0x92) wIndex is a word address,
// for the others the channel (0 or 1 = A, 2 = B, 3 = C, 4 = D on a chip of several channels).
struct VendorRequest {
  std::uint8_t request = 0;
  std::uint16_t value = 0;
  std::uint16_t index = 0;
  friend bool operator==(const VendorRequest&, const VendorRequest&) = default;
};

// EEPROM transfers a chip has answered: word reads (0x90), word writes (0x91), erases (0x92).
struct EepromCounts {
  std::size_t reads = 0;
  std::size_t writes = 0;
  std::size_t erases = 0;
  std::size_t ignoredWrites = 0;  // FT232R: writes at another latency than 0x77; writes to the factory area
};

// How the chip answers its vendor requests and bulk transfers (descriptor requests are always answered).
enum class TransferFault {
  None,
  Stall,  // every one stalls (the endpoint halts)
  Hold,   // none completes: the transfer waits until the host gives up on it (a time-out)
};

// While it lives, the calling thread has no CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH in its effective
// capabilities, so that file modes hold for it even when the tests run as root. Restored on destruction.
class FileAccessOverrideDropped {
 public:
  FileAccessOverrideDropped();
  ~FileAccessOverrideDropped();
  FileAccessOverrideDropped(const FileAccessOverrideDropped&) = delete;
  FileAccessOverrideDropped& operator=(const FileAccessOverrideDropped&) = delete;
  bool Dropped() const { return dropped_; }

 private:
  std::uint32_t saved_[6] = {};  // the thread's capability sets as capget gave them
  bool dropped_ = false;
};

class FtdiEmulator {
 public:
  FtdiEmulator();
  ~FtdiEmulator();
  FtdiEmulator(const FtdiEmulator&) = delete;
  FtdiEmulator& operator=(const FtdiEmulator&) = delete;

  // Plugs a chip in at the next USB address (bus 1, port = chip number + 1); returns the chip number.
  int Plug(EmulatedChipSpec spec);
  // Pulls the chip out: a remove event, then every request on it fails with ENODEV.
  void Unplug(int chip);

  // The whole part, eepromWords words.
  eeprom::Image Eeprom(int chip) const;
  void SetEeprom(int chip, const eeprom::Image& image);
  // A write-protected EEPROM keeps its words whatever is written or erased.
  void ProtectEeprom(int chip, bool on);
  ChannelRecord Channel(int chip, int channel) const;
  // Every set-baud request (wValue, wIndex) the chip received, in order.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> BaudRequests(int chip) const;
  // The word address of every EEPROM write request, in order.
  std::vector<std::uint16_t> EepromWrites(int chip) const;
  EepromCounts EepromTransfers(int chip) const;
  // Every vendor request the chip received, in order.
  std::vector<VendorRequest> VendorRequests(int chip) const;
  void SetTransferFault(int chip, TransferFault fault);
  // Transfers held by TransferFault::Hold that the host has since given up on.
  std::size_t AbandonedTransfers(int chip) const;
  // Whether the kernel's serial driver is (still) bound to the interface.
  bool DriverBound(int chip, int interface) const;
  // The sysfs folder of the chip ("/sys/devices/.../usb1/1-1") and its place as sysfs names it ("1-1").
  std::string SysfsPath(int chip) const;
  std::string PortPath(int chip) const;

  struct ChipState;

 private:
  bool HandleIoctl(ChipState& chip, UMockdevIoctlClient* client);
  void ClientGone(ChipState& chip, UMockdevIoctlClient* client);
  static int OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* data);
  static void OnVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* data);

  UMockdevTestbed* testbed_ = nullptr;
  mutable std::mutex mutex_;  // guards every chip's state; never held while calling into umockdev's testbed
  std::vector<std::unique_ptr<ChipState>> chips_;
};

}  // namespace adapter::testing
