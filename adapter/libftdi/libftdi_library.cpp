#include "adapter/libftdi/libftdi_library.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "adapter/eeprom/codec.h"
#include "adapter/libftdi/chip_rules.h"

namespace adapter::libftdi {

namespace {

constexpr std::uint8_t kVendorIn = 0xC0;
constexpr std::uint8_t kVendorOut = 0x40;
constexpr std::uint8_t kReadEepromRequest = 0x90;
constexpr std::uint8_t kWriteEepromRequest = 0x91;
constexpr std::uint8_t kEraseEepromRequest = 0x92;
constexpr std::uint8_t kSetBaudRequest = 0x03;
constexpr unsigned kMaxTimeoutMs = 60000;

const char kUdevRule[] = "packaging/udev/70-quorin7box-ftdi.rules";

// One adapter (one channel of a multi-channel chip) as the listing sees it, in the order FT_Open numbers
// them.
struct ListedAdapter {
  libusb_device* device = nullptr;  // valid while the Enumeration lives
  std::vector<int> location;        // bus, port path, address: the sort key
  FT_DEVICE type = FT_DEVICE_UNKNOWN;
  int channel = 0;  // 0-based channel of the chip
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::string description;  // as listed ("<description> A" on a two-channel chip)
  std::string serial;
  std::string problem;  // why the device's strings could not be read (no permission, ...)
  bool noPermission = false;
};

std::string Where(const ListedAdapter& a) {
  char text[96];
  std::snprintf(text, sizeof text, "%04x:%04x on USB bus %d, device %d", a.vendorId, a.productId,
                a.location.front(), a.location.back());
  return text;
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
      error = std::string("cannot search the USB bus: ") + ftdi_get_error_string(context);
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
    a.location.push_back(libusb_get_bus_number(device));
    std::uint8_t ports[8];
    const int depth = libusb_get_port_numbers(device, ports, sizeof ports);
    for (int i = 0; i < depth; ++i) a.location.push_back(ports[i]);
    a.location.push_back(libusb_get_device_address(device));
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) != 0) {
      a.problem = "cannot read the device descriptor";
      return a;
    }
    a.vendorId = descriptor.idVendor;
    a.productId = descriptor.idProduct;
    a.type = DeviceTypeFromBcd(descriptor.bcdDevice, descriptor.iSerialNumber != 0);
    libusb_device_handle* handle = nullptr;
    const int opened = libusb_open(device, &handle);
    if (opened != 0) {
      a.noPermission = opened == LIBUSB_ERROR_ACCESS;
      a.problem = a.noPermission ? NoPermissionText(Where(a))
                                 : std::string("cannot open ") + Where(a) + ": " + libusb_strerror(opened);
      return a;
    }
    unsigned char text[256];
    if (descriptor.iProduct != 0) {
      const int n = libusb_get_string_descriptor_ascii(handle, descriptor.iProduct, text, sizeof text);
      if (n > 0) a.description.assign(reinterpret_cast<char*>(text), static_cast<std::size_t>(n));
    }
    if (descriptor.iSerialNumber != 0) {
      const int n = libusb_get_string_descriptor_ascii(handle, descriptor.iSerialNumber, text, sizeof text);
      if (n > 0) a.serial.assign(reinterpret_cast<char*>(text), static_cast<std::size_t>(n));
    }
    libusb_close(handle);
    return a;
  }

  ftdi_device_list* list_ = nullptr;
};

struct ContextDeleter {
  void operator()(ftdi_context* context) const { ftdi_free(context); }
};
using ContextPtr = std::unique_ptr<ftdi_context, ContextDeleter>;

