#include "adapter/libftdi/libftdi_library.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <span>
#include <vector>

#include "adapter/details.h"
#include "adapter/eeprom/codec.h"
#include "adapter/eeprom/part_probe.h"
#include "adapter/libftdi/chip_rules.h"
#include "adapter/text/cp1251.h"

namespace adapter::libftdi {

namespace {

// Vendor requests on endpoint 0, recipient device (bmRequestType).
constexpr std::uint8_t kVendorIn = 0xC0;
constexpr std::uint8_t kVendorOut = 0x40;
// The chip's requests. For all but the EEPROM ones wIndex names the channel (libftdi's `index`).
constexpr std::uint8_t kResetRequest = 0x00;
constexpr std::uint16_t kResetSio = 0;
constexpr std::uint16_t kPurgeFromPc = 1;  // what the PC sent and the chip has not passed on (FT_PURGE_TX)
constexpr std::uint16_t kPurgeToPc = 2;    // what the chip received and the PC has not read (FT_PURGE_RX)
constexpr std::uint8_t kSetBaudRequest = 0x03;
constexpr std::uint8_t kSetLatencyRequest = 0x09;
constexpr std::uint8_t kSetBitModeRequest = 0x0B;
constexpr std::uint8_t kReadPinsRequest = 0x0C;
constexpr std::uint8_t kReadEepromRequest = 0x90;   // wIndex = word address
constexpr std::uint8_t kWriteEepromRequest = 0x91;  // wValue = word, wIndex = word address
constexpr std::uint8_t kEraseEepromRequest = 0x92;

constexpr std::uint16_t kLanguageUsEnglish = 0x0409;  // the one language FTDI chips keep their strings in
constexpr unsigned kMaxTimeoutMs = 60000;
constexpr unsigned kOpenBaudRate = 9600;        // what a channel is set to when it is opened
constexpr unsigned kDefaultMaxPacketSize = 64;  // full-speed chips
constexpr std::size_t kMismatchesNamed = 3;     // differing EEPROM words a detail names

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

std::string Where(const ListedAdapter& a) {
  char text[64];
  std::snprintf(text, sizeof text, "%04x:%04x (USB %s)", a.vendorId, a.productId, a.portPath.c_str());
  return text;
}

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

// The FTDI devices libftdi finds, with their strings, sorted by place on the bus. Reading the strings
// opens a device only for the string requests: the kernel's serial driver stays bound to adapters that
// are only listed.
class Enumeration {
 public:
  ~Enumeration() { ftdi_list_free(&list_); }

