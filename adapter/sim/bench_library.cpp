#include "adapter/sim/bench_library.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "adapter/details.h"
#include "adapter/eeprom/codec.h"
#include "adapter/sim/bench_files.h"
#include "adapter/sim/board.h"
#include "adapter/sim/trace.h"
#include "adapter/text/cp1251.h"
#include "adapter/text_buffer.h"

namespace adapter::sim {

namespace fs = std::filesystem;

namespace {

// What this library object knows of an adapter beyond its files: how many operations it has answered and
// whether it has been unplugged ("disappearAfter"). Both channels of an FT2232C count on the one adapter,
// each under its own channel lock, so the two fields are atomic.
struct AdapterRuntime {
  std::atomic<std::uint64_t> operations{0};
  std::atomic<bool> gone{false};
};

// An open channel. It lives in a slot of the library, whose lock guards everything an operation changes or
// drives (settings, the attached device, the trace), so that operations on different channels never wait
// for each other, whatever file I/O or board work one of them does.
struct OpenChannel {
  AdapterConfig adapter;
  std::size_t channel = 0;
  fs::path channelDir;
  int lockFd = -1;
  AdapterRuntime* runtime = nullptr;
  bool hasBitBang = true;       // from the chip table: the AM has neither bit-bang
  bool hasLatencyTimer = true;  // nor a latency timer
  Clock::time_point openedAt;
  ChannelSettings settings;
  std::unique_ptr<PinDevice> device;
  bool detached = false;  // the device has been told it is detached and has not seen the pins since
  std::unique_ptr<TraceRecorder> trace;
  // A chip that writes its EEPROM in aligned pairs (the FT232R) holds an even word here until its odd
  // partner is written.
  std::optional<std::uint16_t> latchedWord;

