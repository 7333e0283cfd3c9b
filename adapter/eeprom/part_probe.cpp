#include "adapter/eeprom/part_probe.h"

#include <algorithm>
#include <vector>

namespace adapter::eeprom {

namespace {

constexpr std::size_t kTypeWord = 0x14 / 2;  // low byte: the FT2232C's EEPROM type
constexpr std::uint16_t kMarker = 0x5AC3;    // anything a blank part does not hold

// Whether `words` words read from the part form a valid FT2232C image that names that part itself.
bool NamesItself(std::span<const std::uint16_t> image, std::size_t words) {
  const Layout layout(Chip::FT2232C, words);
  if (image.size() < layout.ChecksummedWords()) return false;
  const auto checksummed = image.first(layout.ChecksummedWords());
  const bool blank =
      std::all_of(checksummed.begin(), checksummed.end(), [](std::uint16_t w) { return w == 0xFFFF; });
  return !blank && ChecksumValid(checksummed) && (image[kTypeWord] & 0xFF) == EepromTypeByte(words);
}

}  // namespace

FT_STATUS ProbePart(Chip chip, const WordReader& read, PartProbe& probe) {
  probe = PartProbe{};
  auto readInto = [&](std::size_t address, std::uint16_t& word) {
    ++probe.reads;
    return read(static_cast<unsigned>(address), word);
  };
  const std::size_t first = chip == Chip::FT2232C ? k93C56Words : k93C46Words;
  probe.image.assign(first, 0xFFFF);
  for (std::size_t k = 0; k < first; ++k) {
    if (const FT_STATUS status = readInto(k, probe.image[k]); status != FT_OK) return status;
  }
  const Image& w = probe.image;
  if (chip != Chip::FT2232C) {
    probe.words = k93C46Words;
    probe.blank = std::all_of(w.begin(), w.end(), [](std::uint16_t x) { return x == 0xFFFF; });
    return FT_OK;
  }

  std::vector<std::size_t> differing;  // k < 64 whose word k+64 is not word k: the part has 128 words or more
  for (std::size_t k = 0; k < k93C46Words; ++k) {
    if (w[k] != w[k + k93C46Words]) differing.push_back(k);
  }
  if (differing.empty()) {
    if (NamesItself(std::span<const std::uint16_t>(w).first(k93C46Words), k93C46Words)) {
      probe.words = k93C46Words;
      probe.image.resize(k93C46Words);
      return FT_OK;
    }
    probe.blank = std::all_of(w.begin(), w.end(), [](std::uint16_t x) { return x == 0xFFFF; });
    probe.reason = probe.blank
                       ? "EEPROM чистая, а по чистой микросхеме её объём не узнать"
                       : "слова 0x40-0x7F EEPROM повторяют слова 0x00-0x3F, а её содержимое не называет "
                         "микросхему (сначала очистите EEPROM)";
    return FT_OK;
  }

  // Word k+128 is word k again on a 93C56; on a 93C66 it is a word of its own.
  bool bigger = false;
  std::vector<std::uint16_t> upper(k93C56Words, 0xFFFF);
  std::vector<bool> haveUpper(k93C56Words, false);
  for (std::size_t k : differing) {
    if (const FT_STATUS status = readInto(k + k93C56Words, upper[k]); status != FT_OK) return status;
    haveUpper[k] = true;
    if (upper[k] != w[k]) bigger = true;
  }
  if (!bigger) {
    if (NamesItself(w, k93C66Words)) {
      probe.reason = "EEPROM читается как 93C56, а её содержимое называет 93C66";
      return FT_OK;
    }
    probe.words = k93C56Words;
    return FT_OK;
  }
  for (std::size_t k = 0; k < k93C56Words; ++k) {
    if (haveUpper[k]) continue;
    if (const FT_STATUS status = readInto(k + k93C56Words, upper[k]); status != FT_OK) return status;
  }
  probe.image.insert(probe.image.end(), upper.begin(), upper.end());
  probe.words = k93C66Words;
  return FT_OK;
}

FT_STATUS ProbeBlankPart(const WordReader& read, const WordWriter& write, PartProbe& probe) {
  // Writes the marker at `address`, reads word 0 and the address back, and blanks the address again.
  auto mirrors = [&](unsigned address, bool& atZero) -> FT_STATUS {
    if (const FT_STATUS status = write(address, kMarker); status != FT_OK) return status;
    std::uint16_t zero = 0;
    std::uint16_t back = 0;
    FT_STATUS status = read(0, zero);
    if (status == FT_OK) status = read(address, back);
    probe.reads += 2;
    const FT_STATUS restored = write(address, 0xFFFF);
    if (status != FT_OK) return status;
    if (restored != FT_OK) return restored;
    if (back != kMarker) {
      probe.reason = "EEPROM не сохраняет записанное (её нет, она защищена от записи или изношена)";
      return FT_EEPROM_WRITE_FAILED;
    }
    atZero = zero == kMarker;
    return FT_OK;
  };
  bool atZero = false;
  if (const FT_STATUS status = mirrors(k93C46Words, atZero); status != FT_OK) return status;
  if (atZero) {
    probe.words = k93C46Words;
  } else {
    if (const FT_STATUS status = mirrors(k93C56Words, atZero); status != FT_OK) return status;
    probe.words = atZero ? k93C56Words : k93C66Words;
  }
  probe.reason.clear();
  probe.image.assign(probe.words, 0xFFFF);
  return FT_OK;
}

}  // namespace adapter::eeprom