  // False (and a text in `error`) when the USB bus cannot be searched at all.
  bool Run(ftdi_context* context, std::string& error) {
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

  std::vector<ListedAdapter> adapters;

 private:
  static ListedAdapter Describe(libusb_device* device) {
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

  ftdi_device_list* list_ = nullptr;
};

struct ContextDeleter {
  void operator()(ftdi_context* context) const { ftdi_free(context); }
};
using ContextPtr = std::unique_ptr<ftdi_context, ContextDeleter>;

void CopyText(const std::string& text, char* buffer, std::size_t capacity) {
  if (buffer == nullptr) return;
  const std::size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

int VendorOut(ftdi_context* ctx, std::uint8_t request, std::uint16_t value, std::uint16_t index) {
  return libusb_control_transfer(ctx->usb_dev, kVendorOut, request, value, index, nullptr, 0,
                                 static_cast<unsigned>(ctx->usb_write_timeout));
}

// The bytes received, or a libusb error.
int VendorIn(ftdi_context* ctx, std::uint8_t request, std::uint16_t value, std::uint16_t index,
             std::uint8_t* data, std::uint16_t length) {
  return libusb_control_transfer(ctx->usb_dev, kVendorIn, request, value, index, data, length,
                                 static_cast<unsigned>(ctx->usb_read_timeout));
}

ftdi_chip_type LibftdiChipType(FT_DEVICE type) {
  switch (type) {
    case FT_DEVICE_AM:
      return TYPE_AM;
    case FT_DEVICE_2232C:
      return TYPE_2232C;
    case FT_DEVICE_232R:
      return TYPE_R;
    case FT_DEVICE_2232H:
      return TYPE_2232H;
    case FT_DEVICE_4232H:
      return TYPE_4232H;
    case FT_DEVICE_232H:
      return TYPE_232H;
    case FT_DEVICE_X_SERIES:
      return TYPE_230X;
    default:
      return TYPE_BM;
  }
}

std::string OpenFailureText(int usbError, const ListedAdapter& listed, const std::vector<std::string>& rules,
                            unsigned timeoutMs) {
  const std::string where = Where(listed);
  switch (usbError) {
    case LIBUSB_ERROR_ACCESS:
      return NoPermissionText(where, FindInstalledUdevRule(rules));
    case LIBUSB_ERROR_BUSY:
      return DeviceBusyText(where);
    default:
      return TransferFailureText("открыть USB-адаптер " + where, usbError, timeoutMs);
  }
}

// Opens the channel chosen with ftdi_set_interface, as libftdi's ftdi_usb_open_dev does, but with every
// request on this channel's own wIndex: libftdi's open sends its 9600 Bd request with wIndex taken from
// the divisor alone, which on an FT2232C lands on channel A whichever channel is opened, and would change
// the baud rate of a programmer running on channel A. Returns 0 or the libusb error that stopped it.
int OpenChannel(ftdi_context* ctx, const ListedAdapter& listed) {
  libusb_device_handle* usb = nullptr;
  int result = libusb_open(listed.device, &usb);
  if (result != 0) return result;
  ftdi_set_usbdev(ctx, usb);
  auto fail = [&](int error) {
    ftdi_usb_close(ctx);
    return error;
  };
  // The kernel's serial driver lets go of this channel's interface only.
  const int detached = libusb_detach_kernel_driver(usb, ctx->interface);
  unsigned maxPacketSize = kDefaultMaxPacketSize;
  int configuration = -1;
  libusb_config_descriptor* config = nullptr;
  if (libusb_get_config_descriptor(listed.device, 0, &config) == 0) {
    configuration = config->bConfigurationValue;
    if (ctx->interface < config->bNumInterfaces && config->interface[ctx->interface].num_altsetting > 0 &&
        config->interface[ctx->interface].altsetting[0].bNumEndpoints > 0) {
      maxPacketSize = config->interface[ctx->interface].altsetting[0].endpoint[0].wMaxPacketSize;
    }
    libusb_free_config_descriptor(config);
  }
  int current = 0;
  if (configuration >= 0 && libusb_get_configuration(usb, &current) == 0 && current != configuration) {
    result = libusb_set_configuration(usb, configuration);
    if (result < 0) return fail(detached == LIBUSB_ERROR_ACCESS ? LIBUSB_ERROR_ACCESS : result);
  }
  result = libusb_claim_interface(usb, ctx->interface);
  if (result < 0) return fail(detached == LIBUSB_ERROR_ACCESS ? LIBUSB_ERROR_ACCESS : result);
  ctx->type = LibftdiChipType(listed.type);
  ctx->max_packet_size = maxPacketSize;
  result = VendorOut(ctx, kResetRequest, kResetSio, static_cast<std::uint16_t>(ctx->index));
  if (result < 0) return fail(result);
  ctx->readbuffer_offset = 0;
  ctx->readbuffer_remaining = 0;
  std::uint16_t value = 0;
  std::uint16_t index = 0;
  if (EncodeBaudRate(listed.type, kOpenBaudRate, listed.channel, value, index)) {
    result = VendorOut(ctx, kSetBaudRequest, value, index);
    if (result < 0) return fail(result);
    ctx->baudrate = static_cast<int>(kOpenBaudRate);
  }
  return 0;
}

}  // namespace

std::vector<std::string> DefaultUdevRuleCandidates() {
  std::vector<std::string> candidates = {std::string("/etc/udev/rules.d/") + kUdevRuleName};
#ifdef Q7_INSTALLED_UDEV_RULE
  candidates.push_back(Q7_INSTALLED_UDEV_RULE);
#endif
  candidates.push_back(std::string("/usr/lib/udev/rules.d/") + kUdevRuleName);
  candidates.push_back(std::string("/lib/udev/rules.d/") + kUdevRuleName);
  return candidates;
}

std::string FindInstalledUdevRule(const std::vector<std::string>& candidates) {
  for (const std::string& path : candidates) {
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) return path;
  }
  return {};
}

std::string NoPermissionText(const std::string& where, const std::string& installedRule) {
  const std::string reload = "sudo udevadm control --reload-rules && sudo udevadm trigger";
  if (!installedRule.empty()) {
    return "Нет прав на USB-адаптер " + where + ". Правило udev " + installedRule +
           " установлено, но ещё не действует: выполните " + reload +
           ", затем отключите и снова подключите адаптер (или войдите в систему заново).";
  }
  return "Нет прав на USB-адаптер " + where + ": не установлено правило udev " + kUdevRuleName +
         ". Установите его из исходников Quorin7Box: sudo cp " + kUdevRuleSource + " /etc/udev/rules.d/ && " +
         reload + ", затем отключите и снова подключите адаптер.";
}

std::string DeviceBusyText(const std::string& where) {
  return "USB-адаптер " + where +
         " занят другой программой (другим Quorin7Box или Ulvenstack, терминалом на его последовательном "
         "порту). Закройте её и повторите.";
}

std::string UnpluggedText(const std::string& what) {
  return "Не удалось " + what + ": адаптер отключён от USB.";
}

std::string StallText(const std::string& what) {
  return "Не удалось " + what +
         ": адаптер отверг запрос (stall, конечная точка USB остановлена). Адаптер подключён, но не "
         "выполняет "
         "команду; отключите и снова подключите его.";
}

std::string TimeoutText(const std::string& what, unsigned timeoutMs) {
  return "Не удалось " + what + ": адаптер не ответил за " + std::to_string(timeoutMs) +
         " мс (передача USB зависла). Адаптер подключён, но не отвечает; отключите и снова подключите его.";
}

std::string TransferFailureText(const std::string& what, int libusbError, unsigned timeoutMs) {
  switch (libusbError) {
    case LIBUSB_ERROR_NO_DEVICE:
      return UnpluggedText(what);
    case LIBUSB_ERROR_PIPE:
      return StallText(what);
    case LIBUSB_ERROR_TIMEOUT:
      return TimeoutText(what, timeoutMs);
    default:
      return "Не удалось " + what + ": ошибка USB " + libusb_error_name(libusbError) + ".";
  }
}

// One open adapter. Its mutex keeps the calls on one handle in order and keeps FT_Close from freeing the
// context while another thread's call is still running on it.
struct OpenAdapter {
  std::mutex mutex;
  ContextPtr context;  // null once closed
  ListedAdapter listed;
};

struct LibftdiLibrary::Impl {
  Options options;
  mutable std::mutex tableMutex;  // guards `open` and `nextId`
  std::map<std::uintptr_t, std::shared_ptr<OpenAdapter>> open;
  std::uintptr_t nextId = 1;
  ThreadDetails errors;

