#include "adapter/sim/trace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <istream>
#include <ostream>
#include <sstream>
#include <string_view>
#include <vector>

#include "common/file_open.h"

namespace adapter::sim {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

char* PutHex(char* p, std::uint8_t value) {
  *p++ = kHex[value >> 4];
  *p++ = kHex[value & 0xF];
  return p;
}

}  // namespace

std::unique_ptr<TraceRecorder> TraceRecorder::Create(const std::filesystem::path& file, std::string& error) {
  // Only a regular file: a FIFO there would take the trace until it is full and then stop the adapter.
  common::FileDescriptor opened;
  const common::OpenResult result = common::OpenRegularFile(file, O_RDWR | O_CREAT | O_APPEND, opened);
  if (!result) {
    error = common::DescribeOpenFailure(result, file, common::Language::English) + "; no trace recorded";
    return nullptr;
  }
  const int fd = opened.Release();
  auto recorder = std::unique_ptr<TraceRecorder>(new TraceRecorder(fd));
  struct stat st {};
  char last = '\n';
  if (::fstat(fd, &st) == 0 && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n')
    recorder->buffer_ += '\n';
  return recorder;
}

TraceRecorder::TraceRecorder(int fd) : fd_(fd) {
  // Room for the threshold and one more line, so that appending a line never allocates.
  buffer_.reserve(kFlushThreshold + 64);
}

TraceRecorder::~TraceRecorder() {
  EndReadRun();
  Flush();
  ::close(fd_);
}

void TraceRecorder::Event(std::uint64_t nanos, char kind, int first, int second) {
  char line[64];
  char* p = std::to_chars(line, line + 24, nanos).ptr;
  *p++ = ' ';
  *p++ = kind;
  if (first >= 0) {
    *p++ = ' ';
    p = PutHex(p, static_cast<std::uint8_t>(first));
  }
  if (second >= 0) {
    *p++ = ' ';
    p = PutHex(p, static_cast<std::uint8_t>(second));
  }
  *p++ = '\n';
  buffer_.append(line, static_cast<std::size_t>(p - line));
  if (buffer_.size() >= kFlushThreshold) Flush();
}

void TraceRecorder::EndReadRun() {
  if (!readPending_) return;
  readPending_ = false;
  if (readCount_ == 1) {
    Event(readNanos_, 'R', readLevels_, -1);
    return;
  }
  char line[80];
  char* p = std::to_chars(line, line + 24, readNanos_).ptr;
  *p++ = ' ';
  *p++ = 'R';
  *p++ = ' ';
  p = PutHex(p, readLevels_);
  *p++ = ' ';
  *p++ = 'x';
  p = std::to_chars(p, line + sizeof line - 1, readCount_).ptr;
  *p++ = '\n';
  buffer_.append(line, static_cast<std::size_t>(p - line));
  if (buffer_.size() >= kFlushThreshold) Flush();
}

void TraceRecorder::Opened(std::uint64_t nanos) {
  // "O ns": the session counts nanoseconds (a bare "O" opened the microsecond sessions of earlier versions).
  char line[40];
  char* p = std::to_chars(line, line + 24, nanos).ptr;
  for (const char c : std::string_view(" O ns\n")) *p++ = c;
  buffer_.append(line, static_cast<std::size_t>(p - line));
}

void TraceRecorder::Written(std::uint64_t nanos, std::uint8_t levels) {
  EndReadRun();
  Event(nanos, 'W', levels, -1);
}

void TraceRecorder::Read(std::uint64_t nanos, std::uint8_t levels) {
  if (readPending_ && readLevels_ == levels) {
    ++readCount_;
    return;
  }
  EndReadRun();
  readPending_ = true;
  readNanos_ = nanos;
  readLevels_ = levels;
  readCount_ = 1;
}

void TraceRecorder::Mode(std::uint64_t nanos, std::uint8_t mask, std::uint8_t mode) {
  EndReadRun();
  Event(nanos, 'M', mask, mode);
}

void TraceRecorder::Closed(std::uint64_t nanos) {
  EndReadRun();
  Event(nanos, 'C', -1, -1);
  Flush();
}

bool TraceRecorder::Flush() {
  std::size_t done = 0;
  while (!failed_ && done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      failed_ = true;
    else
      done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
  return !failed_;
}

// ---------------------------------------------------------------------------------------------------
// VCD export

namespace {

bool ParseHexByte(const std::string& text, std::uint8_t& value) {
  if (text.size() != 2) return false;
  unsigned v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + 2, v, 16);
  if (ec != std::errc() || end != text.data() + 2) return false;
  value = static_cast<std::uint8_t>(v);
  return true;
}

bool ParseTime(const std::string& text, std::uint64_t& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// "x<count>" after the byte of a run of reads.
bool IsReadCount(const std::string& text) {
  if (text.size() < 2 || text[0] != 'x') return false;
  std::uint64_t count = 0;
  const auto [end, ec] = std::from_chars(text.data() + 1, text.data() + text.size(), count);
  return ec == std::errc() && end == text.data() + text.size();
}

// The event's fields after the time; `problem` says what is wrong with them.
void ParseEventFields(const std::string& kind, const std::string& a, const std::string& b,
                      const std::string& extra, TraceLine& parsed) {
  using Event = TraceLine::Event;
  if (kind == "O") {
    parsed.event = Event::Open;
    parsed.nanoseconds = a == "ns";
    if ((!a.empty() && a != "ns") || !b.empty()) parsed.problem = "\"O\" takes nothing more, or \"ns\"";
  } else if (kind == "C") {
    parsed.event = Event::Close;
    if (!a.empty()) parsed.problem = "\"C\" takes nothing more";
  } else if (kind == "W") {
    parsed.event = Event::Write;
    if (!ParseHexByte(a, parsed.first) || !b.empty())
      parsed.problem = "\"W\" needs one byte in two hex digits";
  } else if (kind == "R") {
    parsed.event = Event::Read;
    if (!ParseHexByte(a, parsed.first) || (!b.empty() && (!IsReadCount(b) || !extra.empty())))
      parsed.problem =
          "\"R\" needs one byte in two hex digits; a run of reads is written \"R <hh> x<count>\"";
  } else if (kind == "M") {
    parsed.event = Event::Mode;
    if (!ParseHexByte(a, parsed.first) || !ParseHexByte(b, parsed.second) || !extra.empty())
      parsed.problem = "\"M\" needs the mask and the mode in two hex digits each";
  } else {
    parsed.event = Event::Unknown;
    parsed.problem = "unknown event \"" + kind + "\"";
  }
}

// Every event that changes a pin opens a time step of its own, strictly after the previous one: a viewer
// shows one value per step, so two writes in one step would show as one.
class VcdWriter {
 public:
  explicit VcdWriter(std::ostream& out) : out_(out) {
    pins_.fill('z');
    out_ << "$version Quorin7Box bench pin trace $end\n"
         << "$timescale 1ns $end\n"
         << "$scope module adapter $end\n";
    for (int n = 0; n < 8; ++n) out_ << "$var wire 1 " << Id(n) << " D" << n << " $end\n";
    out_ << "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
    for (int n = 0; n < 8; ++n) out_ << pins_[n] << Id(n) << '\n';
    out_ << "$end\n";
  }

  // Starts the changes of one trace event at `time` (ns on the common time line).
  void Event(std::uint64_t time) {
    eventTime_ = time;
    stepOpen_ = false;
  }
  void Set(int pin, char value) {
    if (pins_[pin] == value) return;
    pins_[pin] = value;
    if (!stepOpen_) {
      lastStep_ = std::max(eventTime_, lastStep_ + 1);
      out_ << '#' << lastStep_ << '\n';
      stepOpen_ = true;
    }
    out_ << value << Id(pin) << '\n';
  }
  void SetBits(std::uint8_t which, std::uint8_t levels) {
    for (int n = 0; n < 8; ++n) {
      if (which & (1u << n)) Set(n, (levels >> n) & 1 ? '1' : '0');
    }
  }
  void SetAll(char value) {
    for (int n = 0; n < 8; ++n) Set(n, value);
  }
  std::uint64_t LastStep() const { return lastStep_; }

 private:
  static char Id(int pin) { return static_cast<char>('!' + pin); }
  std::ostream& out_;
  std::array<char, 8> pins_{};
  std::uint64_t lastStep_ = 0;
  std::uint64_t eventTime_ = 0;
  bool stepOpen_ = false;
};

// A line a trace can hold: printable ASCII and tabs. Anything else is not echoed to the terminal.
bool IsText(std::string_view line) {
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte > 0x7E) return false;
  }
  return true;
}

// "<t> O" or "<t> O ns": the line that opens a session.
bool IsOpenLine(const std::string& line) {
  const TraceLine parsed = ParseTraceLine(line);
  return parsed.timeRead && parsed.event == TraceLine::Event::Open && parsed.problem.empty();
}

// The pins over the sessions of a trace, one parsed line after another, into the VCD writer.
class TraceConverter {
 public:
  explicit TraceConverter(std::ostream& vcd) : writer_(vcd) {}

  // Takes one parsed line; returns what is wrong with it in its place in the trace, empty when taken. A
  // line whose event is malformed has still moved the time on.
  std::string Take(const TraceLine& line) {
    if (line.event == TraceLine::Event::None) return {};
    if (!line.timeRead) return line.problem;
    if (line.event == TraceLine::Event::Open) {
      if (!line.problem.empty()) return line.problem;
      StartSession(line.nanoseconds);
    } else if (line.time < lastT_) {
      return "time goes backwards";
    }
    lastT_ = line.time;
    const std::uint64_t time = offset_ + line.time * unit_;
    lastTime_ = std::max(lastTime_, time);
    anyEvent_ = true;
    writer_.Event(time);
    if (!line.problem.empty()) return line.problem;
    Apply(line);
    return {};
  }

  // The time just after the last change, which ends the waveform.
  std::uint64_t End() const { return std::max(lastTime_, writer_.LastStep()) + 1; }

 private:
  // A new session follows the previous one on the time line, 1 ns after its last step.
  void StartSession(bool nanoseconds) {
    offset_ = anyEvent_ ? End() : 0;
    unit_ = nanoseconds ? 1 : 1000;
    lastT_ = 0;
    mask_ = 0;
    bitBang_ = false;
    latchKnown_ = false;
  }

  void Apply(const TraceLine& line) {
    switch (line.event) {
      case TraceLine::Event::Open:
      case TraceLine::Event::Close:
        writer_.SetAll('z');
        bitBang_ = false;
        break;
      case TraceLine::Event::Write:
        latch_ = line.first;
        latchKnown_ = true;
        if (bitBang_) writer_.SetBits(mask_, line.first);
        break;
      case TraceLine::Event::Read:
        writer_.SetBits(0xFF, line.first);
        break;
      case TraceLine::Event::Mode:
        SetMode(line.first, line.second);
        break;
      case TraceLine::Event::None:
      case TraceLine::Event::Unknown:
        break;
    }
  }

  // Outputs show the last byte written ("x" before any), inputs are not known until read; all pins are
  // "z" with bit-bang off.
  void SetMode(std::uint8_t mask, std::uint8_t mode) {
    mask_ = mask;
    bitBang_ = mode != 0;
    if (!bitBang_) {
      writer_.SetAll('z');
      return;
    }
    for (int n = 0; n < 8; ++n) {
      const bool output = (mask_ >> n) & 1;
      if (output && latchKnown_)
        writer_.Set(n, ((latch_ >> n) & 1) ? '1' : '0');
      else
        writer_.Set(n, 'x');
    }
  }

  VcdWriter writer_;
  std::uint64_t offset_ = 0;    // start of the current session on the common time line, ns
  std::uint64_t lastTime_ = 0;  // latest event time on the common time line
  std::uint64_t lastT_ = 0;     // latest time within the session, in its unit
  std::uint64_t unit_ = 1000;   // ns per unit of the session: microseconds until "O ns" says otherwise
  bool anyEvent_ = false;
  std::uint8_t mask_ = 0;
  bool bitBang_ = false;
  bool latchKnown_ = false;  // no byte written yet in this session
  std::uint8_t latch_ = 0;
};

}  // namespace