// The last failure's text, readable from any thread.
class ErrorText {
 public:
  void Set(std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    text_ = std::move(text);
  }
  std::string Get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

void CopyText(const std::string& text, char* buffer, std::size_t capacity) {
  if (buffer == nullptr) return;
  const std::size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

}  // namespace

std::string NoPermissionText(const std::string& where) {
  return "No permission to use the USB adapter " + where +
         ". Install the udev rule shipped with Quorin7Box: sudo cp " + kUdevRule +
         " /etc/udev/rules.d/ && sudo udevadm control --reload-rules && sudo udevadm trigger, then unplug "
         "the adapter and plug it in again (or log in anew).";
}

std::string DeviceBusyText(const std::string& where) {
  return "The USB adapter " + where +
         " is in use by another program (another Quorin7Box or Ulvenstack, or a terminal program on its "
         "serial port). Close that program and try again.";
}

std::string UnpluggedText(const std::string& what) {
  return what + " failed: the adapter does not answer (was it unplugged?).";
}

// One open adapter. Its mutex keeps the calls on one handle in order and keeps FT_Close from freeing the
// context while another thread's call is still running on it.
struct OpenAdapter {
  std::mutex mutex;
  ContextPtr context;  // null once closed
  ListedAdapter listed;
  unsigned timeoutMs = 1000;
};

struct LibftdiLibrary::Impl {
  Options options;
  mutable std::mutex tableMutex;  // guards `open` and `nextId`
  std::map<std::uintptr_t, std::shared_ptr<OpenAdapter>> open;
  std::uintptr_t nextId = 1;
  ErrorText error;

  void SetError(std::string text) { error.Set(std::move(text)); }

  std::shared_ptr<OpenAdapter> Find(FT_HANDLE handle) {
    std::lock_guard<std::mutex> lock(tableMutex);
    auto it = open.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == open.end()) return nullptr;
    return it->second;
  }

  ContextPtr NewContext(std::string& error) {
    ContextPtr context(ftdi_new());
    if (!context) {
      error = "libusb cannot be started on this machine (no USB support, or /dev/bus/usb is missing)";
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
    std::string problems;
    for (const ListedAdapter& a : enumeration.adapters) {
      descriptions.push_back(a.description);
      serials.push_back(a.serial);
      if (!a.problem.empty() && a.channel == 0) problems += (problems.empty() ? "" : "\n") + a.problem;
    }
    SetError(problems);
    return FT_OK;
  }
};

std::unique_ptr<AdapterLibrary> CreateLibftdiLibrary(std::string& error) { return LibftdiLibrary::Create(error); }

std::unique_ptr<LibftdiLibrary> LibftdiLibrary::Create(std::string& error) { return Create(Options{}, error); }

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

std::string LibftdiLibrary::LastErrorText() const {
  return impl_->error.Get();
}

FT_STATUS LibftdiLibrary::FT_ListDevices(void* pArg1, void* pArg2, DWORD flags) {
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
    impl_->SetError("There is no adapter number " + std::to_string(deviceNumber) + " (" +
                    std::to_string(enumeration.adapters.size()) + " attached).");
    return FT_DEVICE_NOT_FOUND;
  }
  const ListedAdapter& listed = enumeration.adapters[static_cast<std::size_t>(deviceNumber)];
  if (listed.noPermission) {
    impl_->SetError(listed.problem);
    return FT_DEVICE_NOT_OPENED;
  }
  // The channel is chosen before opening: each channel of an FT2232C is its own interface and context.
  if (ChannelCount(listed.type) > 1) {
    ftdi_set_interface(context.get(), static_cast<ftdi_interface>(INTERFACE_A + listed.channel));
  }
  const int opened = ftdi_usb_open_dev(context.get(), listed.device);
  if (opened < 0) {
    const std::string where = Where(listed);
    switch (opened) {
      case -5:
        impl_->SetError(DeviceBusyText(where));
        break;
      case -8:
        impl_->SetError(NoPermissionText(where));
        break;
      case -3:
        impl_->SetError("Cannot open the USB adapter " + where + ": " + ftdi_get_error_string(context.get()));
        break;
      default:
        impl_->SetError(UnpluggedText("Opening the USB adapter " + where) + " (" +
                        ftdi_get_error_string(context.get()) + ")");
    }
    return FT_DEVICE_NOT_OPENED;
  }
  auto dev = std::make_shared<OpenAdapter>();
  dev->listed = listed;
  dev->listed.device = nullptr;  // the enumeration's reference ends with this call
  dev->context = std::move(context);
  dev->timeoutMs = impl_->options.usbTimeoutMs;
  {
    std::lock_guard<std::mutex> lock(impl_->tableMutex);
    const std::uintptr_t id = impl_->nextId++;
    impl_->open[id] = dev;
    *handle = reinterpret_cast<FT_HANDLE>(id);
  }
  impl_->SetError("");
  return FT_OK;
}

