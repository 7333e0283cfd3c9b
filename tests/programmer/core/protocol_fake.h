// The recording fake with something answering on D6, for runs of the programming sequence:
// - without a pin device, a well-behaved board: D6 low while the strobe D4 is low, high otherwise;
//   `dead` keeps D6 high (no acknowledge ever);
// - with a pin device (the bench's programmer board model), every written byte goes to its pins and D6 is
//   read from it.
// Every written byte keeps its time; hooks let a test act after a given write or read (e.g. Cancel) and
// make a given write or read fail.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "adapter/sim/pin_device.h"
#include "common/programmer_board.h"
#include "tests/adapter/fake_adapter_library.h"

namespace programmer::testing {

class ProtocolFake : public adapter::testing::FakeAdapterLibrary {
 public:
  using Clock = std::chrono::steady_clock;

  std::shared_ptr<adapter::sim::PinDevice> device;
  std::atomic<bool> dead{false};
  std::atomic<bool> failReads{false};
  // Called after write number n (1-based, counting every FT_Write byte) with the byte.
  std::function<void(std::size_t n, std::uint8_t byte)> onWrite;
  // Called after pin read number n (1-based).
  std::function<void(std::size_t n)> onRead;
  // The status of write number n (counted as onWrite counts) and of pin read number n; FT_OK when empty.
  // A write that fails still drives the pins (only its status says otherwise), unless
  // `failedWritesLeavePins` is set: then it leaves them as they were, as a bench adapter's write fault
  // does. A read that fails delivers no levels.
  std::function<FT_STATUS(std::size_t n)> writeStatus, readStatus;
  std::atomic<bool> failedWritesLeavePins{false};

  FT_STATUS FT_Write(FT_HANDLE handle, void* buffer, DWORD bytesToWrite, DWORD* bytesWritten) override {
    FT_STATUS status = FakeAdapterLibrary::FT_Write(handle, buffer, bytesToWrite, bytesWritten);
    const auto now = Clock::now();
    for (DWORD i = 0; i < bytesToWrite; ++i) {
      const std::uint8_t byte = static_cast<const std::uint8_t*>(buffer)[i];
      std::size_t n;
      {
        std::lock_guard<std::mutex> g(timesMutex_);
        times_.push_back(now);
        n = times_.size();
      }
      if (writeStatus && status == FT_OK) status = writeStatus(n);
      const bool drives = status == FT_OK || !failedWritesLeavePins;
      if (drives) {
        std::lock_guard<std::mutex> g(timesMutex_);
        latch_ = byte;
      }
      if (device && drives) device->PinsWritten(byte, common::board::kDirectionMask, now);
      if (onWrite) onWrite(n, byte);
    }
    return status;
  }

  FT_STATUS FT_GetBitMode(FT_HANDLE, UCHAR* pinLevels) override {
    const std::size_t n = ++reads_;
    if (onRead) onRead(n);
    if (failReads) return FT_IO_ERROR;
    if (readStatus) {
      if (const FT_STATUS status = readStatus(n); status != FT_OK) return status;
    }
    if (device) {
      *pinLevels = device->PinsRead(Clock::now());
    } else {
      std::lock_guard<std::mutex> g(timesMutex_);
      using namespace common::board;
      const bool strobeLow = (latch_ & kD4) == 0;
      *pinLevels = (strobeLow && !dead) ? static_cast<UCHAR>(kIdle & ~kD6) : kIdle;
    }
    return FT_OK;
  }

  std::vector<Clock::time_point> WriteTimes() const {
    std::lock_guard<std::mutex> g(timesMutex_);
    return times_;
  }
  std::size_t Reads() const { return reads_; }

 private:
  mutable std::mutex timesMutex_;
  std::vector<Clock::time_point> times_;
  std::uint8_t latch_ = common::board::kIdle;
  std::atomic<std::size_t> reads_{0};
};

}  // namespace programmer::testing
