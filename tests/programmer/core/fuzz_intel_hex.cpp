// libFuzzer target for the Intel HEX decoder. The first byte picks the image size (the program image with
// the configuration word, the data image, or a small one) and whether the records of the text get a
// matching length field and a valid checksum, so that the decoder gets past them; the rest is the text.
// Checked for every input:
//  - the decoder stays inside the text and the image (exact-size heap buffers for the address sanitizer);
//  - it is repeatable: a second decode into an image of other bytes gives the same verdict and the same
//    bytes wherever the file gives them, and leaves every other byte alone;
//  - ok means no message and lines 0, and a text the probe takes for Intel HEX; a refusal names a line of
//    the text (or 0) and says what is wrong in valid UTF-8; a byte given again with another value names
//    an earlier line as the one that gave it first;
//  - what it accepts survives a round trip: the bytes given, written out as records (with a byte-order
//    mark, blank lines and Ctrl-Z around them), decode to the same bytes, and so do those records given
//    twice; one more record giving one of those bytes another value is refused at its line, naming the
//    record that gave the byte first and its address.
// Built and run by scripts/fuzz.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "programmer/core/intel_hex.h"
#include "tests/fuzz_support.h"

using namespace programmer;
using fuzz_support::MendRecords;
using fuzz_support::PutHex;

namespace {

bool ValidUtf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80             ? 1
                          : (c & 0xE0) == 0xC0 ? 2
                          : (c & 0xF0) == 0xE0 ? 3
                          : (c & 0xF8) == 0xF0 ? 4
                                               : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

// One data record.
std::string DataRecord(std::size_t address, const std::uint8_t* bytes, std::size_t n) {
  std::string record(1 + 2 * (n + 5), '0');
  record[0] = ':';
  std::uint8_t sum = 0;
  const std::uint8_t head[4] = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(address >> 8),
                                static_cast<std::uint8_t>(address & 0xFF), 0x00};
  for (std::size_t k = 0; k < 4; ++k) {
    PutHex(record, 1 + 2 * k, head[k]);
    sum += head[k];
  }
  for (std::size_t k = 0; k < n; ++k) {
    PutHex(record, 9 + 2 * k, bytes[k]);
    sum += bytes[k];
  }
  PutHex(record, 9 + 2 * n, static_cast<std::uint8_t>(-sum));
  return record;
}

// The given bytes as data records of up to 16 bytes, one per run of given bytes (without the end record);
// `starts` gets the address of each record's first byte.
std::string Encode(const std::uint8_t* image, const bool* supplied, std::size_t size, const char* eol,
                   std::vector<std::size_t>& starts) {
  std::string text;
  std::size_t i = 0;
  while (i < size) {
    if (!supplied[i]) {
      ++i;
      continue;
    }
    std::size_t n = 0;
    while (i + n < size && supplied[i + n] && n < 16) ++n;
    starts.push_back(i);
    text += DataRecord(i, image + i, n) + eol;
    i += n;
  }
  return text;
}

struct Decoded {
  IntelHexResult result;
  std::unique_ptr<std::uint8_t[]> image;
  std::unique_ptr<bool[]> supplied;
};

// Decodes a heap copy of exactly the text's size into an image of exactly `size` bytes filled with `fill`.
Decoded Decode(const std::string& text, std::size_t size, std::uint8_t fill, bool track) {
  const std::unique_ptr<char[]> exact(new char[text.size()]);
  std::memcpy(exact.get(), text.data(), text.size());
  Decoded d;
  d.image.reset(new std::uint8_t[size]);
  std::fill_n(d.image.get(), size, fill);
  d.supplied.reset(new bool[size]());
  d.result = DecodeIntelHex(std::string_view(exact.get(), text.size()), std::span(d.image.get(), size),
                            track ? std::span(d.supplied.get(), size) : std::span<bool>());
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t selector = data[0];
  const std::size_t imageSize = selector % 4 == 0 ? 2050 : selector % 4 == 1 ? 64 : (selector >> 2) % 24;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (selector & 0x80) MendRecords(text);

  const Decoded first = Decode(text, imageSize, 0xFF, true);
  const IntelHexResult& r = first.result;
  if (r.ok) {
    FUZZ_CHECK(r.message.empty() && r.line == 0 && r.firstLine == 0);
    FUZZ_CHECK(LooksLikeIntelHex(text));
  } else {
    FUZZ_CHECK(!r.message.empty() && ValidUtf8(r.message));
    FUZZ_CHECK(r.line >= 0 && r.line <= static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1);
    FUZZ_CHECK(r.firstLine == 0 || (r.firstLine >= 1 && r.firstLine < r.line));
  }

  const Decoded second = Decode(text, imageSize, 0x00, false);
  FUZZ_CHECK(second.result.ok == r.ok && second.result.line == r.line &&
             second.result.firstLine == r.firstLine && second.result.message == r.message);
  for (std::size_t i = 0; i < imageSize; ++i) {
    if (first.supplied[i]) {
      FUZZ_CHECK(first.image[i] == second.image[i]);
    } else {
      FUZZ_CHECK(first.image[i] == 0xFF && second.image[i] == 0x00);
    }
  }
  if (!r.ok) return 0;

  const bool frame = selector & 0x40;
  const char* const eol = frame ? "\r\n" : "\n";
  const std::string end = std::string(":00000001FF") + eol;
  std::vector<std::size_t> starts;
  const std::string body = Encode(first.image.get(), first.supplied.get(), imageSize, eol, starts);
  // The framing puts two lines before the first record.
  const std::string lead = frame ? "\xEF\xBB\xBF\r\n \t\n" : "";
  const int firstRecordLine = frame ? 3 : 1;
  for (const std::string& records : {body, body + body}) {
    const std::string again = lead + records + end + (frame ? "\x1A\r\n\x1A" : "");
    const Decoded round = Decode(again, imageSize, 0xFF, true);
    FUZZ_CHECK(round.result.ok);
    FUZZ_CHECK(std::equal(first.image.get(), first.image.get() + imageSize, round.image.get()));
    FUZZ_CHECK(std::equal(first.supplied.get(), first.supplied.get() + imageSize, round.supplied.get()));
  }
  if (starts.empty()) return 0;

  // One byte given again with another value, after the records given twice: refused at that record,
  // naming the record of the first copy that gave the byte.
  std::vector<std::size_t> given;
  for (std::size_t i = 0; i < imageSize; ++i) {
    if (first.supplied[i]) given.push_back(i);
  }
  const std::size_t address = given[(size * 7919) % given.size()];
  const std::uint8_t other = static_cast<std::uint8_t>(first.image[address] ^ (selector | 1));
  const int giver =
      static_cast<int>(std::upper_bound(starts.begin(), starts.end(), address) - starts.begin()) - 1;
  const std::string clash = lead + body + body + DataRecord(address, &other, 1) + eol + end;
  const Decoded refused = Decode(clash, imageSize, 0xFF, true);
  FUZZ_CHECK(!refused.result.ok);
  FUZZ_CHECK(refused.result.line == firstRecordLine + 2 * static_cast<int>(starts.size()));
  FUZZ_CHECK(refused.result.firstLine == firstRecordLine + giver);
  char where[32];
  std::snprintf(where, sizeof where, "0x%04zX", address);
  FUZZ_CHECK(refused.result.message.find(where) != std::string::npos);
  return 0;
}
