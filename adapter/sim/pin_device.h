// Something attached to a simulated adapter's eight data pins in bit-bang mode (the programmer board).
#pragma once

#include <chrono>
#include <cstdint>

namespace adapter::sim {

using Clock = std::chrono::steady_clock;

class PinDevice {
 public:
  virtual ~PinDevice() = default;
  // The adapter drives new levels: `levels` holds every pin as the adapter now drives it (bits outside
  // `outputMask` are not driven by the adapter and carry no meaning). Called once per written byte.
  virtual void PinsWritten(std::uint8_t levels, std::uint8_t outputMask, Clock::time_point now) = 0;
  // The levels the device puts on the pins, for the pins the adapter does not drive; a pin the device
  // leaves alone reads 1 (pulled high).
  virtual std::uint8_t PinsRead(Clock::time_point now) = 0;
  // The adapter was closed or left bit-bang mode (or the process is ending): the device saves whatever
  // it keeps.
  virtual void Detached() = 0;
};

}  // namespace adapter::sim