FT_STATUS LibftdiLibrary::FT_Close(FT_HANDLE handle) {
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

// Runs `body` on the open adapter behind `handle`, one call at a time per handle.
#define Q7_WITH_ADAPTER(handle)                              \
  std::shared_ptr<OpenAdapter> dev = impl_->Find(handle);     \
  if (!dev) return FT_INVALID_HANDLE;                     \
  std::lock_guard<std::mutex> adapterLock(dev->mutex);    \
  if (!dev->context) return FT_INVALID_HANDLE;            \
  ftdi_context* ctx = dev->context.get();

FT_STATUS LibftdiLibrary::FT_Write(FT_HANDLE handle, void* buffer, DWORD bytesToWrite, DWORD* bytesWritten) {
  Q7_WITH_ADAPTER(handle);
  if (bytesWritten != nullptr) *bytesWritten = 0;
  if (bytesToWrite == 0) return FT_OK;
  if (buffer == nullptr || bytesToWrite > 0x7FFFFFFF) return FT_INVALID_PARAMETER;
  // One FT_Write is one call of libftdi, which sends up to its write chunk size (4096 bytes or what
  // FT_SetUSBParameters set) as one USB transfer: a one-byte write is exactly one transfer.
  const int written = ftdi_write_data(ctx, static_cast<const unsigned char*>(buffer), static_cast<int>(bytesToWrite));
  if (written < 0) {
    impl_->SetError(UnpluggedText("Writing to the adapter") + " (" + ftdi_get_error_string(ctx) + ")");
    return FT_IO_ERROR;
  }
  if (bytesWritten != nullptr) *bytesWritten = static_cast<DWORD>(written);
  return FT_OK;
}

FT_STATUS LibftdiLibrary::FT_SetBitMode(FT_HANDLE handle, UCHAR mask, UCHAR enable) {
  Q7_WITH_ADAPTER(handle);
  if (dev->listed.type == FT_DEVICE_AM && enable != FT_BITMODE_RESET) return FT_NOT_SUPPORTED;
  if (ftdi_set_bitmode(ctx, mask, enable) < 0) {
    impl_->SetError(UnpluggedText("Setting the bit mode") + " (" + ftdi_get_error_string(ctx) + ")");
    return FT_IO_ERROR;
  }
  return FT_OK;
}

FT_STATUS LibftdiLibrary::FT_GetBitMode(FT_HANDLE handle, UCHAR* pinLevels) {
  Q7_WITH_ADAPTER(handle);
  if (pinLevels == nullptr) return FT_INVALID_PARAMETER;
  unsigned char pins = 0;
  if (ftdi_read_pins(ctx, &pins) < 0) {
    impl_->SetError(UnpluggedText("Reading the pins") + " (" + ftdi_get_error_string(ctx) + ")");
    return FT_IO_ERROR;
  }
  *pinLevels = pins;
  return FT_OK;
}

FT_STATUS LibftdiLibrary::FT_Purge(FT_HANDLE handle, ULONG mask) {
  Q7_WITH_ADAPTER(handle);
  if ((mask & ~(FT_PURGE_RX | FT_PURGE_TX)) != 0) return FT_INVALID_PARAMETER;
  // FT_PURGE_RX empties what the adapter has received for the PC, FT_PURGE_TX what the PC sent the
  // adapter: libftdi's tciflush and tcoflush.
  int result = 0;
  if (mask == (FT_PURGE_RX | FT_PURGE_TX)) {
    result = ftdi_tcioflush(ctx);
  } else if (mask == FT_PURGE_RX) {
    result = ftdi_tciflush(ctx);
  } else if (mask == FT_PURGE_TX) {
    result = ftdi_tcoflush(ctx);
  }
  if (result < 0) {
    impl_->SetError(UnpluggedText("Purging the adapter's buffers") + " (" + ftdi_get_error_string(ctx) + ")");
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
  dev->timeoutMs = static_cast<unsigned>(std::max(ctx->usb_read_timeout, ctx->usb_write_timeout));
  return FT_OK;
}

FT_STATUS LibftdiLibrary::FT_SetLatencyTimer(FT_HANDLE handle, UCHAR timer) {
  Q7_WITH_ADAPTER(handle);
  if (dev->listed.type == FT_DEVICE_AM) return FT_NOT_SUPPORTED;
  if (timer == 0) return FT_INVALID_PARAMETER;
  if (ftdi_set_latency_timer(ctx, timer) < 0) {
    impl_->SetError(UnpluggedText("Setting the latency timer") + " (" + ftdi_get_error_string(ctx) + ")");
    return FT_IO_ERROR;
  }
  return FT_OK;
}

FT_STATUS LibftdiLibrary::FT_SetUSBParameters(FT_HANDLE handle, ULONG inTransferSize, ULONG outTransferSize) {
  Q7_WITH_ADAPTER(handle);
  // Sizes are multiples of 64 from 64 to 64 KiB; 0 leaves a size as it is (a zero chunk size would make
  // libftdi loop for ever).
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
  const int result = libusb_control_transfer(ctx->usb_dev, kVendorOut, kSetBaudRequest, value, index, nullptr, 0,
                                             static_cast<unsigned>(ctx->usb_write_timeout));
  if (result < 0) {
    impl_->SetError(UnpluggedText("Setting the baud rate") + " (" + libusb_strerror(result) + ")");
    return FT_IO_ERROR;
  }
  return FT_OK;
}

namespace {

// Raw EEPROM word access: libftdi writes only above word 0x80 and only on a 93C66, so the words go
// through the chip's own requests.
int ReadWord(ftdi_context* ctx, unsigned address, std::uint16_t& word) {
  unsigned char bytes[2];
  const int result = libusb_control_transfer(ctx->usb_dev, kVendorIn, kReadEepromRequest, 0,
                                             static_cast<std::uint16_t>(address), bytes, 2,
                                             static_cast<unsigned>(ctx->usb_read_timeout));
  if (result < 0) return result;
  if (result != 2) return LIBUSB_ERROR_IO;
  word = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
  return 0;
}

int WriteWord(ftdi_context* ctx, unsigned address, std::uint16_t word) {
  return libusb_control_transfer(ctx->usb_dev, kVendorOut, kWriteEepromRequest, word,
                                 static_cast<std::uint16_t>(address), nullptr, 0,
                                 static_cast<unsigned>(ctx->usb_write_timeout));
}

}  // namespace

// The EEPROM operations share these steps; each reports through the library's last error text.
struct EepromAccess {
  ErrorText& errors;
  ftdi_context* ctx;
  eeprom::Chip chip;

  FT_STATUS ReadImage(eeprom::Image& image) {
    image.assign(eeprom::WordCount(chip), 0xFFFF);
    for (std::size_t k = 0; k < image.size(); ++k) {
      const int result = ReadWord(ctx, static_cast<unsigned>(k), image[k]);
      if (result < 0) {
        errors.Set(UnpluggedText("Reading the EEPROM") + " (" + libusb_strerror(result) + ")");
        return FT_EEPROM_READ_FAILED;
      }
    }
    return FT_OK;
  }

  // Writes the words of `image` that differ from `old` (all of them when `old` is empty), the checksum
  // word last, and reads every written word back.
  FT_STATUS WriteImage(const eeprom::Image& old, const eeprom::Image& image) {
    const std::size_t last = image.size() - 1;
    auto put = [&](std::size_t k) -> FT_STATUS {
      if (!old.empty() && old[k] == image[k]) return FT_OK;
      int result = WriteWord(ctx, static_cast<unsigned>(k), image[k]);
      std::uint16_t back = 0;
      if (result >= 0) result = ReadWord(ctx, static_cast<unsigned>(k), back);
      if (result < 0) {
        errors.Set(UnpluggedText("Writing the EEPROM") + " (" + libusb_strerror(result) + ")");
        return FT_EEPROM_WRITE_FAILED;
      }
      if (back != image[k]) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "EEPROM word 0x%02zx reads back 0x%04x after writing 0x%04x: the EEPROM is missing, "
                      "write-protected or worn out.",
                      k, back, image[k]);
        errors.Set(text);
        return FT_EEPROM_WRITE_FAILED;
      }
      return FT_OK;
    };
    for (std::size_t k = 0; k < last; ++k) {
      if (const FT_STATUS status = put(k); status != FT_OK) return status;
    }
    return put(last);
  }
};