  void SetError(std::string text) { errors.Set(std::move(text)); }

  std::shared_ptr<OpenAdapter> Find(FT_HANDLE handle) {
    std::lock_guard<std::mutex> lock(tableMutex);
    auto it = open.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == open.end()) return nullptr;
    return it->second;
  }

  ContextPtr NewContext(std::string& error) {
    ContextPtr context(ftdi_new());
    if (!context) {
      error = "libusb не запускается на этой машине (нет поддержки USB или нет /dev/bus/usb)";
      return nullptr;
    }
    context->usb_read_timeout = static_cast<int>(options.usbTimeoutMs);
    context->usb_write_timeout = static_cast<int>(options.usbTimeoutMs);
    return context;
  }

  FT_STATUS List(std::vector<std::string>& descriptions, std::vector<std::string>& serials) {
    std::string error;
    ContextPtr context = NewContext(error);
    if (!context) {
      SetError(error);
      return FT_OTHER_ERROR;
    }
    Enumeration enumeration;
    if (!enumeration.Run(context.get(), error)) {
      SetError(error);
      return FT_OTHER_ERROR;
    }
    for (const ListedAdapter& a : enumeration.adapters) {
      descriptions.push_back(a.description);
      serials.push_back(a.serial);
    }
    return FT_OK;
  }
};

std::unique_ptr<AdapterLibrary> CreateLibftdiLibrary(std::string& error) {
  return LibftdiLibrary::Create(error);
}

std::unique_ptr<LibftdiLibrary> LibftdiLibrary::Create(std::string& error) {
  return Create(Options{}, error);
}

std::unique_ptr<LibftdiLibrary> LibftdiLibrary::Create(const Options& options, std::string& error) {
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  if (impl->options.usbTimeoutMs == 0 || impl->options.usbTimeoutMs > kMaxTimeoutMs) {
    impl->options.usbTimeoutMs = 1000;
  }
  // Starting libusb once tells at start-up whether real adapters can be reached at all.
  if (!impl->NewContext(error)) return nullptr;
  return std::unique_ptr<LibftdiLibrary>(new LibftdiLibrary(std::move(impl)));
}

LibftdiLibrary::LibftdiLibrary(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

LibftdiLibrary::~LibftdiLibrary() {
  std::map<std::uintptr_t, std::shared_ptr<OpenAdapter>> left;
  {
    std::lock_guard<std::mutex> lock(impl_->tableMutex);
    left.swap(impl_->open);
  }
  for (auto& [id, dev] : left) {
    std::lock_guard<std::mutex> lock(dev->mutex);
    if (dev->context) ftdi_usb_close(dev->context.get());
    dev->context.reset();
  }
}

std::string LibftdiLibrary::LastErrorText() const { return impl_->errors.Get(); }

FT_STATUS LibftdiLibrary::FT_ListDevices(void* pArg1, void* pArg2, DWORD flags) {
  impl_->errors.Clear();
  std::vector<std::string> descriptions;
  std::vector<std::string> serials;
  if (flags & FT_LIST_NUMBER_ONLY) {
    if (pArg1 == nullptr) return FT_INVALID_PARAMETER;
    const FT_STATUS status = impl_->List(descriptions, serials);
    if (status == FT_OK) *static_cast<DWORD*>(pArg1) = static_cast<DWORD>(descriptions.size());
    return status;
  }
  const DWORD by = flags & (FT_OPEN_BY_SERIAL_NUMBER | FT_OPEN_BY_DESCRIPTION);
  if (by != FT_OPEN_BY_SERIAL_NUMBER && by != FT_OPEN_BY_DESCRIPTION) return FT_INVALID_PARAMETER;
  const bool byDescription = by == FT_OPEN_BY_DESCRIPTION;
  const std::size_t capacity = byDescription ? kDescriptionBufferSize : kSerialNumberBufferSize;
  if (flags & FT_LIST_ALL) {
    if (pArg1 == nullptr || pArg2 == nullptr) return FT_INVALID_PARAMETER;
    const FT_STATUS status = impl_->List(descriptions, serials);
    if (status != FT_OK) return status;
    const auto& names = byDescription ? descriptions : serials;
    // The table ends at its null entry: never more names than it has buffers.
    char** table = static_cast<char**>(pArg1);
    for (std::size_t i = 0; i < names.size() && table[i] != nullptr; ++i) {
      CopyText(names[i], table[i], capacity);
    }
    *static_cast<DWORD*>(pArg2) = static_cast<DWORD>(names.size());
    return FT_OK;
  }
  if (flags & FT_LIST_BY_INDEX) {
    if (pArg2 == nullptr) return FT_INVALID_PARAMETER;
    const auto index = static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(pArg1));
    const FT_STATUS status = impl_->List(descriptions, serials);
    if (status != FT_OK) return status;
    if (index >= descriptions.size()) return FT_DEVICE_NOT_FOUND;
    CopyText(byDescription ? descriptions[index] : serials[index], static_cast<char*>(pArg2), capacity);
    return FT_OK;
  }
  return FT_INVALID_PARAMETER;
}

FT_STATUS LibftdiLibrary::FT_Open(int deviceNumber, FT_HANDLE* handle) {
  impl_->errors.Clear();
  if (handle == nullptr) return FT_INVALID_PARAMETER;
  std::string error;
  ContextPtr context = impl_->NewContext(error);
  if (!context) {
    impl_->SetError(error);
    return FT_OTHER_ERROR;
  }
  Enumeration enumeration;
  if (!enumeration.Run(context.get(), error)) {
    impl_->SetError(error);
    return FT_DEVICE_NOT_FOUND;
  }
  if (deviceNumber < 0 || static_cast<std::size_t>(deviceNumber) >= enumeration.adapters.size()) {
    impl_->SetError("Адаптера с номером " + std::to_string(deviceNumber) +
                    " нет (подключено адаптеров: " + std::to_string(enumeration.adapters.size()) + ").");
    return FT_DEVICE_NOT_FOUND;
  }
  const ListedAdapter& listed = enumeration.adapters[static_cast<std::size_t>(deviceNumber)];
  if (listed.noPermission) {
    impl_->SetError(
        NoPermissionText(Where(listed), FindInstalledUdevRule(impl_->options.udevRuleCandidates)));
    return FT_DEVICE_NOT_OPENED;
  }
  // The channel is chosen before opening: each channel of an FT2232C is its own interface and context.
  if (ChannelCount(listed.type) > 1) {
    ftdi_set_interface(context.get(), static_cast<ftdi_interface>(INTERFACE_A + listed.channel));
  }
  if (const int result = OpenChannel(context.get(), listed); result != 0) {
    impl_->SetError(
        OpenFailureText(result, listed, impl_->options.udevRuleCandidates, impl_->options.usbTimeoutMs));
    return FT_DEVICE_NOT_OPENED;
  }
  auto dev = std::make_shared<OpenAdapter>();
  dev->listed = listed;
  dev->listed.device = nullptr;  // the enumeration's reference ends with this call
  dev->context = std::move(context);
  {
    std::lock_guard<std::mutex> lock(impl_->tableMutex);
    const std::uintptr_t id = impl_->nextId++;
    impl_->open[id] = dev;
    *handle = reinterpret_cast<FT_HANDLE>(id);
  }
  return FT_OK;
}

FT_STATUS LibftdiLibrary::FT_Close(FT_HANDLE handle) {
  impl_->errors.Clear();
  std::shared_ptr<OpenAdapter> dev;
  {
    std::lock_guard<std::mutex> lock(impl_->tableMutex);
    auto it = impl_->open.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == impl_->open.end()) return FT_INVALID_HANDLE;
    dev = std::move(it->second);
    impl_->open.erase(it);
  }
  std::lock_guard<std::mutex> lock(dev->mutex);
  ftdi_usb_close(dev->context.get());
  dev->context.reset();
  return FT_OK;
}

// Starts a call on the open adapter behind `handle`: clears the thread's detail, and holds the adapter so
// that its calls run one at a time.
#define Q7_WITH_ADAPTER(handle)                           \
  impl_->errors.Clear();                                  \
  std::shared_ptr<OpenAdapter> dev = impl_->Find(handle); \
  if (!dev) return FT_INVALID_HANDLE;                     \
  std::lock_guard<std::mutex> adapterLock(dev->mutex);    \
  if (!dev->context) return FT_INVALID_HANDLE;            \
  ftdi_context* ctx = dev->context.get();

namespace {

unsigned WriteTimeout(const ftdi_context* ctx) { return static_cast<unsigned>(ctx->usb_write_timeout); }
unsigned ReadTimeout(const ftdi_context* ctx) { return static_cast<unsigned>(ctx->usb_read_timeout); }

}  // namespace

FT_STATUS LibftdiLibrary::FT_Write(FT_HANDLE handle, void* buffer, DWORD bytesToWrite, DWORD* bytesWritten) {
  Q7_WITH_ADAPTER(handle);
  if (bytesWritten != nullptr) *bytesWritten = 0;
  if (bytesToWrite == 0) return FT_OK;
  if (buffer == nullptr || bytesToWrite > 0x7FFFFFFF) return FT_INVALID_PARAMETER;
  // One FT_Write sends up to the write chunk size (4096 bytes or what FT_SetUSBParameters set) as one
  // USB transfer, as libftdi's ftdi_write_data does: a one-byte write is exactly one transfer. The
  // transfer is made here so that its libusb error tells a stall from an unplugged adapter.
  auto* bytes = static_cast<unsigned char*>(buffer);
  DWORD offset = 0;
  while (offset < bytesToWrite) {
    const int chunk = static_cast<int>(std::min<DWORD>(bytesToWrite - offset, ctx->writebuffer_chunksize));
    int sent = 0;
    int result = libusb_bulk_transfer(ctx->usb_dev, static_cast<unsigned char>(ctx->in_ep), bytes + offset,
                                      chunk, &sent, WriteTimeout(ctx));
    offset += static_cast<DWORD>(std::max(sent, 0));
    if (result == 0 && sent <= 0) result = LIBUSB_ERROR_IO;
    if (result < 0) {
      if (bytesWritten != nullptr) *bytesWritten = offset;
      impl_->SetError(TransferFailureText("записать в адаптер", result, WriteTimeout(ctx)));
      return FT_IO_ERROR;
    }
  }
  if (bytesWritten != nullptr) *bytesWritten = offset;
  return FT_OK;
}

FT_STATUS LibftdiLibrary::FT_SetBitMode(FT_HANDLE handle, UCHAR mask, UCHAR enable) {
  Q7_WITH_ADAPTER(handle);
  if (dev->listed.type == FT_DEVICE_AM) {
    // The AM has no bit modes: it is never in one, so leaving them is done already; nothing goes on the
    // bus, where the chip would only stall the request.
    if (enable == FT_BITMODE_RESET) return FT_OK;
    impl_->SetError(kAmNoBitBangText);
    return FT_NOT_SUPPORTED;
  }
  const int result = VendorOut(ctx, kSetBitModeRequest, static_cast<std::uint16_t>(mask | (enable << 8)),
                               static_cast<std::uint16_t>(ctx->index));
  if (result < 0) {
    impl_->SetError(TransferFailureText("переключить режим выводов", result, WriteTimeout(ctx)));
    return FT_IO_ERROR;
  }
  ctx->bitbang_mode = enable;
  ctx->bitbang_enabled = enable != FT_BITMODE_RESET;
  return FT_OK;
}

FT_STATUS LibftdiLibrary::FT_GetBitMode(FT_HANDLE handle, UCHAR* pinLevels) {
  Q7_WITH_ADAPTER(handle);
  if (pinLevels == nullptr) return FT_INVALID_PARAMETER;
  std::uint8_t pins = 0;
  int result = VendorIn(ctx, kReadPinsRequest, 0, static_cast<std::uint16_t>(ctx->index), &pins, 1);
  if (result == 0) result = LIBUSB_ERROR_IO;
  if (result < 0) {
    impl_->SetError(TransferFailureText("прочитать выводы", result, ReadTimeout(ctx)));
    return FT_IO_ERROR;
  }
  *pinLevels = pins;
  return FT_OK;
}

FT_STATUS LibftdiLibrary::FT_Purge(FT_HANDLE handle, ULONG mask) {
  Q7_WITH_ADAPTER(handle);
  if ((mask & ~(FT_PURGE_RX | FT_PURGE_TX)) != 0) return FT_INVALID_PARAMETER;
  // FT_PURGE_TX empties what the PC sent the adapter, FT_PURGE_RX what the adapter has received for the
  // PC (libftdi's tcoflush and tciflush, in that order for both).
  int result = 0;
  if (mask & FT_PURGE_TX)
    result = VendorOut(ctx, kResetRequest, kPurgeFromPc, static_cast<std::uint16_t>(ctx->index));
  if (result >= 0 && (mask & FT_PURGE_RX)) {
    result = VendorOut(ctx, kResetRequest, kPurgeToPc, static_cast<std::uint16_t>(ctx->index));
    ctx->readbuffer_offset = 0;
    ctx->readbuffer_remaining = 0;
  }
  if (result < 0) {
    impl_->SetError(TransferFailureText("очистить буферы адаптера", result, WriteTimeout(ctx)));
    return FT_IO_ERROR;
  }
  return FT_OK;
}

FT_STATUS LibftdiLibrary::FT_SetTimeouts(FT_HANDLE handle, ULONG readTimeout, ULONG writeTimeout) {
  Q7_WITH_ADAPTER(handle);
  // A USB transfer must always end: 0 ("no time-out") keeps the backend's time-out, anything above a
  // minute is cut to a minute.
  auto pick = [&](ULONG ms) {
    if (ms == 0) return static_cast<int>(impl_->options.usbTimeoutMs);
    return static_cast<int>(std::min<ULONG>(ms, kMaxTimeoutMs));
  };
  ctx->usb_read_timeout = pick(readTimeout);
  ctx->usb_write_timeout = pick(writeTimeout);
  return FT_OK;
}

FT_STATUS LibftdiLibrary::FT_SetLatencyTimer(FT_HANDLE handle, UCHAR timer) {
  Q7_WITH_ADAPTER(handle);
  if (dev->listed.type == FT_DEVICE_AM) {
    impl_->SetError(kAmNoLatencyTimerText);
    return FT_NOT_SUPPORTED;
  }
  if (timer == 0) return FT_INVALID_PARAMETER;
  const int result = VendorOut(ctx, kSetLatencyRequest, timer, static_cast<std::uint16_t>(ctx->index));
  if (result < 0) {
    impl_->SetError(TransferFailureText("установить таймер задержки", result, WriteTimeout(ctx)));
    return FT_IO_ERROR;
  }
  return FT_OK;
}

FT_STATUS LibftdiLibrary::FT_SetUSBParameters(FT_HANDLE handle, ULONG inTransferSize, ULONG outTransferSize) {
  Q7_WITH_ADAPTER(handle);
  // Sizes are multiples of 64 from 64 to 64 KiB; 0 leaves a size as it is (a zero chunk size would make
  // the write loop for ever).
  auto valid = [](ULONG size) { return size == 0 || (size % 64 == 0 && size >= 64 && size <= 65536); };
  if (!valid(inTransferSize) || !valid(outTransferSize)) return FT_INVALID_PARAMETER;
  if (inTransferSize != 0) ftdi_read_data_set_chunksize(ctx, inTransferSize);
  if (outTransferSize != 0) ftdi_write_data_set_chunksize(ctx, outTransferSize);
  return FT_OK;
}

FT_STATUS LibftdiLibrary::FT_SetBaudRate(FT_HANDLE handle, ULONG baudRate) {
  Q7_WITH_ADAPTER(handle);
  std::uint16_t value = 0;
  std::uint16_t index = 0;
  if (!EncodeBaudRate(dev->listed.type, baudRate, dev->listed.channel, value, index)) {
    return FT_INVALID_BAUD_RATE;
  }
  const int result = VendorOut(ctx, kSetBaudRequest, value, index);
  if (result < 0) {
    impl_->SetError(TransferFailureText("установить скорость", result, WriteTimeout(ctx)));
    return FT_IO_ERROR;
  }
  ctx->baudrate = static_cast<int>(baudRate);
  return FT_OK;
}

namespace {

// Raw EEPROM word access: libftdi writes only above word 0x80 and only on a 93C66, so the words go
// through the chip's own requests.
int ReadWord(ftdi_context* ctx, unsigned address, std::uint16_t& word) {
  std::uint8_t bytes[2];
  const int result = VendorIn(ctx, kReadEepromRequest, 0, static_cast<std::uint16_t>(address), bytes, 2);
  if (result < 0) return result;
  if (result != 2) return LIBUSB_ERROR_IO;
  word = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
  return 0;
}

int WriteWord(ftdi_context* ctx, unsigned address, std::uint16_t word) {
  return VendorOut(ctx, kWriteEepromRequest, word, static_cast<std::uint16_t>(address));
}

// Why the chip ignores an image it holds (Decode / FindUserArea answered FT_EEPROM_NOT_PROGRAMMED).
std::string NotProgrammedText(const eeprom::Layout& layout, const eeprom::Image& image) {
  const auto checksummed = std::span<const std::uint16_t>(image).first(layout.ChecksummedWords());
  if (std::all_of(checksummed.begin(), checksummed.end(), [](std::uint16_t w) { return w == 0xFFFF; })) {
    return "EEPROM чистая (все слова 0xFFFF): адаптер работает с заводскими настройками.";
  }
  char word[8];
  std::snprintf(word, sizeof word, "0x%02zX", layout.ChecksummedWords() - 1);
  return std::string("Контрольная сумма EEPROM (слово ") + word +
         ") не сходится: адаптер работает с заводскими настройками.";
}

std::string PartText(std::size_t words) {
  return std::string(eeprom::PartName(words)) + ", " + std::to_string(words) + " слов";
}

}  // namespace

// The steps the EEPROM operations share; each failure leaves its detail for the calling thread.
struct EepromSession {
  ThreadDetails& errors;
  ftdi_context* ctx;
  eeprom::Chip chip;
  int usbError = 0;  // the libusb error of the transfer that failed