  // Trace time: nanoseconds since the open, so writes a microsecond apart stay apart on the waveform.
  std::uint64_t Nanos(Clock::time_point now) const {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(now - openedAt).count());
  }
  void Detach() {
    if (device && !detached) device->Detached();
    detached = true;
  }
};

// Holds the adapter's EEPROM lock for a read-modify-write of its EEPROM file, so that two processes (or the
// two channels of an FT2232C) never lose each other's changes.
class EepromLock {
 public:
  explicit EepromLock(const AdapterConfig& adapter) {
    fd_ = ::open((adapter.dir / kEepromLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~EepromLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  EepromLock(const EepromLock&) = delete;
  EepromLock& operator=(const EepromLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// An open channel sits in one of a fixed number of slots; its handle names the slot and the slot's
// generation (bumped at every close, so a stale handle is refused). A call locks only its own slot: calls
// on different channels share no lock, and nothing a call does on its channel holds up another.
//
// Locks, in the order they may be taken: `openMutex_` (opens and closes one at a time; guards `opened_`),
// then a slot's `mutex`, then `tableMutex_` (the adapters' runtimes and the device factory; in-memory work
// only), then the details' own lock. The bench files are read with no lock held: they belong to no
// channel, and reading them must not hold up a run.
class BenchLibraryImpl final : public BenchLibrary {
 public:
  explicit BenchLibraryImpl(fs::path dir) : dir_(std::move(dir)) {}

  ~BenchLibraryImpl() override {
    std::lock_guard<std::mutex> o(openMutex_);
    for (auto& slot : slots_) {
      std::lock_guard<std::mutex> c(slot.mutex);
      if (slot.channel) Release(*slot.channel);
      slot.channel.reset();
    }
  }

  void SetPinDeviceFactory(PinDeviceFactory factory) override {
    std::lock_guard<std::mutex> g(tableMutex_);
    factory_ = std::move(factory);
  }

  bool Settings(FT_HANDLE handle, ChannelSettings& settings) override {
    std::uint32_t generation = 0;
    Slot* slot = SlotOf(handle, generation);
    if (slot == nullptr) return false;
    std::lock_guard<std::mutex> g(slot->mutex);
    if (!slot->channel || slot->generation != generation) return false;
    settings = slot->channel->settings;
    return true;
  }

  FT_STATUS FT_ListDevices(void* pArg1, void* pArg2, DWORD flags) override {
    ClearDetail();
    BenchConfig bench;
    if (!Load(bench)) return FT_OTHER_ERROR;
    if (bench.listingStatus && *bench.listingStatus != FT_OK) {
      SetDetail("Ошибка задана в файле стенда " + (dir_ / kBenchFile).string() +
                ": \"listing\": {\"status\": " + std::to_string(*bench.listingStatus) + "}.");
      return *bench.listingStatus;
    }
    const auto entries = Entries(bench);
    const DWORD count = bench.listingCount.value_or(static_cast<DWORD>(entries.size()));
    if (flags & FT_LIST_NUMBER_ONLY) {
      if (pArg1 == nullptr) return FT_INVALID_PARAMETER;
      *static_cast<DWORD*>(pArg1) = count;
      return FT_OK;
    }
    const bool bySerial = (flags & FT_OPEN_BY_SERIAL_NUMBER) != 0;
    const bool byDescription = (flags & FT_OPEN_BY_DESCRIPTION) != 0;
    if (bySerial == byDescription) return FT_INVALID_PARAMETER;
    auto text = [&](const Entry& e, char* buffer) {
      if (bySerial)
        CopyText(e.adapter->ChannelSerial(e.channel), buffer, kSerialNumberBufferSize);
      else
        CopyText(e.adapter->ChannelDescription(e.channel), buffer, kDescriptionBufferSize);
    };
    if (flags & FT_LIST_ALL) {
      char** table = static_cast<char**>(pArg1);
      if (table == nullptr || pArg2 == nullptr) return FT_INVALID_PARAMETER;
      // The table ends at its null entry: nothing is written past it, however many adapters there are.
      for (std::size_t i = 0; i < entries.size() && table[i] != nullptr; ++i) text(entries[i], table[i]);
      *static_cast<DWORD*>(pArg2) = count;
      return FT_OK;
    }
    if (flags & FT_LIST_BY_INDEX) {
      const auto index = static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(pArg1));
      if (pArg2 == nullptr) return FT_INVALID_PARAMETER;
      if (index >= entries.size()) return FT_DEVICE_NOT_FOUND;
      text(entries[index], static_cast<char*>(pArg2));
      return FT_OK;
    }
    return FT_INVALID_PARAMETER;
  }

  FT_STATUS FT_Open(int deviceNumber, FT_HANDLE* handle) override {
    if (handle == nullptr) return FT_INVALID_PARAMETER;
    // One open or close at a time: the check that the channel is not open in this program and the entry
    // into the table belong together. Runs on open channels go on meanwhile.
    std::lock_guard<std::mutex> o(openMutex_);
    ClearDetail();
    BenchConfig bench;
    if (!Load(bench)) return FT_OTHER_ERROR;
    const auto entries = Entries(bench);
    if (deviceNumber < 0 || static_cast<std::size_t>(deviceNumber) >= entries.size())
      return FT_DEVICE_NOT_FOUND;
    const AdapterConfig& adapter = *entries[deviceNumber].adapter;
    const std::size_t channel = entries[deviceNumber].channel;
    AdapterRuntime& runtime = Runtime(adapter.name);
    if (!CountOperation(runtime, adapter)) {
      if (MarkGone(runtime)) DetachChannelsOfLocked(adapter.name);
      SetDetail(UnpluggedText(adapter));
      return FT_DEVICE_NOT_FOUND;
    }
    if (const auto fault = adapter.faults[static_cast<std::size_t>(Op::Open)]) {
      SetDetail(FaultText(adapter, Op::Open, *fault));
      return *fault;
    }
    const std::string listed = adapter.ChannelDescription(channel);
    for (const auto& [index, other] : opened_) {
      if (other.dir == adapter.dir && other.channel == channel) {
        SetDetail("Адаптер \"" + listed + "\" уже открыт в этой программе.");
        return FT_DEVICE_NOT_OPENED;
      }
    }
    std::size_t free = 0;
    while (free < kMaxOpenChannels && opened_.count(free) != 0) ++free;
    if (free == kMaxOpenChannels) {
      SetDetail("Открыто слишком много адаптеров стенда (" + std::to_string(kMaxOpenChannels) + ").");
      return FT_INSUFFICIENT_RESOURCES;
    }
    PinDeviceFactory factory;
    {
      std::lock_guard<std::mutex> g(tableMutex_);
      factory = factory_;
    }

    const fs::path channelDir = adapter.ChannelDir(channel);
    std::error_code ec;
    fs::create_directories(channelDir, ec);
    const int lockFd = ::open((channelDir / kOpenLockFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd < 0) {
      SetDetail((channelDir / kOpenLockFile).string() + ": " + std::strerror(errno));
      return FT_DEVICE_NOT_OPENED;
    }
    // The kernel drops this lock when the process ends, however it ends.
    if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
      ::close(lockFd);
      SetDetail("Адаптер \"" + listed + "\" занят другой программой (она держит " +
                (channelDir / kOpenLockFile).string() + ").");
      return FT_DEVICE_NOT_OPENED;
    }

    auto ch = std::make_unique<OpenChannel>();
    ch->adapter = adapter;
    ch->channel = channel;
    ch->channelDir = channelDir;
    ch->lockFd = lockFd;
    ch->runtime = &runtime;
    ch->hasBitBang = HasBitBang(adapter.type);
    ch->hasLatencyTimer = HasLatencyTimer(adapter.type);
    ch->openedAt = Clock::now();
    const ChannelIdentity identity{adapter.name, static_cast<int>(channel),
                                   adapter.ChannelDescription(channel), channelDir};
    if (factory) ch->device = factory(identity);
    const auto& board = adapter.channels[channel].board;
    if (!ch->device && board) {
      std::string error;
      ch->device = CreateBoard(*board, channelDir, error);
      if (!ch->device) {
        // The open itself succeeds (the pins simply stay unconnected), and a call that succeeds leaves no
        // detail behind: so this warning goes to the standard error output.
        std::cerr << "bench: " << text::Cp1251ToUtf8(identity.description)
                  << ": no programmer board on the pins: " << error << '\n';
      }
    }
    if (adapter.trace) {
      std::string error;
      ch->trace = TraceRecorder::Create(channelDir / kTraceFile, error);
      if (ch->trace)
        ch->trace->Opened(0);
      else
        std::cerr << "bench: " << error << '\n';
    }
    opened_[free] = OpenIdentity{adapter.dir, channel, adapter.name};
    Slot& slot = slots_[free];
    std::lock_guard<std::mutex> g(slot.mutex);
    slot.channel = std::move(ch);
    *handle = HandleOf(free, slot.generation);
    return FT_OK;
  }

  FT_STATUS FT_Close(FT_HANDLE handle) override {
    std::lock_guard<std::mutex> o(openMutex_);
    ClearDetail();
    std::uint32_t generation = 0;
    Slot* slot = SlotOf(handle, generation);
    if (slot == nullptr) return FT_INVALID_HANDLE;
    // The handle is released whatever the status says, so that nothing stays locked behind a failed close.
    bool unplugged = false;
    std::optional<FT_STATUS> status;
    std::string adapterName;
    {
      std::lock_guard<std::mutex> c(slot->mutex);
      if (!slot->channel || slot->generation != generation) return FT_INVALID_HANDLE;
      OpenChannel& ch = *slot->channel;
      status = Begin(ch, Op::Close, unplugged);
      adapterName = ch.adapter.name;
      Release(ch);
      slot->channel.reset();
      ++slot->generation;
    }
    opened_.erase(static_cast<std::size_t>(slot - slots_.data()));
    if (unplugged) DetachChannelsOfLocked(adapterName);
    return status.value_or(FT_OK);
  }

  FT_STATUS FT_Write(FT_HANDLE handle, void* buffer, DWORD bytesToWrite, DWORD* bytesWritten) override {
    return OnChannel(handle, Op::Write, [&](OpenChannel& ch) -> FT_STATUS {
      if (buffer == nullptr && bytesToWrite != 0) return FT_INVALID_PARAMETER;
      ChannelSettings& st = ch.settings;
      if (st.bitBang && bytesToWrite != 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        if (ch.device || ch.trace) {
          for (DWORD i = 0; i < bytesToWrite; ++i) {
            const auto now = Clock::now();
            st.latch = bytes[i];
            if (ch.device) ch.device->PinsWritten(bytes[i], st.mask, now);
            if (ch.trace) ch.trace->Written(ch.Nanos(now), bytes[i]);
          }
        } else {
          st.latch = bytes[bytesToWrite - 1];
        }
      }
      if (bytesWritten != nullptr) *bytesWritten = bytesToWrite;
      return FT_OK;
    });
  }

  FT_STATUS FT_SetBitMode(FT_HANDLE handle, UCHAR mask, UCHAR enable) override {
    return OnChannel(handle, Op::SetBitMode, [&](OpenChannel& ch) -> FT_STATUS {
      if (auto answer = BitModeRule(ch.adapter.type, ch.hasBitBang, enable)) return Answer(*answer);
      ChannelSettings& st = ch.settings;
      if (enable == FT_BITMODE_RESET) {
        st.bitBang = false;
        ch.Detach();
      } else {
        st.bitBang = true;
        ch.detached = false;
      }
      st.mask = mask;
      if (ch.trace) ch.trace->Mode(ch.Nanos(Clock::now()), mask, enable);
      return FT_OK;
    });
  }

  FT_STATUS FT_GetBitMode(FT_HANDLE handle, UCHAR* pinLevels) override {
    return OnChannel(handle, Op::GetBitMode, [&](OpenChannel& ch) -> FT_STATUS {
      if (!ch.hasBitBang) {
        SetDetail(NoBitBangText(ch.adapter.type));
        return FT_NOT_SUPPORTED;
      }
      if (pinLevels == nullptr) return FT_INVALID_PARAMETER;
      const ChannelSettings& st = ch.settings;
      if (!st.bitBang) {
        *pinLevels = 0xFF;  // nothing is driven: every pin is pulled high
        return FT_OK;
      }
      std::uint8_t inputs = 0xFF;
      if (ch.device || ch.trace) {
        const auto now = Clock::now();
        if (ch.device) inputs = ch.device->PinsRead(now);
        const auto levels = static_cast<UCHAR>((st.latch & st.mask) | (inputs & ~st.mask));
        if (ch.trace) ch.trace->Read(ch.Nanos(now), levels);
        *pinLevels = levels;
      } else {
        *pinLevels = static_cast<UCHAR>((st.latch & st.mask) | (inputs & ~st.mask));
      }
      return FT_OK;
    });
  }

  FT_STATUS FT_Purge(FT_HANDLE handle, ULONG mask) override {
    return Setting(handle, Op::Purge, [&](ChannelSettings& st) {
      st.lastPurge = mask;
      ++st.purgeCount;
    });
  }
  FT_STATUS FT_SetTimeouts(FT_HANDLE handle, ULONG readTimeout, ULONG writeTimeout) override {
    return Setting(handle, Op::SetTimeouts, [&](ChannelSettings& st) {
      st.readTimeout = readTimeout;
      st.writeTimeout = writeTimeout;
    });
  }
  FT_STATUS FT_SetLatencyTimer(FT_HANDLE handle, UCHAR timer) override {
    return OnChannel(handle, Op::SetLatencyTimer, [&](OpenChannel& ch) -> FT_STATUS {
      if (auto answer = LatencyTimerRule(ch.hasLatencyTimer, timer)) return Answer(*answer);
      ch.settings.latencyTimer = timer;
      return FT_OK;
    });
  }
  FT_STATUS FT_SetUSBParameters(FT_HANDLE handle, ULONG inTransferSize, ULONG outTransferSize) override {
    return OnChannel(handle, Op::SetUSBParameters, [&](OpenChannel& ch) -> FT_STATUS {
      if (!ValidInTransferSize(inTransferSize)) return FT_INVALID_PARAMETER;
      ch.settings.inTransferSize = inTransferSize;
      ch.settings.outTransferSize = outTransferSize;  // kept as given, used by nothing
      return FT_OK;
    });
  }
  FT_STATUS FT_SetBaudRate(FT_HANDLE handle, ULONG baudRate) override {
    return Setting(handle, Op::SetBaudRate, [&](ChannelSettings& st) { st.baudRate = baudRate; });
  }

  FT_STATUS FT_EE_UARead(FT_HANDLE handle, UCHAR* data, DWORD dataLen, DWORD* bytesRead) override {
    return WithImage(
        handle, Op::EE_UARead, [&](const eeprom::Layout& layout, eeprom::Image& part, const AdapterConfig&) {
          if (data == nullptr && dataLen != 0) return static_cast<FT_STATUS>(FT_INVALID_PARAMETER);
          return eeprom::ReadUserArea(layout, LayoutWords(layout, part), data, dataLen, bytesRead);
        });
  }

  FT_STATUS FT_EE_UASize(FT_HANDLE handle, DWORD* size) override {
    return WithImage(handle, Op::EE_UASize,
                     [&](const eeprom::Layout& layout, eeprom::Image& part, const AdapterConfig&) {
                       if (size == nullptr) return static_cast<FT_STATUS>(FT_INVALID_PARAMETER);
                       eeprom::UserAreaPlace place;
                       const FT_STATUS s = eeprom::FindUserArea(layout, LayoutWords(layout, part), place);
                       if (s == FT_OK) *size = static_cast<DWORD>(place.size);
                       return s;
                     });
  }

  FT_STATUS FT_EE_UAWrite(FT_HANDLE handle, UCHAR* data, DWORD dataLen) override {
    return WithImage(
        handle, Op::EE_UAWrite,
        [&](const eeprom::Layout& layout, eeprom::Image& part, const AdapterConfig& adapter) {
          if (data == nullptr && dataLen != 0) return static_cast<FT_STATUS>(FT_INVALID_PARAMETER);
          const auto current = LayoutWords(layout, part);
          eeprom::Image words(current.begin(), current.end());
          const FT_STATUS s = eeprom::WriteUserArea(layout, words, data, dataLen);
          if (s != FT_OK) return s;
          std::copy(words.begin(), words.end(), part.begin());
          return WriteEepromFile(adapter, part, FT_EEPROM_WRITE_FAILED);
        },
        true);
  }

  FT_STATUS FT_EE_Read(FT_HANDLE handle, FT_PROGRAM_DATA* data) override {
    return WithImage(handle, Op::EE_Read,
                     [&](const eeprom::Layout& layout, eeprom::Image& part, const AdapterConfig&) {
                       if (data == nullptr) return static_cast<FT_STATUS>(FT_INVALID_PARAMETER);
                       eeprom::Descriptor descriptor;
                       const FT_STATUS s = eeprom::Decode(layout, LayoutWords(layout, part), descriptor);
                       if (s == FT_OK) eeprom::ToRecord(descriptor, *data);
                       return s;
                     });
  }

  // Programming writes the words the descriptor's layout covers (its checksummed words: 64 on AM, BM and
  // a 93C46, 128 on a 93C56 or 93C66); the part's words beyond them keep what they held, as the User Area
  // operations keep them. So a 93C66's upper 128 words and the words an AM or BM does not use survive a
  // new descriptor; only FT_EraseEE clears them. The part is read first for them: an unreadable part
  // fails as every other EEPROM operation on it does.
  FT_STATUS FT_EE_Program(FT_HANDLE handle, FT_PROGRAM_DATA* data) override {
    return WithImage(
        handle, Op::EE_Program,
        [&](const eeprom::Layout& layout, eeprom::Image& part, const AdapterConfig& adapter) {
          if (data == nullptr) return static_cast<FT_STATUS>(FT_INVALID_PARAMETER);
          const FT_STATUS s = eeprom::EncodeOnto(layout, eeprom::FromRecord(*data), part);
          if (s != FT_OK) return s;
          return WriteEepromFile(adapter, part, FT_EEPROM_WRITE_FAILED);
        },
        true);
  }

  // Erasing blanks every word of the part, whatever the layout covers; a chip without the erase request
  // refuses it (EraseRule).
  FT_STATUS FT_EraseEE(FT_HANDLE handle) override {
    return OnChannel(handle, Op::EraseEE, [&](OpenChannel& ch) -> FT_STATUS {
      if (const auto chip = ch.adapter.Chip()) {
        if (auto answer = EraseRule(*chip)) return Answer(*answer);
      }
      EepromLock lock(ch.adapter);
      if (!lock.Held()) return FT_EEPROM_ERASE_FAILED;
      const eeprom::Image blank(ch.adapter.EepromWords(), 0xFFFF);
      return WriteEepromFile(ch.adapter, blank, FT_EEPROM_ERASE_FAILED);
    });
  }

  FT_STATUS FT_ReadEE(FT_HANDLE handle, DWORD wordOffset, WORD* value) override {
    return OnChannel(handle, Op::ReadEE, [&](OpenChannel& ch) -> FT_STATUS {
      if (value == nullptr) return FT_INVALID_PARAMETER;
      eeprom::Image image;
      const FT_STATUS s = ReadPart(ch.adapter, image);
      if (s != FT_OK) return s;
      // The part decodes only the low address bits, so an address beyond it wraps round as on the chip.
      *value = image[wordOffset & (image.size() - 1)];
      return FT_OK;
    });
  }

  // One word into the part as the chip takes it, at the address the part decodes; the rest of the part
  // keeps its words. On a chip that writes in aligned pairs an even word is only latched, and the odd word
  // stores the latched word into its even partner along with itself.
  FT_STATUS FT_WriteEE(FT_HANDLE handle, DWORD wordOffset, WORD value) override {
    return OnChannel(handle, Op::WriteEE, [&](OpenChannel& ch) -> FT_STATUS {
      const EepromRules* rules = FindEepromRules(ch.adapter.type);
      const bool paired = rules != nullptr && rules->access.pairedWrites;
      if (paired && wordOffset % 2 == 0) {
        ch.latchedWord = value;
        return FT_OK;
      }
      EepromLock lock(ch.adapter);
      if (!lock.Held()) return FT_EEPROM_WRITE_FAILED;
      eeprom::Image part;
      const FT_STATUS s = ReadPart(ch.adapter, part);
      if (s != FT_OK) return s;
      const std::size_t address = wordOffset & (part.size() - 1);
      part[address] = value;
      if (paired && ch.latchedWord) part[address - 1] = *ch.latchedWord;
      ch.latchedWord.reset();
      return WriteEepromFile(ch.adapter, part, FT_EEPROM_WRITE_FAILED);
    });
  }

  FT_STATUS FT_GetDeviceInfo(FT_HANDLE handle, FT_DEVICE* type, DWORD* id, char* serialNumber,
                             char* description, void*) override {
    return OnChannel(handle, Op::GetDeviceInfo, [&](OpenChannel& ch) -> FT_STATUS {
      const AdapterConfig& a = ch.adapter;
      if (type != nullptr) *type = a.type;
      if (id != nullptr) *id = (static_cast<DWORD>(a.vendorId) << 16) | a.productId;
      CopyText(a.ChannelSerial(ch.channel), serialNumber, kSerialNumberBufferSize);
      CopyText(a.ChannelDescription(ch.channel), description, kDescriptionBufferSize);
      return FT_OK;
    });
  }

  std::optional<DWORD> LibraryVersion() override { return std::nullopt; }

  // The adapter folder, absolute, as both channels of an FT2232C share it.
  std::string PhysicalAdapterKey(FT_HANDLE handle) override {
    std::uint32_t generation = 0;
    Slot* slot = SlotOf(handle, generation);
    if (slot == nullptr) return {};
    fs::path adapterDir;
    {
      std::lock_guard<std::mutex> g(slot->mutex);
      if (!slot->channel || slot->generation != generation) return {};
      adapterDir = slot->channel->adapter.dir;
    }
    std::error_code ec;
    const fs::path dir = fs::weakly_canonical(fs::absolute(adapterDir), ec);
    return "bench:" + (ec ? fs::absolute(adapterDir).lexically_normal() : dir).string();
  }

  std::string LastErrorText() const override { return details_.Get(); }

 private:
  static constexpr std::size_t kMaxOpenChannels = 256;
  // A slot to a cache line, so that calls on neighbouring slots do not share one.
  struct alignas(64) Slot {
    std::mutex mutex;
    std::unique_ptr<OpenChannel> channel;  // null while the slot is free
    std::uint32_t generation = 0;          // bumped at every close
  };
  // Who holds which slot, for the checks of FT_Open and for unplugging (guarded by openMutex_).
  struct OpenIdentity {
    fs::path dir;
    std::size_t channel;
    std::string adapterName;
  };

  struct Entry {
    const AdapterConfig* adapter;
    std::size_t channel;
  };

  // The listed channels, in order: attached adapters that have not been unplugged, an FT2232C twice.
  std::vector<Entry> Entries(const BenchConfig& bench) const {
    std::lock_guard<std::mutex> g(tableMutex_);
    std::vector<Entry> entries;
    for (const auto& adapter : bench.adapters) {
      if (!adapter.attached) continue;
      const auto it = runtime_.find(adapter.name);
      if (it != runtime_.end() && it->second.gone.load()) continue;
      for (std::size_t c = 0; c < adapter.channels.size(); ++c) entries.push_back({&adapter, c});
    }
    return entries;
  }

  // The adapter's runtime, made at its first open; map nodes stay put, so open channels keep pointers.
  AdapterRuntime& Runtime(const std::string& adapterName) {
    std::lock_guard<std::mutex> g(tableMutex_);
    return runtime_[adapterName];
  }

  bool Load(BenchConfig& bench) {
    std::string error;
    if (LoadBench(dir_, bench, error)) return true;
    SetDetail("Стенд не читается: " + error);
    return false;
  }

  // The detail behind the status of the calling thread's last call (LastErrorText): every operation
  // clears it first; the failures the bench can explain set it.
  void ClearDetail() { details_.Clear(); }
  void SetDetail(std::string text) { details_.Set(std::move(text)); }
  // A rule's answer (adapter_library.h), with its detail.
  FT_STATUS Answer(const RuleAnswer& answer) {
    if (answer.detail != nullptr) SetDetail(answer.detail);
    return answer.status;
  }

  static std::string UnpluggedText(const AdapterConfig& adapter) {
    return "Адаптер \"" + text::Cp1251ToUtf8(adapter.description) +
           "\" отключён от стенда (\"disappearAfter\": " +
           std::to_string(adapter.disappearAfter.value_or(0)) + " в " +
           (adapter.dir / kAdapterFile).string() + ").";
  }
  static std::string FaultText(const AdapterConfig& adapter, Op op, FT_STATUS status) {
    return "Ошибка задана в файле стенда " + (adapter.dir / kAdapterFile).string() + ": \"" +
           std::string(OpName(op)) + "\": " + std::to_string(status) + ".";
  }

  // A handle is the slot's number plus one in its low 16 bits and the slot's generation above them.
  static FT_HANDLE HandleOf(std::size_t index, std::uint32_t generation) {
    return reinterpret_cast<FT_HANDLE>((static_cast<std::uintptr_t>(generation) << 16) | (index + 1));
  }
  // The slot a handle names, and the generation it was given in; null for a value that names no slot.
  // Whether the slot still holds that channel is for the caller to check under the slot's lock.
  Slot* SlotOf(FT_HANDLE handle, std::uint32_t& generation) {
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    const std::uintptr_t number = value & 0xFFFF;
    if (number == 0 || number > kMaxOpenChannels) return nullptr;
    generation = static_cast<std::uint32_t>(value >> 16);
    return &slots_[number - 1];
  }

  // Counts one more operation of the adapter; false once it has answered all it was set to before it
  // disappears.
  static bool CountOperation(AdapterRuntime& runtime, const AdapterConfig& adapter) {
    if (runtime.gone.load()) return false;
    const std::uint64_t operations = runtime.operations.fetch_add(1) + 1;
    return !(adapter.disappearAfter && operations > *adapter.disappearAfter);
  }

  // Unplugs the adapter; true for the one call that did it (it then tells the adapter's other channels).
  static bool MarkGone(AdapterRuntime& runtime) { return !runtime.gone.exchange(true); }

  // Every operation on a handle starts here, under the channel's lock: an unplugged adapter answers
  // FT_IO_ERROR, as a transfer to a device that is no longer on the bus fails, and its board is told it is
  // detached; then an injected fault, if any. `unplugged` is set when this call unplugged the adapter: the
  // caller then detaches the adapter's other open channel once it has let go of this one's lock.
  std::optional<FT_STATUS> Begin(OpenChannel& ch, Op op, bool& unplugged) {
    if (!CountOperation(*ch.runtime, ch.adapter)) {
      unplugged = MarkGone(*ch.runtime);
      ch.settings.bitBang = false;
      ch.Detach();
      SetDetail(UnpluggedText(ch.adapter));
      return FT_IO_ERROR;
    }
    const auto fault = ch.adapter.faults[static_cast<std::size_t>(op)];
    if (fault) SetDetail(FaultText(ch.adapter, op, *fault));
    return fault;
  }

  // An operation on an open handle, under its slot's lock only.
  template <typename F>
  FT_STATUS OnChannel(FT_HANDLE handle, Op op, F&& operation) {
    ClearDetail();
    std::uint32_t generation = 0;
    Slot* slot = SlotOf(handle, generation);
    if (slot == nullptr) return FT_INVALID_HANDLE;
    bool unplugged = false;
    FT_STATUS status;
    std::string adapterName;
    {
      std::lock_guard<std::mutex> g(slot->mutex);
      if (!slot->channel || slot->generation != generation) return FT_INVALID_HANDLE;
      OpenChannel& ch = *slot->channel;
      const auto early = Begin(ch, op, unplugged);
      status = early ? *early : operation(ch);
      if (unplugged) adapterName = ch.adapter.name;
    }
    if (unplugged) {
      std::lock_guard<std::mutex> o(openMutex_);
      DetachChannelsOfLocked(adapterName);
    }
    return status;
  }

  // The pins of every open channel of an unplugged adapter go dead and its boards are told so. Called with
  // `openMutex_` held and no slot lock; each slot is locked in turn.
  void DetachChannelsOfLocked(const std::string& adapterName) {
    for (const auto& [index, identity] : opened_) {
      if (identity.adapterName != adapterName) continue;
      Slot& slot = slots_[index];
      std::lock_guard<std::mutex> c(slot.mutex);
      if (!slot.channel) continue;
      slot.channel->settings.bitBang = false;
      slot.channel->Detach();
    }
  }

  // The part as eeprom.bin holds it, with the reason when the file is not a readable part.
  FT_STATUS ReadPart(const AdapterConfig& adapter, eeprom::Image& part) {
    std::string why;
    const FT_STATUS status = ReadEepromFile(adapter, part, &why);
    if (status != FT_OK) SetDetail(why);
    return status;
  }

  // Called under the slot's lock.
  void Release(OpenChannel& ch) {
    ch.Detach();
    if (ch.trace) {
      ch.trace->Closed(ch.Nanos(Clock::now()));
      ch.trace.reset();
    }
    ch.device.reset();
    if (ch.lockFd >= 0) ::close(ch.lockFd);
    ch.lockFd = -1;
  }

  template <typename F>
  FT_STATUS Setting(FT_HANDLE handle, Op op, F&& apply) {
    return OnChannel(handle, op, [&](OpenChannel& ch) -> FT_STATUS {
      apply(ch.settings);
      return FT_OK;
    });
  }

  // The words of the part the layout covers: the whole part on an FT2232C, the first 64 words on AM and BM.
  static std::span<const std::uint16_t> LayoutWords(const eeprom::Layout& layout, const eeprom::Image& part) {
    return std::span<const std::uint16_t>(part).first(std::min(layout.words, part.size()));
  }

  // Runs an EEPROM operation on the whole part as read from disk just now, with the layout of the
  // adapter's chip on that part; `modifies` holds the adapter's EEPROM lock around the read and the write.
  // Only this channel waits for the file, and for another process's EEPROM change.
  template <typename F>
  FT_STATUS WithImage(FT_HANDLE handle, Op op, F&& operation, bool modifies = false) {
    return OnChannel(handle, op, [&](OpenChannel& ch) -> FT_STATUS {
      if (!ch.adapter.Chip()) {  // the codec knows no EEPROM layout for this type
        SetDetail(EepromRefusalText(ch.adapter.type));
        return FT_NOT_SUPPORTED;
      }
      std::optional<EepromLock> lock;
      if (modifies) {
        lock.emplace(ch.adapter);
        if (!lock->Held()) return FT_EEPROM_WRITE_FAILED;
      }
      eeprom::Image part;
      const FT_STATUS s = ReadPart(ch.adapter, part);
      if (s != FT_OK) return s;
      return operation(ch.adapter.Layout(), part, ch.adapter);
    });
  }

  const fs::path dir_;
  std::mutex openMutex_;
  std::map<std::size_t, OpenIdentity> opened_;
  std::array<Slot, kMaxOpenChannels> slots_;
  mutable std::mutex tableMutex_;
  std::map<std::string, AdapterRuntime> runtime_;
  ThreadDetails details_;
  PinDeviceFactory factory_;
};

}  // namespace

std::unique_ptr<BenchLibrary> OpenBench(const fs::path& dir, std::string& error) {
  BenchConfig bench;
  if (!LoadBench(dir, bench, error)) return nullptr;
  return std::make_unique<BenchLibraryImpl>(dir);
}

std::unique_ptr<AdapterLibrary> OpenBenchLibrary(const fs::path& dir, std::string& error) {
  return OpenBench(dir, error);
}

}  // namespace adapter::sim
