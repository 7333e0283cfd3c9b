// The pin trace of a bench adapter channel: one text line per pin operation, kept in memory and appended
// to trace.txt on close (and whenever the buffer grows large), and its conversion to a VCD waveform.
//
// Lines: "<nanoseconds since open> <event>", events "O ns" (opened), "C" (closed), "W <hh>" (a byte
// written in bit-bang mode), "R <hh>" (pin levels read; a run of equal reads is one line
// "R <hh> x<count>"), "M <mask> <mode>" (bit mode set). Hex values are two upper-case digits. Sessions
// recorded by earlier versions open with a bare "O" and count microseconds; they are still read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>

namespace adapter::sim {

class TraceRecorder {
 public:
  // Bytes kept in memory before they are appended to the file.
  static constexpr std::size_t kFlushThreshold = 1 << 20;

  // Opens `file` for appending; null and a message when it cannot be opened. When the file ends in the
  // middle of a line (a recording process was killed), a line end is added first, so that the cut line
  // stays a line of its own.
  static std::unique_ptr<TraceRecorder> Create(const std::filesystem::path& file, std::string& error);
  ~TraceRecorder();
  TraceRecorder(const TraceRecorder&) = delete;
  TraceRecorder& operator=(const TraceRecorder&) = delete;

  // Times are nanoseconds since the channel was opened.
  void Opened(std::uint64_t nanos);
  void Written(std::uint64_t nanos, std::uint8_t levels);
  void Read(std::uint64_t nanos, std::uint8_t levels);
  void Mode(std::uint64_t nanos, std::uint8_t mask, std::uint8_t mode);
  void Closed(std::uint64_t nanos);
  // Appends what is buffered to the file. False when the file could not take it (the lines are dropped).
  bool Flush();

 private:
  explicit TraceRecorder(int fd);
  void Event(std::uint64_t nanos, char kind, int first, int second);
  void EndReadRun();

  int fd_;
  std::string buffer_;
  bool readPending_ = false;
  std::uint64_t readNanos_ = 0;
  std::uint8_t readLevels_ = 0;
  std::uint64_t readCount_ = 0;
  bool failed_ = false;
};

// One line of a trace, as read on its own: the event and its values, or what is wrong with it. Whether it
// fits where it stands (time going backwards) is the converter's question.
struct TraceLine {
  enum class Event { None, Open, Close, Write, Read, Mode, Unknown };
  Event event = Event::None;  // None: an empty line
  bool timeRead = false;      // the line starts with a time
  std::uint64_t time = 0;     // in the session's unit
  bool nanoseconds = false;   // Open: "O ns" (a bare "O" counts microseconds)
  std::uint8_t first = 0;     // Write, Read: the byte; Mode: the mask
  std::uint8_t second = 0;    // Mode: the mode
  // Empty when the line is well formed. A line with a time keeps its time and event even when the
  // event's values are wrong, since such a line still moves the time on.
  std::string problem;
};
// Reads one line, its line end removed. Whether the line is text is not looked at.
TraceLine ParseTraceLine(const std::string& line);

// Converts a trace (one or more open..close sessions, laid one after another in time) into a VCD file
// with the signals D0..D7 and a time scale of 1 ns, for GTKWave or PulseView. Pins read as "z" while
// bit-bang is off, "x" while their level is not yet known. Every trace line that changes a pin gets a time
// step of its own: lines that share a nanosecond are laid 1 ns apart, in their order, so no pulse vanishes.
//
// False with a message naming the line when the trace is not understood; a line holding bytes that are
// not printable text is named by its number only. A cut-off line (a recording process was killed) is not
// an error: the last line without its line end, or a line that does not parse right before a new session
// ("O"), is skipped and `note` says so.
bool TraceToVcd(std::istream& trace, std::ostream& vcd, std::string& error, std::string* note = nullptr);

}  // namespace adapter::sim