  eeprom::WordReader Reader() {
    return [this](unsigned address, std::uint16_t& word) -> FT_STATUS {
      const int result = ReadWord(ctx, address, word);
      if (result < 0) {
        usbError = result;
        return FT_EEPROM_READ_FAILED;
      }
      return FT_OK;
    };
  }

  eeprom::WordWriter Writer() {
    return [this](unsigned address, std::uint16_t word) -> FT_STATUS {
      const int result = WriteWord(ctx, address, word);
      if (result < 0) {
        usbError = result;
        return FT_EEPROM_WRITE_FAILED;
      }
      return FT_OK;
    };
  }

  void TransferFailed(const std::string& what) {
    const int timeoutMs = std::max(ctx->usb_read_timeout, ctx->usb_write_timeout);
    errors.Set(TransferFailureText(what, usbError, static_cast<unsigned>(timeoutMs)));
  }

  // Tells the part's size from its words: no writes.
  FT_STATUS Probe(eeprom::PartProbe& probe) {
    const FT_STATUS status = eeprom::ProbePart(chip, Reader(), probe);
    if (status != FT_OK) TransferFailed("прочитать EEPROM");
    return status;
  }

  // The part's image and layout for reading; a part whose size is unknown holds nothing readable.
  FT_STATUS ReadImage(eeprom::Layout& layout, eeprom::Image& image) {
    eeprom::PartProbe probe;
    if (const FT_STATUS status = Probe(probe); status != FT_OK) return status;
    layout = probe.LayoutFor(chip);
    if (!layout.Valid()) {
      errors.Set("Объём EEPROM не определён: " + probe.reason + ".");
      return FT_EEPROM_NOT_PROGRAMMED;
    }
    image = std::move(probe.image);
    return FT_OK;
  }

