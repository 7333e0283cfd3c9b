#include "programmer/core/intel_hex.h"

#include <cstdio>

namespace programmer {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string Hex(unsigned value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%0*X", digits, value);
  return buffer;
}

}  // namespace

bool LooksLikeIntelHex(std::string_view content) {
  if (content.empty() || content[0] != ':') return false;
  std::size_t digits = 0;
  std::size_t i = 1;
  while (i < content.size() && HexDigit(content[i]) >= 0) {
    ++digits;
    ++i;
  }
  return digits >= 10;
}

IntelHexResult DecodeIntelHex(std::string_view content, std::vector<std::uint8_t>& image) {
  IntelHexResult result;
  std::uint32_t base = 0;
  bool ended = false;
  int lineNumber = 0;
  auto fail = [&](std::string message) {
    result.ok = false;
    result.line = lineNumber;
    result.message = std::move(message);
    return result;
  };

  std::size_t pos = 0;
  while (pos < content.size()) {
    std::size_t end = content.find('\n', pos);
    if (end == std::string_view::npos) end = content.size();
    std::string_view line = TrimRight(content.substr(pos, end - pos));
    pos = end + 1;
    ++lineNumber;
    if (line.empty()) continue;
    if (ended) return fail("данные после записи конца файла");
    if (line[0] != ':') return fail("запись не начинается с «:»");
    line.remove_prefix(1);
    if (line.size() % 2 != 0) return fail("нечётное число шестнадцатеричных цифр");
    std::vector<std::uint8_t> record;
    record.reserve(line.size() / 2);
    for (std::size_t i = 0; i < line.size(); i += 2) {
      const int hi = HexDigit(line[i]);
      const int lo = HexDigit(line[i + 1]);
      if (hi < 0 || lo < 0) return fail("недопустимый символ в записи");
      record.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    if (record.size() < 5) return fail("запись слишком коротка");
    const std::size_t count = record[0];
    if (record.size() != count + 5) return fail("длина записи не совпадает с её полем длины");
    std::uint8_t sum = 0;
    for (std::uint8_t b : record) sum = static_cast<std::uint8_t>(sum + b);
    if (sum != 0) return fail("неверная контрольная сумма");
    const std::uint32_t offset = static_cast<std::uint32_t>(record[1] << 8 | record[2]);
    const std::uint8_t type = record[3];
    const std::uint8_t* data = record.data() + 4;
    switch (type) {
      case 0x00:
        for (std::size_t i = 0; i < count; ++i) {
          const std::uint64_t address = static_cast<std::uint64_t>(base) + offset + i;
          if (address >= image.size()) {
            return fail("данные за пределами образа (адрес " + Hex(static_cast<unsigned>(address), 4) +
                        ", размер образа " + std::to_string(image.size()) + " байт)");
          }
          image[address] = data[i];
        }
        break;
      case 0x01:
        if (count != 0) return fail("запись конца файла с данными");
        ended = true;
        break;
      case 0x02:
        if (count != 2) return fail("неверная запись адреса сегмента");
        base = static_cast<std::uint32_t>(data[0] << 8 | data[1]) << 4;
        break;
      case 0x04:
        if (count != 2) return fail("неверная запись линейного адреса");
        base = static_cast<std::uint32_t>(data[0] << 8 | data[1]) << 16;
        break;
      case 0x03:
      case 0x05:
        if (count != 4) return fail("неверная запись начального адреса");
        break;
      default:
        return fail("неизвестный тип записи " + Hex(type, 2));
    }
  }
  if (!ended) return fail("нет записи конца файла");
  result.ok = true;
  return result;
}

}  // namespace programmer
