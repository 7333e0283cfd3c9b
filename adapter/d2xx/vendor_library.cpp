#include "adapter/d2xx/vendor_library.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "adapter/chips.h"
#include "adapter/operations.h"
#include "adapter/text_buffer.h"

#ifdef _WIN32
#include <windows.h>
#define Q7_D2XX_API WINAPI
#else
#include <dlfcn.h>
#define Q7_D2XX_API
#endif

namespace adapter::vendor {

namespace {

#ifdef _WIN32
constexpr const char* kDefaultLibrary = "FTD2XX.dll";
#else
constexpr const char* kDefaultLibrary = "libftd2xx.so";
#endif

// A loaded shared library, unloaded when it goes.
class SharedLibrary {
 public:
  bool Load(const std::string& name, std::string& error) {
#ifdef _WIN32
    module_ = LoadLibraryA(name.c_str());
    if (module_ == nullptr) {
      error = "cannot load " + name + " (Windows error " + std::to_string(GetLastError()) + ")";
      return false;
    }
#else
    module_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module_ == nullptr) {
      const char* why = dlerror();
      error = "cannot load " + name + (why != nullptr ? std::string(": ") + why : std::string());
      return false;
    }
#endif
    return true;
  }
  void* Symbol(const char* name) const {
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module_), name));
#else
    return dlsym(module_, name);
#endif
  }
  ~SharedLibrary() {
    if (module_ == nullptr) return;
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(module_));
#else
    dlclose(module_);
#endif
  }

 private:
  void* module_ = nullptr;
};

// The library's functions as it exports them, one pointer per adapter operation.
struct Functions {
#define Q7_D2XX_POINTER(name, parameters, arguments) FT_STATUS(Q7_D2XX_API* name) parameters = nullptr;
  Q7_ADAPTER_OPERATIONS(Q7_D2XX_POINTER)
#undef Q7_D2XX_POINTER
  // Optional: older libraries do not export it. Null then.
  FT_STATUS(Q7_D2XX_API* GetLibraryVersion)(DWORD*) = nullptr;
};

// Every operation of the list handed to the library's own function as it stands; VendorLibrary overrides
// the ones that need more.
class ForwardingLibrary : public AdapterLibrary {
 public:
  explicit ForwardingLibrary(const Functions& f) : f_(f) {}
#define Q7_D2XX_FORWARD(name, parameters, arguments) \
  FT_STATUS FT_##name parameters override { return f_.name arguments; }
  Q7_ADAPTER_OPERATIONS(Q7_D2XX_FORWARD)
#undef Q7_D2XX_FORWARD

 protected:
  Functions f_;
};

class VendorLibrary : public ForwardingLibrary {
 public:
  VendorLibrary(std::unique_ptr<SharedLibrary> library, const Functions& f)
      : ForwardingLibrary(f), library_(std::move(library)) {}