  // The probed part's layout for programming. A part whose size is unknown is refused before anything is
  // written, unless it is blank: then markers written and put back tell its size.
  FT_STATUS LayoutToProgram(eeprom::PartProbe& probe, bool sizeBlankPart, eeprom::Layout& layout) {
    layout = probe.LayoutFor(chip);
    if (layout.Valid()) return FT_OK;
    if (!probe.blank) {
      errors.Set("Объём EEPROM не определён: " + probe.reason +
                 ". Запись не выполнялась: с неверным объёмом она испортила бы EEPROM.");
      return FT_OTHER_ERROR;
    }
    if (!sizeBlankPart) {
      errors.Set(NotProgrammedText(eeprom::Layout(chip), probe.image));
      return FT_EEPROM_NOT_PROGRAMMED;
    }
    usbError = 0;
    if (const FT_STATUS status = eeprom::ProbeBlankPart(Reader(), Writer(), probe); status != FT_OK) {
      if (usbError != 0) {
        TransferFailed("определить объём чистой EEPROM");
      } else {
        errors.Set("Объём чистой EEPROM не определён: " + probe.reason + ".");
      }
      return status;
    }
    layout = probe.LayoutFor(chip);
    return FT_OK;
  }

  // Writes the words of `meant` that differ from `current`, the checksum word last (the chip takes the
  // image only once the checksum matches), then reads the whole image back.
  FT_STATUS Program(const eeprom::Layout& layout, const eeprom::Image& current, const eeprom::Image& meant) {
    const std::size_t checksumWord = layout.ChecksummedWords() - 1;
    auto put = [&](std::size_t k) -> FT_STATUS {
      if (k < current.size() && current[k] == meant[k]) return FT_OK;
      if (const int result = WriteWord(ctx, static_cast<unsigned>(k), meant[k]); result < 0) {
        usbError = result;
        TransferFailed("записать EEPROM");
        return FT_EEPROM_WRITE_FAILED;
      }
      return FT_OK;
    };
    for (std::size_t k = 0; k < meant.size(); ++k) {
      if (k == checksumWord) continue;
      if (const FT_STATUS status = put(k); status != FT_OK) return status;
    }
    if (const FT_STATUS status = put(checksumWord); status != FT_OK) return status;
    return Verify(meant, FT_EEPROM_WRITE_FAILED);
  }

