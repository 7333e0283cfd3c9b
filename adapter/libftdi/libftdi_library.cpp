#include "adapter/libftdi/libftdi_library.h"

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "adapter/chips.h"
#include "adapter/details.h"
#include "adapter/eeprom/codec.h"
#include "adapter/eeprom/part_probe.h"
#include "adapter/libftdi/chip_rules.h"
#include "adapter/libftdi/eeprom_io.h"
#include "adapter/libftdi/enumeration.h"
#include "adapter/libftdi/texts.h"
#include "adapter/libftdi/usb_libraries.h"
#include "adapter/libftdi/usb_requests.h"
#include "adapter/text_buffer.h"

// The FT_* operations over libftdi: opening and closing channels, the per-handle settings and pins, and
// the EEPROM operations on top of eeprom_io.h. Listing is in enumeration.*, the texts in texts.*.
namespace adapter::libftdi {

namespace {

constexpr unsigned kMaxTimeoutMs = 60000;
constexpr unsigned kOpenBaudRate = 9600;        // what a channel is set to when it is opened
constexpr unsigned kDefaultMaxPacketSize = 64;  // full-speed chips
constexpr std::uint8_t kPowerOnLatency = 16;    // ms, every chip's latency timer after power-on

// libftdi's own numbering of the chips, as the chip table keeps it; a type without a row is taken for a
// BM, as libftdi takes a bcdDevice it does not know.
static_assert(TYPE_AM == 0 && TYPE_BM == 1 && TYPE_2232C == 2 && TYPE_R == 3 && TYPE_2232H == 4 &&
              TYPE_4232H == 5 && TYPE_232H == 6 && TYPE_230X == 7);
ftdi_chip_type LibftdiChipType(FT_DEVICE type) {
  const ChipInfo* row = FindChip(type);
  return static_cast<ftdi_chip_type>(row != nullptr ? row->libftdiType : TYPE_BM);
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

// One open adapter. Its mutex keeps the calls on one handle in order and keeps FT_Close from freeing the
// context while another thread's call is still running on it.
struct OpenAdapter {
  explicit OpenAdapter(std::shared_ptr<std::atomic<std::uint64_t>> eepromChanges)
      : eeprom(std::move(eepromChanges)) {}
  std::mutex mutex;
  ContextPtr context;  // null once closed
  ListedAdapter listed;
  EepromMemory eeprom;  // what the handle knows of the EEPROM between calls
  // The latency timer as the program set it (the chip's 16 ms until it does), and as the chip has it now:
  // a chip that takes EEPROM writes only at a latency of its own (the FT232R's 0x77) is set to it for the
  // writes and set back after an EEPROM operation.
  std::uint8_t latency = kPowerOnLatency;
  std::uint8_t chipLatency = kPowerOnLatency;
};

struct LibftdiLibrary::Impl {
  Options options;
  mutable std::mutex tableMutex;  // guards `open`, `nextId` and `eepromChanges`
  std::map<std::uintptr_t, std::shared_ptr<OpenAdapter>> open;
  std::uintptr_t nextId = 1;
  // The EEPROM writes through the open handles of each physical adapter (by port path), counted so that
  // a handle forgets the words it holds once another handle on the same EEPROM (the other channel of an
  // FT2232C) has written.
  std::map<std::string, std::weak_ptr<std::atomic<std::uint64_t>>> eepromChanges;
  ThreadDetails errors;

  void SetError(std::string text) { errors.Set(std::move(text)); }
  // A rule's answer (adapter_library.h), with its detail.
  FT_STATUS Answer(const RuleAnswer& answer) {
    if (answer.detail != nullptr) SetError(answer.detail);
    return answer.status;
  }

  // Runs `call(adapter, context)` on the open adapter behind `handle`: clears the thread's detail first,
  // and holds the adapter so that its calls run one at a time. A handle that is not open is
  // FT_INVALID_HANDLE.
  template <typename F>
  FT_STATUS OnAdapter(FT_HANDLE handle, F&& call) {
    errors.Clear();
    std::shared_ptr<OpenAdapter> dev = Find(handle);
    if (!dev) return FT_INVALID_HANDLE;
    std::lock_guard<std::mutex> lock(dev->mutex);
    if (!dev->context) return FT_INVALID_HANDLE;
    return call(*dev, dev->context.get());
  }
  // The same for the EEPROM operations: `call(session)`, on chips whose EEPROM the codec knows.
  template <typename F>
  FT_STATUS OnEeprom(FT_HANDLE handle, F&& call);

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
  if (!LoadUsbLibraries(error)) return nullptr;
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
  std::lock_guard<std::mutex> lock(impl_->tableMutex);
  std::shared_ptr<std::atomic<std::uint64_t>> changes = impl_->eepromChanges[listed.portPath].lock();
  if (!changes) {
    changes = std::make_shared<std::atomic<std::uint64_t>>(0);
    impl_->eepromChanges[listed.portPath] = changes;
  }
  auto dev = std::make_shared<OpenAdapter>(std::move(changes));
  dev->listed = listed;
  dev->listed.device = nullptr;  // the enumeration's reference ends with this call
  dev->context = std::move(context);
  const std::uintptr_t id = impl_->nextId++;
  impl_->open[id] = dev;
  *handle = reinterpret_cast<FT_HANDLE>(id);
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

namespace {

unsigned WriteTimeout(const ftdi_context* ctx) { return static_cast<unsigned>(ctx->usb_write_timeout); }
unsigned ReadTimeout(const ftdi_context* ctx) { return static_cast<unsigned>(ctx->usb_read_timeout); }

}  // namespace

FT_STATUS LibftdiLibrary::FT_Write(FT_HANDLE handle, void* buffer, DWORD bytesToWrite, DWORD* bytesWritten) {
  return impl_->OnAdapter(handle, [&](OpenAdapter&, ftdi_context* ctx) -> FT_STATUS {
    if (bytesWritten != nullptr) *bytesWritten = 0;
    if (bytesToWrite == 0) return FT_OK;
    if (buffer == nullptr || bytesToWrite > 0x7FFFFFFF) return FT_INVALID_PARAMETER;
    // One FT_Write sends up to libftdi's write chunk size (4096 bytes; FT_SetUSBParameters sets only the
    // read side) as one USB transfer, as libftdi's ftdi_write_data does: a one-byte write is exactly one
    // transfer. The transfer is made here so that its libusb error tells a stall from an unplugged adapter.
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
  });
}

FT_STATUS LibftdiLibrary::FT_SetBitMode(FT_HANDLE handle, UCHAR mask, UCHAR enable) {
  return impl_->OnAdapter(handle, [&](OpenAdapter& dev, ftdi_context* ctx) -> FT_STATUS {
    // Nothing goes on the bus for a call the rule decides: an AM would only stall the request.
    if (auto answer = BitModeRule(dev.listed.type, HasBitBang(dev.listed.type), enable))
      return impl_->Answer(*answer);
    const int result = VendorOut(ctx, kSetBitModeRequest, static_cast<std::uint16_t>(mask | (enable << 8)),
                                 static_cast<std::uint16_t>(ctx->index));
    if (result < 0) {
      impl_->SetError(TransferFailureText("переключить режим выводов", result, WriteTimeout(ctx)));
      return FT_IO_ERROR;
    }
    ctx->bitbang_mode = enable;
    ctx->bitbang_enabled = enable != FT_BITMODE_RESET;
    return FT_OK;
  });
}

FT_STATUS LibftdiLibrary::FT_GetBitMode(FT_HANDLE handle, UCHAR* pinLevels) {
  return impl_->OnAdapter(handle, [&](OpenAdapter& dev, ftdi_context* ctx) -> FT_STATUS {
    if (!HasBitBang(dev.listed.type)) {
      // No bit-bang, no pins to read: the chip would only stall the request.
      impl_->SetError(NoBitBangText(dev.listed.type));
      return FT_NOT_SUPPORTED;
    }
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
  });
}

FT_STATUS LibftdiLibrary::FT_Purge(FT_HANDLE handle, ULONG mask) {
  return impl_->OnAdapter(handle, [&](OpenAdapter&, ftdi_context* ctx) -> FT_STATUS {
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
  });
}

FT_STATUS LibftdiLibrary::FT_SetTimeouts(FT_HANDLE handle, ULONG readTimeout, ULONG writeTimeout) {
  return impl_->OnAdapter(handle, [&](OpenAdapter&, ftdi_context* ctx) -> FT_STATUS {
    // A USB transfer must always end: 0 ("no time-out") keeps the backend's time-out, anything above a
    // minute is cut to a minute.
    auto pick = [&](ULONG ms) {
      if (ms == 0) return static_cast<int>(impl_->options.usbTimeoutMs);
      return static_cast<int>(std::min<ULONG>(ms, kMaxTimeoutMs));
    };
    ctx->usb_read_timeout = pick(readTimeout);
    ctx->usb_write_timeout = pick(writeTimeout);
    return FT_OK;
  });
}

FT_STATUS LibftdiLibrary::FT_SetLatencyTimer(FT_HANDLE handle, UCHAR timer) {
  return impl_->OnAdapter(handle, [&](OpenAdapter& dev, ftdi_context* ctx) -> FT_STATUS {
    if (auto answer = LatencyTimerRule(HasLatencyTimer(dev.listed.type), timer))
      return impl_->Answer(*answer);
    const int result = VendorOut(ctx, kSetLatencyRequest, timer, static_cast<std::uint16_t>(ctx->index));
    if (result < 0) {
      impl_->SetError(TransferFailureText("установить таймер задержки", result, WriteTimeout(ctx)));
      return FT_IO_ERROR;
    }
    dev.latency = timer;
    dev.chipLatency = timer;
    return FT_OK;
  });
}

FT_STATUS LibftdiLibrary::FT_SetUSBParameters(FT_HANDLE handle, ULONG inTransferSize,
                                              ULONG /*outTransferSize*/) {
  return impl_->OnAdapter(handle, [&](OpenAdapter&, ftdi_context* ctx) -> FT_STATUS {
    // The IN size becomes libftdi's read chunk size; the OUT size is not used, as in the vendor's library,
    // so writes keep their chunk size.
    if (!ValidInTransferSize(inTransferSize)) return FT_INVALID_PARAMETER;
    ftdi_read_data_set_chunksize(ctx, inTransferSize);
    return FT_OK;
  });
}

FT_STATUS LibftdiLibrary::FT_SetBaudRate(FT_HANDLE handle, ULONG baudRate) {
  return impl_->OnAdapter(handle, [&](OpenAdapter& dev, ftdi_context* ctx) -> FT_STATUS {
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    if (!EncodeBaudRate(dev.listed.type, baudRate, dev.listed.channel, value, index)) {
      return FT_INVALID_BAUD_RATE;
    }
    const int result = VendorOut(ctx, kSetBaudRequest, value, index);
    if (result < 0) {
      impl_->SetError(TransferFailureText("установить скорость", result, WriteTimeout(ctx)));
      return FT_IO_ERROR;
    }
    ctx->baudrate = static_cast<int>(baudRate);
    return FT_OK;
  });
}

// Runs an EEPROM operation on the open adapter behind `handle`, for chips whose EEPROM the codec knows.
// Without reuse the call starts from what the part holds now: the words an earlier call read are forgotten
// (the size is kept).
template <typename F>
FT_STATUS LibftdiLibrary::Impl::OnEeprom(FT_HANDLE handle, F&& call) {
  return OnAdapter(handle, [&](OpenAdapter& dev, ftdi_context* ctx) -> FT_STATUS {
    eeprom::Chip chip;
    if (!eeprom::ChipForDeviceType(dev.listed.type, chip)) {
      SetError(EepromRefusalText(dev.listed.type));
      return FT_NOT_SUPPORTED;
    }
    if (!dev.eeprom.Reuse()) dev.eeprom.ForgetWords();
    EepromSession session{errors, ctx, chip, dev.eeprom};
    session.chipLatency = &dev.chipLatency;
    FT_STATUS status = call(session);
    // The latency the program set comes back once the writes are done.
    if (dev.chipLatency != dev.latency) {
      const int result =
          VendorOut(ctx, kSetLatencyRequest, dev.latency, static_cast<std::uint16_t>(ctx->index));
      if (result < 0 && status == FT_OK) {
        SetError(TransferFailureText("установить таймер задержки", result,
                                     static_cast<unsigned>(ctx->usb_write_timeout)));
        status = FT_IO_ERROR;
      }
      if (result >= 0) dev.chipLatency = dev.latency;
    }
    return status;
  });
}

void LibftdiLibrary::ReuseEepromWords(FT_HANDLE handle, bool reuse) {
  // Not an operation of its own: the detail of the thread's last call stays.
  std::shared_ptr<OpenAdapter> dev = impl_->Find(handle);
  if (!dev) return;
  std::lock_guard<std::mutex> lock(dev->mutex);
  dev->eeprom.SetReuse(reuse);
}

FT_STATUS LibftdiLibrary::FT_EE_UARead(FT_HANDLE handle, UCHAR* data, DWORD dataLen, DWORD* bytesRead) {
  return impl_->OnEeprom(handle, [&](EepromSession& session) -> FT_STATUS {
    if (data == nullptr && dataLen > 0) return FT_INVALID_PARAMETER;
    eeprom::Layout layout;
    eeprom::Image image;
    if (const FT_STATUS status = session.ReadImage(layout, image); status != FT_OK) return status;
    const FT_STATUS status = eeprom::ReadUserArea(layout, image, data, dataLen, bytesRead);
    if (status == FT_EEPROM_NOT_PROGRAMMED) impl_->SetError(NotProgrammedText(layout, image));
    return status;
  });
}

FT_STATUS LibftdiLibrary::FT_EE_UASize(FT_HANDLE handle, DWORD* size) {
  return impl_->OnEeprom(handle, [&](EepromSession& session) -> FT_STATUS {
    if (size == nullptr) return FT_INVALID_PARAMETER;
    eeprom::Layout layout;
    eeprom::Image image;
    if (const FT_STATUS status = session.ReadImage(layout, image); status != FT_OK) return status;
    eeprom::UserAreaPlace place;
    const FT_STATUS status = eeprom::FindUserArea(layout, image, place);
    if (status == FT_OK) *size = static_cast<DWORD>(place.size);
    if (status == FT_EEPROM_NOT_PROGRAMMED) impl_->SetError(NotProgrammedText(layout, image));
    return status;
  });
}

FT_STATUS LibftdiLibrary::FT_EE_UAWrite(FT_HANDLE handle, UCHAR* data, DWORD dataLen) {
  return impl_->OnEeprom(handle, [&](EepromSession& session) -> FT_STATUS {
    if (data == nullptr && dataLen > 0) return FT_INVALID_PARAMETER;
    eeprom::PartProbe probe;
    if (const FT_STATUS status = session.Probe(probe); status != FT_OK) return status;
    eeprom::Layout layout;
    if (const FT_STATUS status = session.LayoutToProgram(probe, false, layout); status != FT_OK)
      return status;
    return session.Change(
        probe,
        [&](const eeprom::Layout& on, const eeprom::Image& current, eeprom::Image& meant) -> FT_STATUS {
          const FT_STATUS status = eeprom::WriteUserArea(on, meant, data, dataLen);
          if (status == FT_EEPROM_NOT_PROGRAMMED) impl_->SetError(NotProgrammedText(on, current));
          if (status == FT_INVALID_PARAMETER) {
            eeprom::UserAreaPlace place;
            eeprom::FindUserArea(on, current, place);
            impl_->SetError("В User Area этой EEPROM помещается " + std::to_string(place.size) +
                            " байт, а записать нужно " + std::to_string(dataLen) + ".");
          }
          return status;
        });
  });
}

FT_STATUS LibftdiLibrary::FT_EE_Read(FT_HANDLE handle, FT_PROGRAM_DATA* data) {
  return impl_->OnEeprom(handle, [&](EepromSession& session) -> FT_STATUS {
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
  });
}

FT_STATUS LibftdiLibrary::FT_EE_Program(FT_HANDLE handle, FT_PROGRAM_DATA* data) {
  return impl_->OnEeprom(handle, [&](EepromSession& session) -> FT_STATUS {
    if (data == nullptr) return FT_INVALID_PARAMETER;
    eeprom::PartProbe probe;
    if (const FT_STATUS status = session.Probe(probe); status != FT_OK) return status;
    eeprom::Layout layout;
    if (const FT_STATUS status = session.LayoutToProgram(probe, true, layout); status != FT_OK) return status;
    const eeprom::Descriptor descriptor = eeprom::FromRecord(*data);
    // The descriptor's words change; the upper half of a 93C66 keeps what it holds, as on the bench.
    return session.Change(
        probe, [&](const eeprom::Layout& on, const eeprom::Image&, eeprom::Image& meant) -> FT_STATUS {
          const FT_STATUS status = eeprom::EncodeOnto(on, descriptor, meant);
          if (status != FT_OK) {
            impl_->SetError(
                "Дескриптор не помещается в EEPROM (" + PartText(on.words) +
                ") или неверен: строки длиннее места, нулевой байт в строке или потребляемый ток больше " +
                std::to_string(eeprom::kMaxPowerLimit) + " мА.");
          }
          return status;
        });
  });
}

FT_STATUS LibftdiLibrary::FT_EraseEE(FT_HANDLE handle) {
  return impl_->OnEeprom(handle, [&](EepromSession& session) -> FT_STATUS {
    if (auto answer = EraseRule(session.chip)) return impl_->Answer(*answer);
    // The size is told before the erase (unless the handle knows it): a blank part no longer shows it,
    // and the handle keeps it for programming the blank part. Unknown, the check covers the biggest part
    // (a smaller one wraps, and reads its own words again).
    std::size_t words = session.memory.PartWords();
    if (words == 0) {
      eeprom::PartProbe probe;
      if (session.Probe(probe) != FT_OK) return FT_EEPROM_ERASE_FAILED;
      words = probe.words != 0 ? probe.words : eeprom::k93C66Words;
    }
    // The words held are the old ones: only the read-back below tells what the part holds now.
    session.memory.Erased();
    if (const int result = VendorOut(session.ctx, kEraseEepromRequest, 0, 0); result < 0) {
      session.usbError = result;
      session.TransferFailed("очистить EEPROM");
      return FT_EEPROM_ERASE_FAILED;
    }
    return session.Verify(eeprom::Image(words, 0xFFFF), FT_EEPROM_ERASE_FAILED);
  });
}

FT_STATUS LibftdiLibrary::FT_ReadEE(FT_HANDLE handle, DWORD wordOffset, WORD* value) {
  return impl_->OnAdapter(handle, [&](OpenAdapter& dev, ftdi_context* ctx) -> FT_STATUS {
    if (value == nullptr) return FT_INVALID_PARAMETER;
    // The request carries the low 16 bits of the address, and the part decodes only its own low bits of
    // those: any address reads the word at address AND (words - 1), as on every backend.
    const unsigned address = wordOffset & 0xFFFF;
    std::uint16_t word = 0;
    if (dev.eeprom.Reuse() && dev.eeprom.Known(address, word)) {
      *value = word;
      return FT_OK;
    }
    if (const int result = ReadWord(ctx, address, word); result < 0) {
      impl_->SetError(TransferFailureText("прочитать EEPROM", result, ReadTimeout(ctx)));
      return FT_EEPROM_READ_FAILED;
    }
    if (dev.eeprom.Reuse()) dev.eeprom.Read(address, word);
    *value = word;
    return FT_OK;
  });
}

FT_STATUS LibftdiLibrary::FT_WriteEE(FT_HANDLE handle, DWORD wordOffset, WORD value) {
  return impl_->OnAdapter(handle, [&](OpenAdapter& dev, ftdi_context* ctx) -> FT_STATUS {
    // The address as FT_ReadEE sends it: the part itself wraps it round.
    const unsigned address = wordOffset & 0xFFFF;
    // A chip that takes writes only at a latency of its own is set to it and left there: one word is
    // commonly one of many, and the program's next FT_SetLatencyTimer sets its own value again.
    const EepromRules* rules = FindEepromRules(dev.listed.type);
    if (rules != nullptr && rules->access.writeLatency != 0 &&
        dev.chipLatency != rules->access.writeLatency) {
      const int result = VendorOut(ctx, kSetLatencyRequest, rules->access.writeLatency,
                                   static_cast<std::uint16_t>(ctx->index));
      if (result < 0) {
        impl_->SetError(TransferFailureText("установить таймер задержки", result, WriteTimeout(ctx)));
        return FT_EEPROM_WRITE_FAILED;
      }
      dev.chipLatency = rules->access.writeLatency;
    }
    if (const int result = WriteWord(ctx, address, value); result < 0) {
      dev.eeprom.Erased();  // the word may or may not have been written
      impl_->SetError(TransferFailureText("записать EEPROM", result, WriteTimeout(ctx)));
      return FT_EEPROM_WRITE_FAILED;
    }
    dev.eeprom.Wrote(address);
    return FT_OK;
  });
}

FT_STATUS LibftdiLibrary::FT_GetDeviceInfo(FT_HANDLE handle, FT_DEVICE* type, DWORD* id, char* serialNumber,
                                           char* description, void*) {
  return impl_->OnAdapter(handle, [&](OpenAdapter& dev, ftdi_context*) -> FT_STATUS {
    if (type != nullptr) *type = dev.listed.type;
    if (id != nullptr) *id = (DWORD{dev.listed.vendorId} << 16) | dev.listed.productId;
    CopyText(dev.listed.serial, serialNumber, kSerialNumberBufferSize);
    CopyText(dev.listed.description, description, kDescriptionBufferSize);
    return FT_OK;
  });
}

std::string LibftdiLibrary::PhysicalAdapterKey(FT_HANDLE handle) {
  std::shared_ptr<OpenAdapter> dev = impl_->Find(handle);
  if (!dev || dev->listed.portPath.empty()) return {};
  return "usb:" + dev->listed.portPath;
}

}  // namespace adapter::libftdi
