#include "adapter/sim/board_model.h"

#include <fcntl.h>

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>

#include "common/file_open.h"
#include "common/file_write.h"
#include "common/programmer_board.h"

namespace adapter::sim {

namespace {

using common::board::kD0, common::board::kD1, common::board::kD2, common::board::kD3, common::board::kD4,
    common::board::kD6, common::board::kD7;
using std::chrono::milliseconds;
constexpr std::size_t kMaxViolations = 200;

// The timing the target needs, as the PC side keeps it.
constexpr milliseconds kEntryStep{100};     // D1 low before D0 low
constexpr milliseconds kEntrySettle{1000};  // D0 low before the PC waits for the board
constexpr milliseconds kEraseStart{10};     // the board ready (and the entry settled) before the erase
constexpr milliseconds kLeaveStep{100};     // D0 high before D1 high
constexpr milliseconds kEndMarker{1};       // the end marker's strobe held low
constexpr milliseconds kDataStart{10};      // end of the program memory before the data phase

long long Ms(Clock::duration d) { return std::chrono::duration_cast<milliseconds>(d).count(); }

// Replaced whole (common::WriteFileWhole): a reader, or the next board after this process has died, sees the
// old or the whole new content. No fsync: the target is simulated, and flushing to the disk at the end of
// every run would cost more than the run's own work.
bool WriteAtomically(const std::filesystem::path& file, const void* bytes, std::size_t size) {
  common::WriteOptions options;
  options.durable = false;
  return static_cast<bool>(common::WriteFileWhole(
      file, std::span<const std::byte>(static_cast<const std::byte*>(bytes), size), options));
}

// The bytes of a target file of exactly `size` bytes; nothing for anything else (missing, another size, not
// a regular file, which is never waited on).
std::optional<std::string> ReadTargetFile(const std::filesystem::path& file, std::size_t size) {
  common::FileDescriptor fd;
  if (!common::OpenRegularFile(file, O_RDONLY, fd)) return std::nullopt;
  std::string bytes;
  int error = 0;
  if (!common::ReadUpTo(fd.Get(), size + 1, bytes, error) || bytes.size() != size) return std::nullopt;
  return bytes;
}

// Writes `bytes` to `file` unless the file holds them already: a run that programs the image the target
// holds, or no data image, leaves those files as they are, and the run ends without their writes.
bool WriteIfChanged(const std::filesystem::path& file, const void* bytes, std::size_t size) {
  const auto* begin = static_cast<const char*>(bytes);
  if (const auto held = ReadTargetFile(file, size); held && std::equal(held->begin(), held->end(), begin)) {
    return true;
  }
  return WriteAtomically(file, bytes, size);
}

// A target file of exactly N bytes into `into`; anything else leaves `into` as it is.
template <std::size_t N>
bool ReadExactly(const std::filesystem::path& file, std::array<std::uint8_t, N>& into) {
  const auto bytes = ReadTargetFile(file, N);
  if (!bytes) return false;
  std::copy(bytes->begin(), bytes->end(), into.begin());
  return true;
}

}  // namespace

ProgrammerBoard::ProgrammerBoard(BoardAck ack, std::filesystem::path dir) : ack_(ack), dir_(std::move(dir)) {
  program_.fill(0xFFFF);
  data_.fill(0xFF);
  std::array<std::uint8_t, (kProgramWords + 1) * 2> programBytes{};
  if (ReadExactly(dir_ / kTargetProgramFile, programBytes)) {
    for (std::size_t i = 0; i < program_.size(); ++i) {
      program_[i] = static_cast<std::uint16_t>(programBytes[2 * i] | programBytes[2 * i + 1] << 8);
    }
  }
  ReadExactly(dir_ / kTargetDataFile, data_);
}

ProgrammerBoard::~ProgrammerBoard() = default;

bool ProgrammerBoard::InMode() const { return phase_ >= Phase::Entered && phase_ <= Phase::DataDone; }

int ProgrammerBoard::ExpectedBits() const { return phase_ == Phase::Data ? 8 : 16; }

std::string ProgrammerBoard::Where() const {
  switch (phase_) {
    case Phase::Idle:
      return "outside programming mode";
    case Phase::EnteringD1:
      return "entering programming mode";
    case Phase::Entered:
      return "before the erase";
    case Phase::EraseStarted:
      return "between the erase commands";
    case Phase::Program:
      return "word frame " + std::to_string(words_);
    case Phase::ProgramDone:
      return "after the end of the program memory";
    case Phase::DataStarting:
      return "between the data phase commands";
    case Phase::Data:
      return "byte frame " + std::to_string(bytes_);
    case Phase::DataDone:
      return "after the end of the data memory";
    case Phase::Leaving:
      return "leaving programming mode";
  }
  return {};
}

void ProgrammerBoard::Violation(const std::string& text) {
  dirty_ = true;
  if (violations_.size() < kMaxViolations) {
    violations_.push_back(Where() + ": " + text);
  } else if (violations_.size() == kMaxViolations) {
    violations_.push_back("further violations not recorded");
  }
}

void ProgrammerBoard::EnterPhase(Phase phase) {
  phase_ = phase;
  dirty_ = true;
}

void ProgrammerBoard::PinsWritten(std::uint8_t levels, std::uint8_t outputMask, Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::uint8_t prev = lines_;
  const std::uint8_t next = static_cast<std::uint8_t>((levels & outputMask) | ~outputMask);
  lines_ = next;
  if (((prev ^ next) & (kD0 | kD1)) != 0) OnModeLines(next, now);
  OnFrameLines(prev, next, now);
}

// Programming mode: D1 then D0 low to enter, D0 then D1 high to leave.
void ProgrammerBoard::OnModeLines(std::uint8_t next, Clock::time_point now) {
  const bool d0 = (next & kD0) != 0, d1 = (next & kD1) != 0;
  switch (phase_) {
    case Phase::Idle:
      if (!d1 && d0) {
        EnterPhase(Phase::EnteringD1);
        d1Low_ = now;
      } else if (!d1 && !d0) {
        Violation("D0 and D1 fell together; programming mode is entered by D1 first, then D0");
      } else if (!d0) {
        Violation("D0 fell while D1 was high");
      }
      break;
    case Phase::EnteringD1:
      if (d1) {
        Violation("D1 rose again before D0 fell");
        EnterPhase(Phase::Idle);
      } else if (!d0) {
        if (now - d1Low_ < kEntryStep) {
          Violation("D0 fell " + std::to_string(Ms(now - d1Low_)) + " ms after D1; at least 100 ms needed");
        }
        BeginRun(now);
      }
      break;
    case Phase::Leaving:
      if (!d0) {
        Violation("D0 fell again while leaving programming mode");
        EndRun(false);
      } else if (d1) {
        if (now - d0High_ < kLeaveStep) {
          Violation("D1 rose " + std::to_string(Ms(now - d0High_)) + " ms after D0; at least 100 ms needed");
        }
        EndRun(leftComplete_);
      }
      break;
    default:  // in programming mode
      CheckExit();
      if (d0 && !d1) {
        BeginLeaving(now);
      } else if (d0 && d1) {
        Violation("D0 and D1 rose together; programming mode is left by D0 first, then D1 100 ms later");
        EndRun(false);
      } else {
        Violation("D1 rose while D0 was low");
        EndRun(false);
      }
      break;
  }
}

// D0 fell after D1: a run begins. What was recorded and saved before belongs to the last run.
void ProgrammerBoard::BeginRun(Clock::time_point now) {
  if (!dirty_) violations_.clear();
  EnterPhase(Phase::Entered);
  runState_ = "running";
  d0Low_ = now;
  erased_ = false;
  words_ = bytes_ = 0;
  dataPhase_ = false;
  frame_ = Frame::None;
  busy_ = false;
  readyAt_ = now + ack_.frameDelay;
  d7Reported_ = false;
}

// D0 rose with D1 still low. The run is complete when the memories it began were closed by their end
// markers and nothing followed: a frame still open here was the start of a phase the PC did not finish.
void ProgrammerBoard::BeginLeaving(Clock::time_point now) {
  leftComplete_ =
      frame_ == Frame::None && ((phase_ == Phase::ProgramDone && !dataPhase_) || phase_ == Phase::DataDone);
  frame_ = Frame::None;
  busy_ = false;
  EnterPhase(Phase::Leaving);
  d0High_ = now;
}

// The PC leaves programming mode only at one of its waits: between frames, or in a frame whose start
// waits for the board's acknowledge (a command frame, or a data frame after its leading bit and before
// its first data bit). It never leaves in the middle of a frame's bits, and never after the last frame
// of a memory without its end marker, which follows that frame with no wait in between.
void ProgrammerBoard::CheckExit() {
  if (frame_ == Frame::Data) {
    if (!leadingBit_) {
      Violation("programming mode left in the middle of a frame, before its leading bit");
    } else if (bits_ > 0) {
      Violation("programming mode left in the middle of a frame, after " + std::to_string(bits_) + " of " +
                std::to_string(ExpectedBits()) + " bits");
    }
  }
  if (phase_ == Phase::Program && words_ == kWordFrames) {
    Violation("programming mode left after all 1025 words without the end marker");
  } else if (phase_ == Phase::Data && bytes_ == kDataBytes) {
    Violation("programming mode left after all 64 bytes without the end marker");
  }
}

// The frame lines D2, D3, D4 and D7 while in programming mode.
void ProgrammerBoard::OnFrameLines(std::uint8_t prev, std::uint8_t next, Clock::time_point now) {
  auto was = [&](std::uint8_t pin) { return (prev & pin) != 0; };
  auto is = [&](std::uint8_t pin) { return (next & pin) != 0; };
  const bool d2 = is(kD2), d3 = is(kD3), d4 = is(kD4);
  if (!InMode()) {
    if (was(kD4) && !d4) Violation("frame strobe outside programming mode");
    return;
  }
  CheckD7(prev, next);
  if (was(kD4) && !d4) {
    OnStrobeFall(d2, d3, now);
    return;
  }
  if (!was(kD4) && d4) {
    OnStrobeRise(prev, next, now);
    return;
  }
  if (d4 || frame_ == Frame::None) return;  // between frames the data and clock lines carry nothing
  if (frame_ == Frame::Command) {
    if (((prev ^ next) & (kD2 | kD3)) != 0) Violation("data or clock line changed during a command frame");
    return;
  }
  OnBitLines(prev, next, now);
}

// D2 and D3 inside a data frame: the leading 1 bit, then one bit per rising clock edge.
void ProgrammerBoard::OnBitLines(std::uint8_t prev, std::uint8_t next, Clock::time_point now) {
  auto was = [&](std::uint8_t pin) { return (prev & pin) != 0; };
  auto is = [&](std::uint8_t pin) { return (next & pin) != 0; };
  const bool d2 = is(kD2), d3 = is(kD3);
  const bool clockRose = !was(kD3) && d3;
  const bool dataChanged = was(kD2) != d2;
  if (clockRose) {
    if (dataChanged) Violation("data line changed together with the rising clock edge");
    if (!leadingBit_) {
      if (!d2) Violation("the leading bit of a frame is 0");
      leadingBit_ = true;
    } else {
      if (now < ackAt_) Violation("bit clocked before the frame was acknowledged");
      ++bits_;
      value_ = (value_ << 1) | (d2 ? 1u : 0u);
    }
  } else if (d3 && was(kD3) && dataChanged) {
    // After the last bit the data line goes high to close the frame; any other change with the clock high
    // would be taken as a different bit by the target.
    const bool closingLevel = leadingBit_ && bits_ >= ExpectedBits() && d2;
    if (!closingLevel) Violation("data line changed while the clock was high");
  }
}

// D7 is high from the entry until the first line value, which drives it low, and stays low until the PC
// leaves (the leaving byte raises it with D0). A write that changes the lines while D7 is high is a line
// value with D7 high; it is recorded once for as long as D7 stays high. Writing the entry's levels again
// changes nothing the target can see.
void ProgrammerBoard::CheckD7(std::uint8_t prev, std::uint8_t next) {
  if ((next & kD7) == 0) {
    d7Reported_ = false;
    return;
  }
  const bool entryWrite = (prev & kD0) != 0;  // the write that took D0 low
  const bool linesChanged = ((prev ^ next) & (kD2 | kD3 | kD4 | kD7)) != 0;
  if (!entryWrite && linesChanged && !d7Reported_) {
    Violation("D7 high in a line value; in programming mode D7 stays low until leaving");
    d7Reported_ = true;
  }
}

void ProgrammerBoard::OnStrobeFall(bool d2, bool d3, Clock::time_point now) {
  const bool endMarker = d3 && !d2 && (phase_ == Phase::Program || phase_ == Phase::Data);
  const bool ready = ack_.mode != BoardAck::Mode::StuckLow && !busy_ && now >= readyAt_;
  // The end markers follow the last frame without waiting for the board.
  if (!ready && !endMarker) Violation("frame started before the board was ready");
  if (phase_ == Phase::Entered) {
    // The PC pauses 1000 ms after the entry, waits until the board is ready, then pauses 10 ms more: the
    // first command comes at least 10 ms after the later of the two.
    const Clock::time_point settled = std::max(d0Low_ + kEntrySettle, readyAt_);
    if (now - d0Low_ < kEntrySettle) {
      Violation("first command " + std::to_string(Ms(now - d0Low_)) +
                " ms after D0 fell; at least 1000 ms needed");
    } else if (now - settled < kEraseStart) {
      Violation("first command " + std::to_string(Ms(now - settled)) +
                " ms after the board was ready; at least 10 ms needed");
    }
  }
  if (phase_ == Phase::ProgramDone && d3 && now - lastEndMarker_ < kDataStart) {
    Violation("data phase started " + std::to_string(Ms(now - lastEndMarker_)) +
              " ms after the program memory; at least 10 ms needed");
  }
  frame_ = d3 ? Frame::Command : Frame::Data;
  if (frame_ == Frame::Data && !d2) Violation("data frame started with the data line low");
  commandD2_ = d2;
  frameStart_ = now;
  leadingBit_ = false;
  bits_ = 0;
  value_ = 0;
  busy_ = true;
  ackAt_ = now + ack_.frameDelay;
  dirty_ = true;
}

void ProgrammerBoard::OnStrobeRise(std::uint8_t prev, std::uint8_t next, Clock::time_point now) {
  const Frame frame = frame_;
  frame_ = Frame::None;
  busy_ = false;
  readyAt_ = now + ack_.frameDelay;
  if (frame == Frame::None) return;
  // What the target takes is the level the lines held while the strobe was still low (line value 3 after a
  // data frame's bits, the command's own levels in a command frame); the rise itself is line value 7, so
  // no line falls together with the strobe.
  if (frame == Frame::Data) {
    if ((prev & kD3) == 0) Violation("frame closed with the clock low");
    if ((prev & kD2) == 0) Violation("frame closed with the data line low");
  }
  if ((next & kD2) == 0)
    Violation("strobe rose with the data line low; a frame is closed with D2, D3 and D4 high");
  if ((next & kD3) == 0)
    Violation("strobe rose with the clock low; a frame is closed with D2, D3 and D4 high");
  if (frame == Frame::Command) {
    const bool endMarker = !commandD2_ && (phase_ == Phase::Program || phase_ == Phase::Data);
    if (endMarker) {
      if (now - frameStart_ < kEndMarker) Violation("end marker held less than 1 ms");
    } else if (now < ackAt_) {
      Violation("command frame ended before it was acknowledged");
    }
    OnCommand(commandD2_, now);
  } else {
    OnDataFrameEnd();
  }
}

// The commands of a run in their order: in `from`, the command `d2` takes the board to `to`.
struct ProgrammerBoard::CommandStep {
  Phase from;
  bool d2;
  Phase to;
};

void ProgrammerBoard::OnCommand(bool d2, Clock::time_point now) {
  static constexpr CommandStep kOrder[] = {
      {Phase::Entered, true, Phase::EraseStarted}, {Phase::EraseStarted, true, Phase::Program},
      {Phase::Program, false, Phase::ProgramDone}, {Phase::ProgramDone, false, Phase::DataStarting},
      {Phase::DataStarting, true, Phase::Data},    {Phase::Data, false, Phase::DataDone},
  };
  const auto step = std::find_if(std::begin(kOrder), std::end(kOrder),
                                 [&](const CommandStep& c) { return c.from == phase_ && c.d2 == d2; });
  if (step == std::end(kOrder)) {
    Violation(d2 ? "unexpected command with D2 high" : "unexpected command with D2 low");
    return;
  }
  switch (step->to) {
    case Phase::Program:  // the second erase command
      program_.fill(0xFFFF);
      erased_ = true;
      break;
    case Phase::ProgramDone:
      if (words_ != kWordFrames) {
        Violation("program memory ended after " + std::to_string(words_) + " words; 1025 expected");
      }
      lastEndMarker_ = now;
      break;
    case Phase::Data:
      dataPhase_ = true;
      break;
    case Phase::DataDone:
      if (bytes_ != kDataBytes) {
        Violation("data memory ended after " + std::to_string(bytes_) + " bytes; 64 expected");
      }
      break;
    default:
      break;
  }
  EnterPhase(step->to);
}

void ProgrammerBoard::OnDataFrameEnd() {
  if (!leadingBit_) {
    Violation("frame without its leading 1 bit");
    return;
  }
  const int expected = ExpectedBits();
  if (bits_ != expected) {
    Violation("frame of " + std::to_string(bits_) + " bits; " + std::to_string(expected) + " expected");
    return;
  }
  switch (phase_) {
    case Phase::Program:
      if (words_ >= kWordFrames) {
        Violation("word after the configuration word");
      } else {
        program_[words_++] = static_cast<std::uint16_t>(value_);
      }
      break;
    case Phase::Data:
      if (bytes_ >= kDataBytes) {
        Violation("byte after the 64th");
      } else {
        data_[bytes_++] = static_cast<std::uint8_t>(value_);
      }
      break;
    case Phase::Entered:
    case Phase::EraseStarted:
      Violation("word frame before the erase");
      break;
    case Phase::ProgramDone:
    case Phase::DataStarting:
      Violation("word frame after the end marker of the program memory");
      break;
    default:
      Violation("frame after the end marker of the data memory");
      break;
  }
}

void ProgrammerBoard::EndRun(bool completed) {
  runState_ = completed ? "completed" : "abandoned";
  phase_ = Phase::Idle;
  frame_ = Frame::None;
  busy_ = false;
  dirty_ = true;
  Save();
}

void ProgrammerBoard::Save() {
  std::array<std::uint8_t, (kProgramWords + 1) * 2> programBytes{};
  for (std::size_t i = 0; i < program_.size(); ++i) {
    programBytes[2 * i] = static_cast<std::uint8_t>(program_[i] & 0xFF);
    programBytes[2 * i + 1] = static_cast<std::uint8_t>(program_[i] >> 8);
  }
  nlohmann::json status = {
      {"run", runState_},        {"erased", erased_},       {"wordsReceived", words_},
      {"dataPhase", dataPhase_}, {"bytesReceived", bytes_}, {"violations", violations_},
  };
  const std::string text = status.dump(2) + "\n";
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  WriteIfChanged(dir_ / kTargetProgramFile, programBytes.data(), programBytes.size());
  WriteIfChanged(dir_ / kTargetDataFile, data_.data(), data_.size());
  WriteIfChanged(dir_ / kTargetStatusFile, text.data(), text.size());
  dirty_ = false;
}

std::uint8_t ProgrammerBoard::PinsRead(Clock::time_point now) {
  std::lock_guard<std::mutex> lock(mutex_);
  bool d6 = true;
  switch (ack_.mode) {
    case BoardAck::Mode::Dead:
      d6 = true;
      break;
    case BoardAck::Mode::StuckLow:
      d6 = false;
      break;
    default:
      if (InMode()) d6 = frame_ != Frame::None ? now < ackAt_ : now >= readyAt_;
      break;
  }
  return d6 ? common::board::kIdle : static_cast<std::uint8_t>(common::board::kIdle & ~kD6);
}

void ProgrammerBoard::Detached() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (phase_ != Phase::Idle) {
    Violation("adapter released during a run");
    EndRun(false);
  } else if (dirty_) {
    Save();
  }
}

std::array<std::uint16_t, ProgrammerBoard::kProgramWords> ProgrammerBoard::ProgramMemory() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::array<std::uint16_t, kProgramWords> words{};
  std::copy_n(program_.begin(), kProgramWords, words.begin());
  return words;
}

std::uint16_t ProgrammerBoard::ConfigurationWord() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return program_[kProgramWords];
}

std::array<std::uint8_t, ProgrammerBoard::kDataBytes> ProgrammerBoard::DataMemory() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return data_;
}

std::vector<std::string> ProgrammerBoard::Violations() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return violations_;
}

std::string ProgrammerBoard::RunState() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return runState_;
}

}  // namespace adapter::sim
