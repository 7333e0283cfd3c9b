// Finding the FTDI adapters on the USB bus: each channel of each chip, with its strings, in the order
// FT_Open numbers them.
#pragma once

#include <ftdi.h>
#include <libusb.h>

#include <cstdint>
#include <string>
#include <vector>

#include "adapter/ftd2xx_types.h"

namespace adapter::libftdi {

// One adapter (one channel of a multi-channel chip) as the listing sees it, in the order FT_Open numbers
// them.
struct ListedAdapter {
  libusb_device* device = nullptr;  // valid while the Enumeration lives
  std::vector<int> location;        // bus, port path, address: the sort key
  std::string portPath;             // "1-2", as sysfs names the place
  FT_DEVICE type = FT_DEVICE_UNKNOWN;
  int channel = 0;  // 0-based channel of the chip
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::string description;  // as listed ("<description> A" on a two-channel chip)
  std::string serial;
  bool noPermission = false;
};

// Where an adapter sits, for the texts: "0403:6001 (USB 1-2)".
std::string Where(const ListedAdapter& a);

// The FTDI devices libftdi finds, with their strings, sorted by place on the bus. Reading the strings
// opens a device only for the string requests: the kernel's serial driver stays bound to adapters that
// are only listed.
class Enumeration {
 public:
  Enumeration() = default;
  ~Enumeration() { ftdi_list_free(&list_); }
  Enumeration(const Enumeration&) = delete;
  Enumeration& operator=(const Enumeration&) = delete;

  // False (and a text in `error`) when the USB bus cannot be searched at all.
  bool Run(ftdi_context* context, std::string& error);

  std::vector<ListedAdapter> adapters;

 private:
  static ListedAdapter Describe(libusb_device* device);

  ftdi_device_list* list_ = nullptr;
};

}  // namespace adapter::libftdi
