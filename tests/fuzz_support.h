// What the libFuzzer targets share: a check that aborts with the failed condition (libFuzzer keeps the
// input), and the mending of Intel HEX records so that mutated texts get past the length and checksum.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

namespace fuzz_support {

inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

inline void PutHex(std::string& text, std::size_t at, std::uint8_t value) {
  static const char kDigits[] = "0123456789ABCDEF";
  text[at] = kDigits[value >> 4];
  text[at + 1] = kDigits[value & 15];
}

// Every line that is ':' and an even number (at least ten) of hexadecimal digits, up to trailing blanks,
// gets the length field of its size and the checksum of its bytes.
inline void MendRecords(std::string& text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::size_t last = end;
    while (last > pos && (text[last - 1] == '\r' || text[last - 1] == ' ' || text[last - 1] == '\t')) --last;
    const std::size_t digits = last > pos ? last - pos - 1 : 0;
    if (last > pos && text[pos] == ':' && digits >= 10 && digits % 2 == 0 && digits / 2 - 5 <= 255 &&
        std::all_of(text.begin() + pos + 1, text.begin() + last, [](char c) { return HexValue(c) >= 0; })) {
      const std::size_t bytes = digits / 2;
      PutHex(text, pos + 1, static_cast<std::uint8_t>(bytes - 5));
      std::uint8_t sum = 0;
      for (std::size_t i = 0; i + 1 < bytes; ++i) {
        sum +=
            static_cast<std::uint8_t>(HexValue(text[pos + 1 + 2 * i]) << 4 | HexValue(text[pos + 2 + 2 * i]));
      }
      PutHex(text, pos + 1 + 2 * (bytes - 1), static_cast<std::uint8_t>(-sum));
    }
    pos = end + 1;
  }
}

}  // namespace fuzz_support
