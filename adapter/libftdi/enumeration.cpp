#include "adapter/libftdi/enumeration.h"

#include <algorithm>
#include <cstdio>

#include "adapter/libftdi/chip_rules.h"
#include "adapter/text/cp1251.h"

namespace adapter::libftdi {

namespace {

constexpr std::uint16_t kLanguageUsEnglish = 0x0409;  // the one language FTDI chips keep their strings in

// What the listing shows for an adapter that may not be opened: the reason and where it sits, in the
// code page of every other name.
std::string NoAccessName(const ListedAdapter& a) {
  char text[64];
  std::snprintf(text, sizeof text, "нет доступа: %04x:%04x, %s", a.vendorId, a.productId, a.portPath.c_str());
  return text::Utf8ToCp1251(text).value_or("?");
}

// A string descriptor read raw: the Windows-1251 bytes the chip's EEPROM holds (libusb's ASCII variant
// would turn every one above 0x7F into '?').
std::string ReadString(libusb_device_handle* handle, std::uint8_t index) {
  if (index == 0) return {};
  std::uint8_t data[255];
  const int n = libusb_get_string_descriptor(handle, index, kLanguageUsEnglish, data, sizeof data);
  if (n <= 0) return {};
  return StringFromDescriptor(data, static_cast<std::size_t>(n));
}

}  // namespace

std::string Where(const ListedAdapter& a) {
  char text[64];
  std::snprintf(text, sizeof text, "%04x:%04x (USB %s)", a.vendorId, a.productId, a.portPath.c_str());
  return text;
}

bool Enumeration::Run(ftdi_context* context, std::string& error) {
  const int found = ftdi_usb_find_all(context, &list_, 0, 0);
  if (found < 0) {
    error = std::string("Не удалось просмотреть шину USB: ") + ftdi_get_error_string(context);
    return false;
  }
  std::vector<ListedAdapter> chips;
  for (ftdi_device_list* item = list_; item != nullptr; item = item->next) {
    chips.push_back(Describe(item->dev));
  }
  std::sort(chips.begin(), chips.end(),
            [](const ListedAdapter& a, const ListedAdapter& b) { return a.location < b.location; });
  for (const ListedAdapter& chip : chips) {
    for (int channel = 0; channel < ChannelCount(chip.type); ++channel) {
      ListedAdapter entry = chip;
      entry.channel = channel;
      entry.description = ChannelDescription(chip.description, chip.type, channel);
      entry.serial = ChannelSerial(chip.serial, chip.type, channel);
      adapters.push_back(std::move(entry));
    }
  }
  return true;
}
ListedAdapter Enumeration::Describe(libusb_device* device) {
  ListedAdapter a;
  a.device = device;
  const int bus = libusb_get_bus_number(device);
  a.location.push_back(bus);
  std::uint8_t ports[8];
  const int depth = std::max(0, libusb_get_port_numbers(device, ports, sizeof ports));
  for (int i = 0; i < depth; ++i) a.location.push_back(ports[i]);
  a.location.push_back(libusb_get_device_address(device));
  a.portPath = UsbPortPath(bus, ports, depth);
  libusb_device_descriptor descriptor{};
  if (libusb_get_device_descriptor(device, &descriptor) != 0) return a;
  a.vendorId = descriptor.idVendor;
  a.productId = descriptor.idProduct;
  a.type = DeviceTypeFromBcd(descriptor.bcdDevice, descriptor.iSerialNumber != 0);
  libusb_device_handle* handle = nullptr;
  const int opened = libusb_open(device, &handle);
  if (opened != 0) {
    // Listed all the same, saying why and where; FT_Open tells how to fix it.
    a.noPermission = opened == LIBUSB_ERROR_ACCESS;
    if (a.noPermission) a.description = NoAccessName(a);
    return a;
  }
  a.description = ReadString(handle, descriptor.iProduct);
  a.serial = ReadString(handle, descriptor.iSerialNumber);
  libusb_close(handle);
  return a;
}
}  // namespace adapter::libftdi