#define Q7_WITH_EEPROM(handle)                                                        \
  Q7_WITH_ADAPTER(handle);                                                            \
  eeprom::Chip chip;                                                                  \
  if (!eeprom::ChipForDeviceType(dev->listed.type, chip)) return FT_NOT_SUPPORTED; \
  EepromAccess access{impl_->error, ctx, chip};

FT_STATUS LibftdiLibrary::FT_EE_UARead(FT_HANDLE handle, UCHAR* data, DWORD dataLen, DWORD* bytesRead) {
  Q7_WITH_EEPROM(handle);
  if (data == nullptr && dataLen > 0) return FT_INVALID_PARAMETER;
  eeprom::Image image;
  if (const FT_STATUS status = access.ReadImage(image); status != FT_OK) return status;
  return eeprom::ReadUserArea(chip, image, data, dataLen, bytesRead);
}

FT_STATUS LibftdiLibrary::FT_EE_UASize(FT_HANDLE handle, DWORD* size) {
  Q7_WITH_EEPROM(handle);
  if (size == nullptr) return FT_INVALID_PARAMETER;
  eeprom::Image image;
  if (const FT_STATUS status = access.ReadImage(image); status != FT_OK) return status;
  eeprom::UserAreaPlace place;
  const FT_STATUS status = eeprom::FindUserArea(chip, image, place);
  if (status == FT_OK) *size = static_cast<DWORD>(place.size);
  return status;
}

