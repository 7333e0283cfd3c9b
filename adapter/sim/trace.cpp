#include "adapter/sim/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <istream>
#include <ostream>
#include <sstream>
#include <vector>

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
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = file.string() + ": cannot be opened for the trace (" + std::strerror(errno) + ")";
    return nullptr;
  }
  return std::unique_ptr<TraceRecorder>(new TraceRecorder(fd));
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

void TraceRecorder::Event(std::uint64_t micros, char kind, int first, int second) {
  char line[64];
  char* p = std::to_chars(line, line + 24, micros).ptr;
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
    Event(readMicros_, 'R', readLevels_, -1);
    return;
  }
  char line[80];
  char* p = std::to_chars(line, line + 24, readMicros_).ptr;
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

void TraceRecorder::Opened(std::uint64_t micros) { Event(micros, 'O', -1, -1); }

void TraceRecorder::Written(std::uint64_t micros, std::uint8_t levels) {
  EndReadRun();
  Event(micros, 'W', levels, -1);
}

void TraceRecorder::Read(std::uint64_t micros, std::uint8_t levels) {
  if (readPending_ && readLevels_ == levels) {
    ++readCount_;
    return;
  }
  EndReadRun();
  readPending_ = true;
  readMicros_ = micros;
  readLevels_ = levels;
  readCount_ = 1;
}

void TraceRecorder::Mode(std::uint64_t micros, std::uint8_t mask, std::uint8_t mode) {
  EndReadRun();
  Event(micros, 'M', mask, mode);
}

void TraceRecorder::Closed(std::uint64_t micros) {
  EndReadRun();
  Event(micros, 'C', -1, -1);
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

class VcdWriter {
 public:
  explicit VcdWriter(std::ostream& out) : out_(out) {
    pins_.fill('z');
    out_ << "$version Quorin7Box bench pin trace $end\n"
         << "$timescale 1us $end\n"
         << "$scope module adapter $end\n";
    for (int n = 0; n < 8; ++n) out_ << "$var wire 1 " << Id(n) << " D" << n << " $end\n";
    out_ << "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n";
    for (int n = 0; n < 8; ++n) out_ << pins_[n] << Id(n) << '\n';
    out_ << "$end\n";
  }

  void Set(std::uint64_t time, int pin, char value) {
    if (pins_[pin] == value) return;
    pins_[pin] = value;
    if (time != lastTime_) {
      out_ << '#' << time << '\n';
      lastTime_ = time;
    }
    out_ << value << Id(pin) << '\n';
  }
  void SetBits(std::uint64_t time, std::uint8_t which, std::uint8_t levels) {
    for (int n = 0; n < 8; ++n) {
      if (which & (1u << n)) Set(time, n, (levels >> n) & 1 ? '1' : '0');
    }
  }
  void SetAll(std::uint64_t time, char value) {
    for (int n = 0; n < 8; ++n) Set(time, n, value);
  }

 private:
  static char Id(int pin) { return static_cast<char>('!' + pin); }
  std::ostream& out_;
  std::array<char, 8> pins_{};
  std::uint64_t lastTime_ = 0;
};

}  // namespace

bool TraceToVcd(std::istream& trace, std::ostream& vcd, std::string& error) {
  VcdWriter writer(vcd);
  std::uint64_t offset = 0;      // start of the current session on the common time line
  std::uint64_t lastTime = 0;    // latest time written, on the common time line
  std::uint64_t lastMicros = 0;  // latest time within the session
  bool anyEvent = false;
  std::uint8_t mask = 0;
  bool bitBang = false;
  bool latchKnown = false;  // no byte written yet in this session
  std::uint8_t latch = 0;
  std::string line;
  for (int number = 1; std::getline(trace, line); ++number) {
    if (line.empty()) continue;
    std::istringstream fields(line);
    std::string timeText, kind, a, b, extra;
    fields >> timeText >> kind >> a >> b >> extra;
    auto fail = [&](const std::string& what) {
      error = "trace line " + std::to_string(number) + ": " + what + ": \"" + line + "\"";
      return false;
    };
    std::uint64_t micros = 0;
    const auto [end, ec] = std::from_chars(timeText.data(), timeText.data() + timeText.size(), micros);
    if (ec != std::errc() || end != timeText.data() + timeText.size() || timeText.empty()) {
      return fail("expected the microseconds since open first");
    }
    if (kind == "O") {
      if (!a.empty()) return fail("\"O\" takes nothing more");
      // A new session follows the previous one on the time line, one microsecond after its last event.
      offset = anyEvent ? lastTime + 1 : 0;
      lastMicros = 0;
      mask = 0;
      bitBang = false;
      latchKnown = false;
    } else if (micros < lastMicros) {
      return fail("time goes backwards");
    }
    lastMicros = micros;
    const std::uint64_t time = offset + micros;
    lastTime = std::max(lastTime, time);
    anyEvent = true;
    std::uint8_t first = 0, second = 0;
    if (kind == "O" || kind == "C") {
      if (!a.empty()) return fail("\"" + kind + "\" takes nothing more");
      writer.SetAll(time, 'z');
      bitBang = false;
    } else if (kind == "W") {
      if (!ParseHexByte(a, first) || !b.empty()) return fail("\"W\" needs one byte in two hex digits");
      latch = first;
      latchKnown = true;
      if (bitBang) writer.SetBits(time, mask, first);
    } else if (kind == "R") {
      if (!ParseHexByte(a, first)) return fail("\"R\" needs one byte in two hex digits");
      if (!b.empty()) {
        std::uint64_t count = 0;
        const auto [e2, c2] = std::from_chars(b.data() + 1, b.data() + b.size(), count);
        if (b[0] != 'x' || b.size() < 2 || c2 != std::errc() || e2 != b.data() + b.size() || !extra.empty()) {
          return fail("a run of reads is written \"R <hh> x<count>\"");
        }
      }
      writer.SetBits(time, 0xFF, first);
    } else if (kind == "M") {
      if (!ParseHexByte(a, first) || !ParseHexByte(b, second) || !extra.empty()) {
        return fail("\"M\" needs the mask and the mode in two hex digits each");
      }
      mask = first;
      bitBang = second != 0;
      if (!bitBang) {
        writer.SetAll(time, 'z');
      } else {
        for (int n = 0; n < 8; ++n) {
          const bool output = (mask >> n) & 1;
          if (output)
            writer.Set(time, n, latchKnown ? (((latch >> n) & 1) ? '1' : '0') : 'x');
          else
            writer.Set(time, n, 'x');
        }
      }
    } else {
      return fail("unknown event \"" + kind + "\"");
    }
  }
  if (trace.bad()) {
    error = "the trace could not be read";
    return false;
  }
  vcd << '#' << lastTime + 1 << '\n';
  vcd.flush();
  if (!vcd) {
    error = "the VCD file could not be written";
    return false;
  }
  return true;
}

}  // namespace adapter::sim