  FT_STATUS FT_ListDevices(void* pArg1, void* pArg2, DWORD flags) override {
    if (!(flags & FT_LIST_ALL) || (flags & FT_LIST_NUMBER_ONLY)) return f_.ListDevices(pArg1, pArg2, flags);
    // The library fills as many buffers as there are adapters, whatever the table holds: ask for the
    // count, then for each name the table has room for, one at a time into a buffer of our own.
    if (pArg1 == nullptr || pArg2 == nullptr) return FT_INVALID_PARAMETER;
    DWORD count = 0;
    FT_STATUS status = f_.ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY);
    if (status != FT_OK) return status;
    char** table = static_cast<char**>(pArg1);
    const DWORD by = flags & ~(FT_LIST_ALL | FT_LIST_BY_INDEX | FT_LIST_NUMBER_ONLY);
    const std::size_t capacity =
        (by & FT_OPEN_BY_DESCRIPTION) ? kDescriptionBufferSize : kSerialNumberBufferSize;
    for (DWORD i = 0; i < count && table[i] != nullptr; ++i) {
      char name[kDescriptionBufferSize + 64] = {};
      status = f_.ListDevices(reinterpret_cast<void*>(static_cast<std::uintptr_t>(i)), name,
                              FT_LIST_BY_INDEX | by);
      if (status != FT_OK) return status;
      name[sizeof name - 1] = '\0';
      CopyText(name, table[i], capacity);
    }
    *static_cast<DWORD*>(pArg2) = count;
    return FT_OK;
  }
  // The library is handed the record version that carries the chip's own block (FT232R 2, FT2232H 3,
  // FT4232H 4, FT232H 5), whatever version the caller's record has: reading, the caller gets back the
  // blocks its version has; programming from an older record, the chip's block is read first and written
  // back as it was, so a write that does not set the chip's fields keeps them (the pull-down and
  // serial-number bits then come from the record's BM copies).
  FT_STATUS FT_EE_Read(FT_HANDLE h, FT_PROGRAM_DATA* data) override {
    if (data == nullptr) return FT_INVALID_PARAMETER;
    alignas(8) unsigned char record[kRecordBufferSize] = {};
    std::memcpy(record, data, sizeof *data);
    auto* full = reinterpret_cast<FT_PROGRAM_DATA*>(record);
    const DWORD callerVersion = data->Version;
    full->Version = std::max(callerVersion, ChipRecordVersion(h));
    const FT_STATUS status = f_.EE_Read(h, full);
    full->Version = callerVersion;
    std::memcpy(data, record, RecordBytes(callerVersion));
    return status;
  }
  FT_STATUS FT_EE_Program(FT_HANDLE h, FT_PROGRAM_DATA* data) override {
    if (data == nullptr) return FT_INVALID_PARAMETER;
    alignas(8) unsigned char record[kRecordBufferSize] = {};
    std::memcpy(record, data, sizeof *data);
    auto* full = reinterpret_cast<FT_PROGRAM_DATA*>(record);
    const FT_DEVICE type = DeviceType(h);
    const EepromRules* rules = FindEepromRules(type);
    const DWORD chipVersion = rules != nullptr ? rules->recordVersion : 0;
    if (data->Version < chipVersion) {
      // The chip's block as the EEPROM holds it, behind the caller's fields.
      alignas(8) unsigned char read[kRecordBufferSize] = {};
      auto* current = reinterpret_cast<FT_PROGRAM_DATA*>(read);
      char manufacturer[kManufacturerBufferSize + 1] = {}, manufacturerId[kManufacturerIdBufferSize + 1] = {},
                                                  description[kDescriptionBufferSize + 1] = {},
                                                  serial[kSerialNumberBufferSize + 1] = {};
      current->Signature2 = 0xFFFFFFFF;
      current->Version = chipVersion;
      current->Manufacturer = manufacturer;
      current->ManufacturerId = manufacturerId;
      current->Description = description;
      current->SerialNumber = serial;
      if (const FT_STATUS status = f_.EE_Read(h, current); status == FT_OK) {
        const std::size_t ours = RecordBytes(data->Version);
        std::memcpy(record + ours, read + ours, sizeof(FT_PROGRAM_DATA) - ours);
        full->Version = chipVersion;
        if (rules->writes.serialNumberEnable != nullptr)
          full->*rules->writes.serialNumberEnable = data->SerNumEnable;
        if (UCHAR FT_PROGRAM_DATA::*pullDown = PullDownField(type)) full->*pullDown = data->PullDownEnable;
      }
    }
    return f_.EE_Program(h, full);
  }
  // The library's own number, 0x00MMmmbb, on every platform: 2.x on Windows (FTD2XX.dll), 1.4.x for the
  // Linux library. The configurator's minimum (2.1.3) is the Windows library's numbering; which minimum
  // applies where is the configurator's rule, so the number is reported as the library gives it. A library
  // without FT_GetLibraryVersion has no number to report.
  std::optional<DWORD> LibraryVersion() override {
    if (f_.GetLibraryVersion == nullptr) return std::nullopt;
    DWORD version = 0;
    if (f_.GetLibraryVersion(&version) != FT_OK) return std::nullopt;
    return version;
  }
  FT_DEVICE DeviceType(FT_HANDLE h) {
    FT_DEVICE type = FT_DEVICE_UNKNOWN;
    DWORD id = 0;
    char serial[kSerialNumberBufferSize + 16] = {};
    char description[kDescriptionBufferSize + 16] = {};
    if (f_.GetDeviceInfo(h, &type, &id, serial, description, nullptr) != FT_OK) return FT_DEVICE_UNKNOWN;
    return type;
  }
  DWORD ChipRecordVersion(FT_HANDLE h) {
    const EepromRules* rules = FindEepromRules(DeviceType(h));
    return rules != nullptr ? rules->recordVersion : 0;
  }
  // The bytes of the record a version has: each version ends where the next one's block starts.
  static std::size_t RecordBytes(DWORD version) {
    switch (version) {
      case kRecordVersionBm:
        return offsetof(FT_PROGRAM_DATA, Rev5);
      case kRecordVersion2232C:
        return offsetof(FT_PROGRAM_DATA, UseExtOsc);
      case kRecordVersion232R:
        return offsetof(FT_PROGRAM_DATA, PullDownEnable7);
      case kRecordVersion2232H:
        return offsetof(FT_PROGRAM_DATA, PullDownEnable8);
      case kRecordVersion4232H:
        return offsetof(FT_PROGRAM_DATA, PullDownEnableH);
      default:
        return sizeof(FT_PROGRAM_DATA);
    }
  }
  static UCHAR FT_PROGRAM_DATA::*PullDownField(FT_DEVICE type) {
    switch (type) {
      case FT_DEVICE_232R:
        return &FT_PROGRAM_DATA::PullDownEnableR;
      case FT_DEVICE_2232H:
        return &FT_PROGRAM_DATA::PullDownEnable7;
      case FT_DEVICE_4232H:
        return &FT_PROGRAM_DATA::PullDownEnable8;
      case FT_DEVICE_232H:
        return &FT_PROGRAM_DATA::PullDownEnableH;
      default:
        return nullptr;
    }
  }

  // The serial number the library reports, without the channel letter it appends on a chip of several
  // channels (the FT2232C), so that all its channels name one adapter. Nothing without a serial number.
  std::string PhysicalAdapterKey(FT_HANDLE h) override {
    FT_DEVICE type = FT_DEVICE_UNKNOWN;
    DWORD id = 0;
    char serial[kSerialNumberBufferSize + 16] = {};
    char description[kDescriptionBufferSize + 16] = {};
    if (f_.GetDeviceInfo(h, &type, &id, serial, description, nullptr) != FT_OK) return {};
    serial[kSerialNumberBufferSize - 1] = '\0';
    std::string key(serial);
    const int channels = ChannelCount(type);
    if (channels > 1 && !key.empty() && key.back() >= 'A' && key.back() < 'A' + channels) key.pop_back();
    if (key.empty()) return {};
    return "d2xx-serial:" + key;
  }

 private:
  std::unique_ptr<SharedLibrary> library_;
};

}  // namespace