  // One read-back of the whole image, compared with the image meant. A per-word read-back right after
  // each write would not do: on a part smaller than assumed a write wraps onto a lower word and reads
  // back as written, while the word it overwrote shows only here.
  FT_STATUS Verify(const eeprom::Image& meant, FT_STATUS failure) {
    eeprom::Image back(meant.size(), 0xFFFF);
    for (std::size_t k = 0; k < back.size(); ++k) {
      if (const int result = ReadWord(ctx, static_cast<unsigned>(k), back[k]); result < 0) {
        usbError = result;
        TransferFailed("прочитать EEPROM для проверки");
        return failure;
      }
    }
    std::size_t differing = 0;
    std::string named;
    for (std::size_t k = 0; k < back.size(); ++k) {
      if (back[k] == meant[k]) continue;
      if (++differing <= kMismatchesNamed) {
        char word[96];
        std::snprintf(word, sizeof word, "%sслово 0x%02zX: нужно 0x%04X, прочитано 0x%04X",
                      named.empty() ? "" : "; ", k, meant[k], back[k]);
        named += word;
      }
    }
    if (differing == 0) return FT_OK;
    const bool erasing = failure == FT_EEPROM_ERASE_FAILED;
    errors.Set(std::string(erasing ? "После очистки" : "После записи") + " EEPROM (" +
               PartText(meant.size()) + ") отличается от " + (erasing ? "чистой" : "записанного") + " в " +
               std::to_string(differing) + " словах: " + named +
               (differing > kMismatchesNamed ? "; ..." : "") +
               ". EEPROM защищена от записи, неисправна или её объём определён неверно.");
    return failure;
  }
};

#define Q7_WITH_EEPROM(handle)                                    \
  Q7_WITH_ADAPTER(handle);                                        \
  eeprom::Chip chip;                                              \
  if (!eeprom::ChipForDeviceType(dev->listed.type, chip)) {       \
    impl_->SetError("EEPROM этой микросхемы не поддерживается."); \
    return FT_NOT_SUPPORTED;                                      \
  }                                                               \
  EepromSession session{impl_->errors, ctx, chip};

FT_STATUS LibftdiLibrary::FT_EE_UARead(FT_HANDLE handle, UCHAR* data, DWORD dataLen, DWORD* bytesRead) {
  Q7_WITH_EEPROM(handle);
  if (data == nullptr && dataLen > 0) return FT_INVALID_PARAMETER;
  eeprom::Layout layout;
  eeprom::Image image;
  if (const FT_STATUS status = session.ReadImage(layout, image); status != FT_OK) return status;
  const FT_STATUS status = eeprom::ReadUserArea(layout, image, data, dataLen, bytesRead);
  if (status == FT_EEPROM_NOT_PROGRAMMED) impl_->SetError(NotProgrammedText(layout, image));
  return status;
}

FT_STATUS LibftdiLibrary::FT_EE_UASize(FT_HANDLE handle, DWORD* size) {
  Q7_WITH_EEPROM(handle);
  if (size == nullptr) return FT_INVALID_PARAMETER;
  eeprom::Layout layout;
  eeprom::Image image;
  if (const FT_STATUS status = session.ReadImage(layout, image); status != FT_OK) return status;
  eeprom::UserAreaPlace place;
  const FT_STATUS status = eeprom::FindUserArea(layout, image, place);
  if (status == FT_OK) *size = static_cast<DWORD>(place.size);
  if (status == FT_EEPROM_NOT_PROGRAMMED) impl_->SetError(NotProgrammedText(layout, image));
  return status;
}

FT_STATUS LibftdiLibrary::FT_EE_UAWrite(FT_HANDLE handle, UCHAR* data, DWORD dataLen) {
  Q7_WITH_EEPROM(handle);
  if (data == nullptr && dataLen > 0) return FT_INVALID_PARAMETER;
  eeprom::PartProbe probe;
  if (const FT_STATUS status = session.Probe(probe); status != FT_OK) return status;
  eeprom::Layout layout;
  if (const FT_STATUS status = session.LayoutToProgram(probe, false, layout); status != FT_OK) return status;
  eeprom::Image image = probe.image;
  const FT_STATUS status = eeprom::WriteUserArea(layout, image, data, dataLen);
  if (status == FT_EEPROM_NOT_PROGRAMMED) {
    impl_->SetError(NotProgrammedText(layout, probe.image));
    return status;
  }
  if (status == FT_INVALID_PARAMETER) {
    eeprom::UserAreaPlace place;
    eeprom::FindUserArea(layout, probe.image, place);
    impl_->SetError("В User Area этой EEPROM помещается " + std::to_string(place.size) +
                    " байт, а записать нужно " + std::to_string(dataLen) + ".");
    return status;
  }
  if (status != FT_OK) return status;
  return session.Program(layout, probe.image, image);
}

FT_STATUS LibftdiLibrary::FT_EE_Read(FT_HANDLE handle, FT_PROGRAM_DATA* data) {
  Q7_WITH_EEPROM(handle);
  if (data == nullptr) return FT_INVALID_PARAMETER;
  eeprom::Layout layout;
  eeprom::Image image;
  if (const FT_STATUS status = session.ReadImage(layout, image); status != FT_OK) return status;
  eeprom::Descriptor descriptor;
  if (const FT_STATUS status = eeprom::Decode(layout, image, descriptor); status != FT_OK) {
    if (status == FT_EEPROM_NOT_PROGRAMMED) impl_->SetError(NotProgrammedText(layout, image));
    return status;
  }
  eeprom::ToRecord(descriptor, *data);
  return FT_OK;
}

FT_STATUS LibftdiLibrary::FT_EE_Program(FT_HANDLE handle, FT_PROGRAM_DATA* data) {
  Q7_WITH_EEPROM(handle);
  if (data == nullptr) return FT_INVALID_PARAMETER;
  eeprom::PartProbe probe;
  if (const FT_STATUS status = session.Probe(probe); status != FT_OK) return status;
  eeprom::Layout layout;
  if (const FT_STATUS status = session.LayoutToProgram(probe, true, layout); status != FT_OK) return status;
  // The descriptor's words change; the upper half of a 93C66 keeps what it holds, as on the bench.
  eeprom::Image meant = probe.image;
  if (const FT_STATUS status = eeprom::EncodeOnto(layout, eeprom::FromRecord(*data), meant);
      status != FT_OK) {
    impl_->SetError(
        "Дескриптор не помещается в EEPROM (" + PartText(layout.words) +
        ") или неверен: строки длиннее места, нулевой байт в строке или потребляемый ток больше " +
        std::to_string(eeprom::kMaxPowerLimit) + " мА.");
    return status;
  }
  return session.Program(layout, probe.image, meant);
}

FT_STATUS LibftdiLibrary::FT_EraseEE(FT_HANDLE handle) {
  Q7_WITH_EEPROM(handle);
  // The size is told before the erase: a blank part no longer shows it. Unknown, the check covers the
  // biggest part (a smaller one wraps, and reads its own words again).
  eeprom::PartProbe probe;
  if (session.Probe(probe) != FT_OK) return FT_EEPROM_ERASE_FAILED;
  const std::size_t words = probe.words != 0 ? probe.words : eeprom::k93C66Words;
  if (const int result = VendorOut(ctx, kEraseEepromRequest, 0, 0); result < 0) {
    session.usbError = result;
    session.TransferFailed("очистить EEPROM");
    return FT_EEPROM_ERASE_FAILED;
  }
  return session.Verify(eeprom::Image(words, 0xFFFF), FT_EEPROM_ERASE_FAILED);
}

FT_STATUS LibftdiLibrary::FT_ReadEE(FT_HANDLE handle, DWORD wordOffset, WORD* value) {
  Q7_WITH_ADAPTER(handle);
  if (value == nullptr || wordOffset > 0xFFFF) return FT_INVALID_PARAMETER;
  std::uint16_t word = 0;
  if (const int result = ReadWord(ctx, wordOffset, word); result < 0) {
    impl_->SetError(TransferFailureText("прочитать EEPROM", result, ReadTimeout(ctx)));
    return FT_EEPROM_READ_FAILED;
  }
  *value = word;
  return FT_OK;
}

FT_STATUS LibftdiLibrary::FT_GetDeviceInfo(FT_HANDLE handle, FT_DEVICE* type, DWORD* id, char* serialNumber,
                                           char* description, void*) {
  Q7_WITH_ADAPTER(handle);
  (void)ctx;
  if (type != nullptr) *type = dev->listed.type;
  if (id != nullptr) *id = (DWORD{dev->listed.vendorId} << 16) | dev->listed.productId;
  CopyText(dev->listed.serial, serialNumber, kSerialNumberBufferSize);
  CopyText(dev->listed.description, description, kDescriptionBufferSize);
  return FT_OK;
}

std::string LibftdiLibrary::PhysicalAdapterKey(FT_HANDLE handle) {
  std::shared_ptr<OpenAdapter> dev = impl_->Find(handle);
  if (!dev || dev->listed.portPath.empty()) return {};
  return "usb:" + dev->listed.portPath;
}

}  // namespace adapter::libftdi
