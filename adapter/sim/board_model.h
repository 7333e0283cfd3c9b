// The model of the programmer board and its KR1878VE1, driven through the adapter's pins.
//
// The board follows the pin protocol as the PC drives it and records every departure from it:
// - programming mode: D1 goes low, at least 100 ms later D0 goes low; it is left by D0 going high, then at
//   least 100 ms later D1 going high; D7 is high until the first line value and low from then until the
//   leaving;
// - the first command comes at least 1000 ms after D0 fell and at least 10 ms after the board was ready;
// - command frame: the strobe D4 falls while the clock D3 is high; D2 is the command (high: erase step,
//   low: end marker of a memory phase or the first command of the data phase); D4 rises to end it;
// - data frame: D4 falls with D3 low and D2 high; D3 rises with D2 high (the leading 1 bit); then one bit
//   per rising edge of D3, 16 per word in the program phase and 8 per byte in the data phase; D2 is set
//   while D3 is low and kept while D3 is high; after the last bit D2 goes high; D4 rises to end it;
// - every frame ends with D4 rising while D2 and D3 are high and stay high;
// - D6 (answer): high when the board is ready for the next frame, low once a frame's start was seen.
// The run's order: two erase commands, 1025 word frames (the last is the configuration word), the end
// marker; optionally the data phase (a low, then a high command), 64 byte frames and its end marker.
// The PC may leave programming mode only where it waits for D6: between frames or before a frame's first
// data bit; never in the middle of a frame's bits, nor after a memory's last frame without its end marker.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "adapter/sim/pin_device.h"

namespace adapter::sim {

// How the board answers on D6.
struct BoardAck {
  enum class Mode {
    Instant,   // at once
    Delay,     // `frameDelay` after a frame's start (low) and after its end (high)
    Dead,      // never: D6 stays high
    StuckLow,  // D6 is always low
  };
  Mode mode = Mode::Instant;
  std::chrono::microseconds frameDelay{0};
};

inline constexpr const char* kTargetProgramFile = "target-program.bin";
inline constexpr const char* kTargetDataFile = "target-data.bin";
inline constexpr const char* kTargetStatusFile = "target-status.json";

class ProgrammerBoard : public PinDevice {
 public:
  static constexpr std::size_t kProgramWords = 1024;
  static constexpr std::size_t kDataBytes = 64;
  static constexpr std::size_t kWordFrames = kProgramWords + 1;  // the configuration word last

  // Takes up the target's memories from `dir` when they are there (a new board holds an erased chip).
  ProgrammerBoard(BoardAck ack, std::filesystem::path dir);
  ~ProgrammerBoard() override;

  void PinsWritten(std::uint8_t levels, std::uint8_t outputMask, Clock::time_point now) override;
  std::uint8_t PinsRead(Clock::time_point now) override;
  void Detached() override;

  // What the target holds and what the board saw (for tests that drive the board directly).
  std::array<std::uint16_t, kProgramWords> ProgramMemory() const;
  std::uint16_t ConfigurationWord() const;
  std::array<std::uint8_t, kDataBytes> DataMemory() const;
  std::vector<std::string> Violations() const;
  // "none" (no run yet), "running", "completed", "abandoned".
  std::string RunState() const;

 private:
  enum class Phase {
    Idle,          // not in programming mode
    EnteringD1,    // D1 low, D0 still high
    Entered,       // programming mode, nothing received yet
    EraseStarted,  // first erase command received
    Program,       // erased: word frames
    ProgramDone,   // end marker of the program memory
    DataStarting,  // first command of the data phase
    Data,          // byte frames
    DataDone,      // end marker of the data memory
    Leaving,       // D0 high again, D1 still low
  };
  enum class Frame { None, Command, Data };
  struct CommandStep;

  void Violation(const std::string& text);
  void EnterPhase(Phase phase);
  void OnModeLines(std::uint8_t next, Clock::time_point now);
  void OnFrameLines(std::uint8_t prev, std::uint8_t next, Clock::time_point now);
  void OnBitLines(std::uint8_t prev, std::uint8_t next, Clock::time_point now);
  void BeginRun(Clock::time_point now);
  void BeginLeaving(Clock::time_point now);
  void CheckD7(std::uint8_t prev, std::uint8_t next);
  void CheckExit();
  void OnStrobeFall(bool d2, bool d3, Clock::time_point now);
  void OnStrobeRise(std::uint8_t prev, std::uint8_t next, Clock::time_point now);
  void OnCommand(bool d2, Clock::time_point now);
  void OnDataFrameEnd();
  void EndRun(bool completed);
  void Save();
  bool InMode() const;
  std::string Where() const;
  int ExpectedBits() const;

  mutable std::mutex mutex_;
  const BoardAck ack_;
  const std::filesystem::path dir_;

  // The target's memories.
  std::array<std::uint16_t, kProgramWords + 1> program_{};
  std::array<std::uint8_t, kDataBytes> data_{};
  bool erased_ = false;

  // The pins as the adapter drives them (undriven pins read high).
  std::uint8_t lines_ = 0xFF;
  Phase phase_ = Phase::Idle;
  bool leftComplete_ = false;  // when D0 rose, every memory the run began had been closed
  bool d7Reported_ = false;    // D7 high in a line value recorded; cleared when D7 is low again
  Clock::time_point d1Low_{}, d0Low_{}, d0High_{}, lastEndMarker_{};

  // The frame in progress.
  Frame frame_ = Frame::None;
  Clock::time_point frameStart_{};
  bool commandD2_ = false;  // the command of a command frame
  bool leadingBit_ = false;
  int bits_ = 0;
  std::uint32_t value_ = 0;

  // The answer on D6: low from ackAt_ while a frame is open; high from readyAt_ after it.
  bool busy_ = false;
  Clock::time_point ackAt_{}, readyAt_{};

  std::size_t words_ = 0;
  std::size_t bytes_ = 0;
  bool dataPhase_ = false;
  std::string runState_ = "none";
  std::vector<std::string> violations_;
  bool dirty_ = false;
};

}  // namespace adapter::sim