FT_STATUS LibftdiLibrary::FT_EE_UAWrite(FT_HANDLE handle, UCHAR* data, DWORD dataLen) {
  Q7_WITH_EEPROM(handle);
  if (data == nullptr && dataLen > 0) return FT_INVALID_PARAMETER;
  eeprom::Image old;
  if (const FT_STATUS status = access.ReadImage(old); status != FT_OK) return status;
  eeprom::Image image = old;
  if (const FT_STATUS status = eeprom::WriteUserArea(chip, image, data, dataLen); status != FT_OK) return status;
  return access.WriteImage(old, image);
}

FT_STATUS LibftdiLibrary::FT_EE_Read(FT_HANDLE handle, FT_PROGRAM_DATA* data) {
  Q7_WITH_EEPROM(handle);
  if (data == nullptr) return FT_INVALID_PARAMETER;
  eeprom::Image image;
  if (const FT_STATUS status = access.ReadImage(image); status != FT_OK) return status;
  eeprom::Descriptor descriptor;
  if (const FT_STATUS status = eeprom::Decode(chip, image, descriptor); status != FT_OK) return status;
  eeprom::ToRecord(descriptor, *data);
  return FT_OK;
}

FT_STATUS LibftdiLibrary::FT_EE_Program(FT_HANDLE handle, FT_PROGRAM_DATA* data) {
  Q7_WITH_EEPROM(handle);
  if (data == nullptr) return FT_INVALID_PARAMETER;
  eeprom::Image image;
  if (const FT_STATUS status = eeprom::Encode(chip, eeprom::FromRecord(*data), image); status != FT_OK) {
    return status;
  }
  return access.WriteImage({}, image);
}

FT_STATUS LibftdiLibrary::FT_EraseEE(FT_HANDLE handle) {
  Q7_WITH_EEPROM(handle);
  const int result = libusb_control_transfer(ctx->usb_dev, kVendorOut, kEraseEepromRequest, 0, 0, nullptr, 0,
                                             static_cast<unsigned>(ctx->usb_write_timeout));
  if (result < 0) {
    impl_->SetError(UnpluggedText("Erasing the EEPROM") + " (" + libusb_strerror(result) + ")");
    return FT_EEPROM_ERASE_FAILED;
  }
  eeprom::Image image;
  if (const FT_STATUS status = access.ReadImage(image); status != FT_OK) return FT_EEPROM_ERASE_FAILED;
  if (std::any_of(image.begin(), image.end(), [](std::uint16_t w) { return w != 0xFFFF; })) {
    impl_->SetError("The EEPROM still holds data after the erase.");
    return FT_EEPROM_ERASE_FAILED;
  }
  return FT_OK;
}

FT_STATUS LibftdiLibrary::FT_ReadEE(FT_HANDLE handle, DWORD wordOffset, WORD* value) {
  Q7_WITH_ADAPTER(handle);
  if (value == nullptr || wordOffset > 0xFFFF) return FT_INVALID_PARAMETER;
  std::uint16_t word = 0;
  const int result = ReadWord(ctx, wordOffset, word);
  if (result < 0) {
    impl_->SetError(UnpluggedText("Reading the EEPROM") + " (" + libusb_strerror(result) + ")");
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

}  // namespace adapter::libftdi
