// An emulated FTDI chip on an emulated USB bus (umockdev), so that the libftdi backend runs with the real
// libftdi1 and libusb and no hardware. The chip answers the standard descriptor requests and the FTDI
// vendor requests (EEPROM words, bit mode, pin reads, baud, latency, purge), takes bulk writes as pin
// levels in bit-bang mode and hands them to what is attached to its pins (the programmer board).
// Its EEPROM is laid out by the shared codec, and its USB strings come from that EEPROM, as on a chip.
//
// Create the emulator before any libusb or libftdi context: a context made earlier sees no devices.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "adapter/eeprom/codec.h"
#include "adapter/sim/pin_device.h"

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;

namespace adapter::testing {

struct EmulatedChipSpec {
  eeprom::Chip chip = eeprom::Chip::BM;  // BM or FT2232C
  eeprom::Image eeprom;                  // empty: a blank EEPROM of the chip's size
  // What is attached to each channel's pins (index 0 = the only channel, or A; 1 = B); may be null.
  std::vector<std::shared_ptr<sim::PinDevice>> pins;
};

// What one channel of an emulated chip has seen.
struct ChannelRecord {
  bool bitbang = false;
  std::uint8_t mask = 0;
  std::uint8_t latency = 16;
  std::vector<std::uint8_t> written;          // every byte of every bulk write, in order
  std::vector<std::size_t> transferSizes;     // one entry per bulk OUT transfer
  std::size_t pinReads = 0;
  std::vector<std::uint16_t> bitModeRequests;  // wValue of every set-bit-mode request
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

  eeprom::Image Eeprom(int chip) const;
  void SetEeprom(int chip, const eeprom::Image& image);
  // A write-protected EEPROM keeps its words whatever is written.
  void ProtectEeprom(int chip, bool on);
  ChannelRecord Channel(int chip, int channel) const;
  // Every set-baud request (wValue, wIndex) the chip received, in order.
  std::vector<std::pair<std::uint16_t, std::uint16_t>> BaudRequests(int chip) const;
  // The word address of every EEPROM write request, in order.
  std::vector<std::uint16_t> EepromWrites(int chip) const;
  // Whether the kernel's serial driver is (still) bound to the interface.
  bool DriverBound(int chip, int interface) const;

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