std::unique_ptr<AdapterLibrary> LoadVendorLibrary(const std::filesystem::path& path, std::string& error) {
  const std::string name = path.empty() ? std::string(kDefaultLibrary) : path.string();
  auto library = std::make_unique<SharedLibrary>();
  std::string why;
  if (!library->Load(name, why)) {
    error = "The vendor's D2XX library could not be loaded: " + why +
            ". Install the D2XX driver package, or name the library with --d2xx=PATH.";
    return nullptr;
  }
  Functions f{};
  std::vector<std::string> missing;
  auto bind = [&](auto& slot, const char* symbol, bool required = true) {
    void* address = library->Symbol(symbol);
    if (address == nullptr && required) missing.push_back(symbol);
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(address);
  };
#define Q7_D2XX_BIND(name, parameters, arguments) bind(f.name, "FT_" #name);
  Q7_ADAPTER_OPERATIONS(Q7_D2XX_BIND)
#undef Q7_D2XX_BIND
  bind(f.GetLibraryVersion, "FT_GetLibraryVersion", false);
  if (!missing.empty()) {
    std::string list;
    for (const std::string& m : missing) list += (list.empty() ? "" : ", ") + m;
    error = "The library " + name + " is not a usable D2XX library: it lacks " + list + ".";
    return nullptr;
  }
  return std::make_unique<VendorLibrary>(std::move(library), f);
}

}  // namespace adapter::vendor
