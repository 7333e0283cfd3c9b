// The simulated bench as an adapter backend: the adapters described in a bench directory answer the
// adapter operations as real ones do (listing, exclusive open, EEPROM through the codec, bit-bang pins
// with whatever is attached to them), with the faults the bench files ask for. Format: BENCH_FORMAT.md.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "adapter/adapter_library.h"
#include "adapter/sim/pin_device.h"

namespace adapter::sim {

// Which channel a device is being attached to.
struct ChannelIdentity {
  std::string adapterName;           // the adapter's folder name
  int channel = 0;                   // 0 (A, or the only one), 1 (B)
  std::string description;           // as listed
  std::filesystem::path channelDir;  // where this channel's files go
};

// What the adapter operations set on an open channel and the pins' state.
struct ChannelSettings {
  bool bitBang = false;
  UCHAR mask = 0;       // outputs while bit-bang is on
  UCHAR latch = 0xFF;   // the last byte written in bit-bang mode
  ULONG lastPurge = 0;  // mask of the last FT_Purge
  ULONG purgeCount = 0;
  ULONG readTimeout = 0;
  ULONG writeTimeout = 0;
  UCHAR latencyTimer = 16;
  ULONG inTransferSize = 4096;
  ULONG outTransferSize = 4096;
  ULONG baudRate = 9600;
};

// Safe for calls from several threads: calls on different handles never wait for each other (each open
// channel has its own lock), the listing, opening and closing go on beside them, and calls on one handle
// run one at a time.
class BenchLibrary : public AdapterLibrary {
 public:
  // Called at every FT_Open: a device it returns is attached to the channel's pins instead of the board of
  // the bench files; null leaves the bench files' choice. Lets tests attach their own device.
  using PinDeviceFactory = std::function<std::unique_ptr<PinDevice>(const ChannelIdentity&)>;
  virtual void SetPinDeviceFactory(PinDeviceFactory factory) = 0;
  // The settings of an open handle; false for a handle that is not open.
  virtual bool Settings(FT_HANDLE handle, ChannelSettings& settings) = 0;
};

// Opens the bench in `dir` (which must exist and hold a bench). Null and a message in `error` otherwise.
std::unique_ptr<BenchLibrary> OpenBench(const std::filesystem::path& dir, std::string& error);

// The same, as the backend factory sees it.
std::unique_ptr<AdapterLibrary> OpenBenchLibrary(const std::filesystem::path& dir, std::string& error);

}  // namespace adapter::sim
