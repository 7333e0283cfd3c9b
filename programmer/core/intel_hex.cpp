#include "programmer/core/intel_hex.h"

#include <array>
#include <cinttypes>
#include <cstdio>

namespace programmer {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr char kCtrlZ = '\x1A';
// The longest record: count, address (2), type, 255 data bytes, checksum.
constexpr std::size_t kMaxRecordBytes = 5 + 255;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsSpace(char c) { return IsBlank(c) || c == '\r' || c == '\n'; }

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Where the first record may start: after the byte-order mark and the white space before it.
// `lineBreaks` counts the line feeds passed, so that lines keep their numbers in messages.
std::size_t SkipLeading(std::string_view content, int& lineBreaks) {
  std::size_t i = content.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  lineBreaks = 0;
  for (; i < content.size() && IsSpace(content[i]); ++i) lineBreaks += content[i] == '\n';
  return i;
}

std::string Hex(std::uint64_t value, int digits) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%0*" PRIX64, digits, value);
  return buffer;
}

}  // namespace

bool LooksLikeIntelHex(std::string_view content) {
  int lineBreaks = 0;
  std::size_t i = SkipLeading(content, lineBreaks);
  if (i >= content.size() || content[i] != ':') return false;
  std::size_t digits = 0;
  for (++i; i < content.size() && digits < 10 && HexDigit(content[i]) >= 0; ++i) ++digits;
  return digits >= 10;
}

IntelHexResult DecodeIntelHex(std::string_view content, std::span<std::uint8_t> image,
                              std::span<bool> supplied) {
  IntelHexResult result;
  int lineNumber = 0;
  auto fail = [&](int line, std::string message) {
    result.ok = false;
    result.line = line;
    result.message = std::move(message);
    return result;
  };

  const std::size_t start = SkipLeading(content, lineNumber);
  // Blank lines and Ctrl-Z bytes at the end are no records; whatever precedes them must end with the
  // end-of-file record.
  std::size_t stop = content.size();
  while (stop > start && (IsSpace(content[stop - 1]) || content[stop - 1] == kCtrlZ)) --stop;
  if (start == stop) return fail(0, "в файле нет ни одной записи");

  std::uint32_t base = 0;
  bool ended = false;
  std::array<std::uint8_t, kMaxRecordBytes> record;
  std::size_t pos = start;
  while (pos < stop) {
    std::size_t end = content.find('\n', pos);
    if (end == std::string_view::npos || end > stop) end = stop;
    std::string_view line = TrimRight(content.substr(pos, end - pos));
    pos = end + 1;
    ++lineNumber;
    if (line.empty()) continue;
    if (ended) return fail(lineNumber, "данные после записи конца файла");
    if (line[0] != ':') return fail(lineNumber, "запись не начинается с «:»");
    line.remove_prefix(1);
    if (line.size() % 2 != 0) return fail(lineNumber, "нечётное число шестнадцатеричных цифр");
    const std::size_t size = line.size() / 2;
    for (std::size_t i = 0; i < size; ++i) {
      const int hi = HexDigit(line[2 * i]);
      const int lo = HexDigit(line[2 * i + 1]);
      if (hi < 0 || lo < 0) return fail(lineNumber, "недопустимый символ в записи");
      if (i < record.size()) record[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    if (size < 5) return fail(lineNumber, "запись слишком коротка");
    const std::size_t count = record[0];
    if (size != count + 5) return fail(lineNumber, "длина записи не совпадает с её полем длины");
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < size; ++i) sum = static_cast<std::uint8_t>(sum + record[i]);
    if (sum != 0) return fail(lineNumber, "неверная контрольная сумма");
    const std::uint32_t offset = static_cast<std::uint32_t>(record[1] << 8 | record[2]);
    const std::uint8_t type = record[3];
    const std::uint8_t* data = record.data() + 4;
    switch (type) {
      case 0x00:
        for (std::size_t i = 0; i < count; ++i) {
          const std::uint64_t address = std::uint64_t{base} + offset + i;
          if (address >= image.size()) {
            return fail(lineNumber,
                        "данные за пределами образа (адрес " + Hex(address, 4) +
                            (image.empty() ? std::string("; образ пуст)")
                                           : "; допустимы адреса 0x0000–" + Hex(image.size() - 1, 4) + ")"));
          }
          image[address] = data[i];
          if (!supplied.empty()) supplied[address] = true;
        }
        break;
      case 0x01:
        if (count != 0) return fail(lineNumber, "запись конца файла с данными");
        ended = true;
        break;
      case 0x02:
        if (count != 2) return fail(lineNumber, "неверная запись адреса сегмента");
        base = static_cast<std::uint32_t>(data[0] << 8 | data[1]) << 4;
        break;
      case 0x04:
        if (count != 2) return fail(lineNumber, "неверная запись линейного адреса");
        base = static_cast<std::uint32_t>(data[0] << 8 | data[1]) << 16;
        break;
      case 0x03:
      case 0x05:
        if (count != 4) return fail(lineNumber, "неверная запись начального адреса");
        break;
      default:
        return fail(lineNumber, "неизвестный тип записи " + Hex(type, 2));
    }
  }
  if (!ended) return fail(lineNumber, "нет записи конца файла");
  result.ok = true;
  return result;
}

}  // namespace programmer
