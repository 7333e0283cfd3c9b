#include "adapter/eeprom/part_probe.h"

#include <algorithm>

namespace adapter::eeprom {

namespace {

constexpr std::uint16_t kMarker = 0x5AC3;  // anything a blank part does not hold

// Whether `words` words read from the part form a valid image of `chip` that names that part itself.
bool NamesItself(Chip chip, std::span<const std::uint16_t> image, std::size_t words) {
  const Layout layout(chip, words);
  if (image.size() < layout.ChecksummedWords()) return false;
  const auto checksummed = image.first(layout.ChecksummedWords());
  const bool blank =
      std::all_of(checksummed.begin(), checksummed.end(), [](std::uint16_t w) { return w == 0xFFFF; });
  return !blank && ChecksumValid(checksummed) && NamesItsPart(layout, image);
}

}  // namespace

void PartProbe::Settle(std::size_t partWords) {
  words = partWords;
  upTo = partWords;
  reason.clear();
  image.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(partWords, all.size())));
  image.resize(partWords, 0xFFFF);
}

FT_STATUS ProbePart(Chip chip, const WordReader& read, PartProbe& probe) {
  probe = PartProbe{};
  // A chip with one layout uses only its words, whatever the part; a chip that lays out several parts
  // shows its part's size only in the words of the biggest.
  const adapter::EepromRules* rules = adapter::FindEepromRules(chip);
  const bool sized = rules != nullptr && rules->layouts.size() > 1;
  const std::size_t addresses = sized ? rules->LargestWords() : Layout(chip).words;
  probe.all.assign(addresses, 0xFFFF);
  for (std::size_t k = 0; k < addresses; ++k) {
    ++probe.reads;
    if (const FT_STATUS status = read(static_cast<unsigned>(k), probe.all[k]); status != FT_OK) return status;
  }
  const Image& w = probe.all;
  const auto span = std::span<const std::uint16_t>(w);
  probe.blank = std::all_of(w.begin(), w.end(), [](std::uint16_t x) { return x == 0xFFFF; });
  if (!sized) {
    probe.Settle(addresses);
    return FT_OK;
  }

  // Words that differ from those a part of half the size would show at their addresses prove the size.
  auto repeats = [&](std::size_t half) {
    return std::equal(w.begin(), w.begin() + static_cast<std::ptrdiff_t>(half),
                      w.begin() + static_cast<std::ptrdiff_t>(half));
  };
  probe.upTo = k93C66Words;
  if (!repeats(k93C56Words)) {
    probe.Settle(k93C66Words);
    return FT_OK;
  }
  if (!repeats(k93C46Words)) {
    if (NamesItself(chip, span.first(k93C56Words), k93C66Words)) {
      probe.reason = "EEPROM читается как 93C56, а её содержимое называет 93C66";
      probe.image = w;
      return FT_OK;
    }
    probe.words = k93C56Words;
    probe.image.assign(w.begin(), w.begin() + k93C56Words);
    return FT_OK;
  }
  if (NamesItself(chip, span.first(k93C46Words), k93C46Words)) {
    probe.words = k93C46Words;
    probe.image.assign(w.begin(), w.begin() + k93C46Words);
    return FT_OK;
  }
  probe.reason = probe.blank
                     ? "EEPROM чистая, а по чистой микросхеме её объём не узнать"
                     : "слова 0x40-0x7F EEPROM повторяют слова 0x00-0x3F, а её содержимое не называет "
                       "микросхему (сначала очистите EEPROM)";
  probe.image = w;
  return FT_OK;
}

FT_STATUS ReadKnownPart(std::size_t words, const WordReader& read, PartProbe& probe) {
  probe = PartProbe{};
  probe.all.assign(words, 0xFFFF);
  for (std::size_t k = 0; k < words; ++k) {
    ++probe.reads;
    if (const FT_STATUS status = read(static_cast<unsigned>(k), probe.all[k]); status != FT_OK) return status;
  }
  probe.blank = std::all_of(probe.all.begin(), probe.all.end(), [](std::uint16_t x) { return x == 0xFFFF; });
  probe.Settle(words);
  return FT_OK;
}

std::vector<std::size_t> WriteOrder(const Layout& layout, std::span<const std::uint16_t> current,
                                    std::span<const std::uint16_t> meant) {
  const std::size_t checksumWord = layout.ChecksummedWords() - 1;
  const adapter::EepromRules* rules = adapter::FindEepromRules(layout.chip);
  std::vector<std::size_t> order;
  if (rules != nullptr && rules->access.pairedWrites) {
    // Whole aligned pairs, even word first: the chip keeps an even word only once its odd partner is
    // written. The checksum word's pair goes last.
    const std::size_t checksumPair = checksumWord & ~std::size_t{1};
    for (std::size_t k = 0; k + 1 < meant.size(); k += 2) {
      if (k != checksumPair && (current[k] != meant[k] || current[k + 1] != meant[k + 1])) {
        order.push_back(k);
        order.push_back(k + 1);
      }
    }
    if (current[checksumPair] != meant[checksumPair] ||
        current[checksumPair + 1] != meant[checksumPair + 1]) {
      order.push_back(checksumPair);
      order.push_back(checksumPair + 1);
    }
    return order;
  }
  for (std::size_t k = 0; k < meant.size(); ++k) {
    if (k != checksumWord && current[k] != meant[k]) order.push_back(k);
  }
  if (current[checksumWord] != meant[checksumWord]) order.push_back(checksumWord);
  return order;
}

FT_STATUS SizeByFirstWrite(const WordReader& read, const WordWriter& write, PartProbe& probe,
                           std::size_t address, std::uint16_t value, std::size_t planned,
                           std::size_t& words) {
  const std::uint16_t old = probe.all[address];
  if (const FT_STATUS status = write(static_cast<unsigned>(address), value); status != FT_OK) return status;
  std::uint16_t back = 0;
  ++probe.reads;
  if (const FT_STATUS status = read(static_cast<unsigned>(address), back); status != FT_OK) return status;
  if (back != value) {
    probe.reason = "EEPROM не сохраняет записанное (её нет, она защищена от записи или изношена)";
    return FT_EEPROM_WRITE_FAILED;
  }
  // Only sizes from the one the reads give (any, while it is unknown) up to the biggest part are possible.
  words = k93C66Words;
  for (std::size_t part = std::max(probe.words, k93C46Words); part < k93C66Words; part *= 2) {
    std::uint16_t again = 0;
    ++probe.reads;
    const unsigned mirror = static_cast<unsigned>((address + part) % k93C66Words);
    if (const FT_STATUS status = read(mirror, again); status != FT_OK) return status;
    if (again == value) {
      words = part;
      break;
    }
  }
  if (words == planned) return FT_OK;
  return write(static_cast<unsigned>(address), old);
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
  std::size_t words = k93C46Words;
  if (!atZero) {
    if (const FT_STATUS status = mirrors(k93C56Words, atZero); status != FT_OK) return status;
    words = atZero ? k93C56Words : k93C66Words;
  }
  probe.all.assign(k93C66Words, 0xFFFF);
  probe.Settle(words);
  return FT_OK;
}

}  // namespace adapter::eeprom
