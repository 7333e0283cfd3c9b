// The byte stream a programming run must write, built from the protocol's description independently of
// the core's code: entry, erase, 1025 word frames, the end marker, the data phase, leaving.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace programmer::testing {

inline void AppendFrame(std::vector<std::uint8_t>& out, std::uint16_t value, int bits) {
  out.push_back(0x04);
  out.push_back(0x0C);
  for (int i = bits - 1; i >= 0; --i) {
    const std::uint8_t b = (value >> i) & 1;
    out.push_back(static_cast<std::uint8_t>(b * 4));
    out.push_back(static_cast<std::uint8_t>(b * 4 + 8));
  }
  out.push_back(0x0C);
  out.push_back(0x1C);
}

// `program`: 2050 bytes (words little-endian, the configuration word last); `data`: 64 bytes or empty.
inline std::vector<std::uint8_t> ExpectedRun(const std::vector<std::uint8_t>& program,
                                             const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> out = {0xFD, 0xFC, 0x0C, 0x1C, 0x0C, 0x1C};
  for (int n = 0; n <= 1024; ++n) {
    AppendFrame(out, static_cast<std::uint16_t>(program[2 * n + 1] << 8 | program[2 * n]), 16);
  }
  out.insert(out.end(), {0x08, 0x1C});
  if (!data.empty()) {
    out.insert(out.end(), {0x08, 0x1C, 0x0C, 0x1C});
    for (std::uint8_t b : data) AppendFrame(out, b, 8);
    out.insert(out.end(), {0x08, 0x1C});
  }
  out.insert(out.end(), {0xFD, 0xFF});
  return out;
}

}  // namespace programmer::testing
