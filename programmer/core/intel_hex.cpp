#include "programmer/core/intel_hex.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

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

namespace {

// A data record as the walk hands it on: its line, the byte address of its first byte (after the extended
// address records before it) and its bytes.
struct DataRecord {
  int line = 0;
  std::uint64_t address = 0;
  std::span<const std::uint8_t> bytes;
};

// Reads the records of the text in order and checks each; every data record goes to `take`, which returns
// an empty text to go on, or what is wrong with the record, which refuses the text at its line. With
// `beforeLine` above 0 the walk ends, accepted, where that line starts: only records already read once are
// read again then.
template <typename Take>
IntelHexResult WalkRecords(std::string_view content, int beforeLine, Take take) {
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
    if (beforeLine > 0 && lineNumber + 1 >= beforeLine) {
      result.ok = true;
      return result;
    }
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
        if (std::string fault = take(DataRecord{lineNumber, std::uint64_t{base} + offset, {data, count}});
            !fault.empty()) {
          return fail(lineNumber, std::move(fault));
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
  if (beforeLine > 0) {
    result.ok = true;
    return result;
  }
  if (!ended) return fail(lineNumber, "нет записи конца файла");
  result.ok = true;
  return result;
}

// The line of the first data record, before line `beforeLine`, that gives the byte at `address`.
int FirstLineGiving(std::string_view content, std::uint64_t address, int beforeLine) {
  int first = 0;
  WalkRecords(content, beforeLine, [&](const DataRecord& r) {
    if (first == 0 && address >= r.address && address - r.address < r.bytes.size()) first = r.line;
    return std::string();
  });
  return first;
}

}  // namespace

IntelHexResult DecodeIntelHex(std::string_view content, std::span<std::uint8_t> image,
                              std::span<bool> supplied) {
  // One bit per image byte that a record of this text has given: a byte given again must keep its value.
  // The caller's `supplied` may hold marks of its own, so it cannot tell this.
  std::vector<std::uint64_t> given((image.size() + 63) / 64);
  int firstLine = 0;
  IntelHexResult result = WalkRecords(content, 0, [&](const DataRecord& r) -> std::string {
    for (std::size_t i = 0; i < r.bytes.size(); ++i) {
      const std::uint64_t address = r.address + i;
      if (address >= image.size()) {
        return "данные за пределами образа (адрес " + Hex(address, 4) +
               (image.empty() ? std::string("; образ пуст)")
                              : "; допустимы адреса 0x0000–" + Hex(image.size() - 1, 4) + ")");
      }
      std::uint64_t& word = given[address / 64];
      const std::uint64_t bit = std::uint64_t{1} << (address % 64);
      if (word & bit) {
        if (image[address] == r.bytes[i]) continue;
        firstLine = FirstLineGiving(content, address, r.line);
        return "байт по адресу " + Hex(address, 4) + " уже задан в строке " + std::to_string(firstLine) +
               " другим значением (там " + Hex(image[address], 2) + ", здесь " + Hex(r.bytes[i], 2) + ")";
      }
      word |= bit;
      image[address] = r.bytes[i];
      if (!supplied.empty()) supplied[address] = true;
    }
    return std::string();
  });
  if (!result.ok) result.firstLine = firstLine;
  return result;
}

}  // namespace programmer
