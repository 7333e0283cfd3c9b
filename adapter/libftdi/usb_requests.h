// The FTDI chip's own requests on endpoint 0, as this backend sends them through libusb, and the libftdi
// context every open channel owns.
#pragma once

#include <ftdi.h>
#include <libusb.h>

#include <cstdint>
#include <memory>

namespace adapter::libftdi {

// Vendor requests on endpoint 0, recipient device (bmRequestType).
inline constexpr std::uint8_t kVendorIn = 0xC0;
inline constexpr std::uint8_t kVendorOut = 0x40;
// The chip's requests. For all but the EEPROM ones wIndex names the channel (libftdi's `index`).
inline constexpr std::uint8_t kResetRequest = 0x00;
inline constexpr std::uint16_t kResetSio = 0;
inline constexpr std::uint16_t kPurgeFromPc =
    1;  // what the PC sent and the chip has not passed on (FT_PURGE_TX)
inline constexpr std::uint16_t kPurgeToPc =
    2;  // what the chip received and the PC has not read (FT_PURGE_RX)
inline constexpr std::uint8_t kSetBaudRequest = 0x03;
inline constexpr std::uint8_t kSetLatencyRequest = 0x09;
inline constexpr std::uint8_t kSetBitModeRequest = 0x0B;
inline constexpr std::uint8_t kReadPinsRequest = 0x0C;
inline constexpr std::uint8_t kReadEepromRequest = 0x90;   // wIndex = word address
inline constexpr std::uint8_t kWriteEepromRequest = 0x91;  // wValue = word, wIndex = word address
inline constexpr std::uint8_t kEraseEepromRequest = 0x92;

struct ContextDeleter {
  void operator()(ftdi_context* context) const { ftdi_free(context); }
};
using ContextPtr = std::unique_ptr<ftdi_context, ContextDeleter>;

// A request without data to the chip. 0 or a libusb error.
inline int VendorOut(ftdi_context* ctx, std::uint8_t request, std::uint16_t value, std::uint16_t index) {
  return libusb_control_transfer(ctx->usb_dev, kVendorOut, request, value, index, nullptr, 0,
                                 static_cast<unsigned>(ctx->usb_write_timeout));
}

// The bytes received, or a libusb error.
inline int VendorIn(ftdi_context* ctx, std::uint8_t request, std::uint16_t value, std::uint16_t index,
                    std::uint8_t* data, std::uint16_t length) {
  return libusb_control_transfer(ctx->usb_dev, kVendorIn, request, value, index, data, length,
                                 static_cast<unsigned>(ctx->usb_read_timeout));
}

}  // namespace adapter::libftdi