TraceLine ParseTraceLine(const std::string& line) {
  TraceLine parsed;
  if (line.empty()) return parsed;
  std::istringstream fields(line);
  std::string timeText, kind, a, b, extra;
  fields >> timeText >> kind >> a >> b >> extra;
  parsed.timeRead = ParseTime(timeText, parsed.time);
  if (!parsed.timeRead) {
    parsed.event = TraceLine::Event::Unknown;
    parsed.problem = "expected the time since open first";
    return parsed;
  }
  ParseEventFields(kind, a, b, extra, parsed);
  return parsed;
}

bool TraceToVcd(std::istream& trace, std::ostream& vcd, std::string& error, std::string* note) {
  TraceConverter converter(vcd);
  std::string notes;
  auto addNote = [&](const std::string& text) { notes += (notes.empty() ? "" : "; ") + text; };

  std::string line, next;
  bool haveLine = static_cast<bool>(std::getline(trace, line));
  for (int number = 1; haveLine; ++number) {
    const bool terminated = !trace.eof();
    const bool haveNext = terminated && static_cast<bool>(std::getline(trace, next));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!terminated) {
      // The file ends in the middle of this line: a recording process was killed while appending.
      addNote("the last line is incomplete, read up to line " + std::to_string(number - 1));
      break;
    }
    const bool text = IsText(line);
    const std::string problem =
        text ? converter.Take(ParseTraceLine(line)) : "holds bytes that are not text (not shown)";
    if (!problem.empty()) {
      if (haveNext && IsOpenLine(next)) {
        // A session that ends in a line that does not parse, right before the next session's open: its
        // recording process was killed in the middle of the line.
        addNote("line " + std::to_string(number) + " is incomplete (its session was cut off), skipped");
      } else {
        error = "trace line " + std::to_string(number) + ": " + problem;
        if (text) error += ": \"" + line.substr(0, 120) + (line.size() > 120 ? "..." : "") + "\"";
        return false;
      }
    }
    line.swap(next);
    haveLine = haveNext;
  }
  if (trace.bad()) {
    error = "the trace could not be read";
    return false;
  }
  vcd << '#' << converter.End() << '\n';
  vcd.flush();
  if (!vcd) {
    error = "the VCD file could not be written";
    return false;
  }
  if (note != nullptr) *note = notes;
  return true;
}

}  // namespace adapter::sim
