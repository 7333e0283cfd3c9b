/*
 * Moves EEPROM words between the chip and an image in memory, and remembers words already read so
 * that later reads can skip the transfer. Reading an image starts with a probe that tells the
 * part's size and so its layout. A change starts from the same probe, plans the new image, writes
 * the words that differ and ends with a read-back from the chip. The remembered words are tied to
 * a write counter shared between handles, so each write must be reported to the memory. `usbError`
 * carries the libusb code from a failed reader or writer to the text left for the caller.
 */
#include "adapter/libftdi/eeprom_io.h"

#include <algorithm>
#include <cstdio>
#include <span>

#include "adapter/libftdi/libftdi_library.h"
#include "adapter/libftdi/texts.h"
#include "adapter/libftdi/usb_requests.h"

namespace adapter::libftdi {

namespace {

constexpr std::size_t kMismatchesNamed = 3;  // differing EEPROM words a detail names
// Works as a mask because the biggest part's word count is a power of two: 256 - 1 is 0xFF.
constexpr unsigned kAddressMask = eeprom::k93C66Words - 1;
constexpr unsigned kSmallestPart = eeprom::k93C46Words;

}  // namespace

int ReadWord(ftdi_context* ctx, unsigned address, std::uint16_t& word) {
  std::uint8_t bytes[2];
  const int result = VendorIn(ctx, kReadEepromRequest, 0, static_cast<std::uint16_t>(address), bytes, 2);
  if (result < 0) return result;
  // A short answer counts as a failure too, as `bytes` would be partly unset.
  if (result != 2) return LIBUSB_ERROR_IO;
  word = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
  return 0;
}

int WriteWord(ftdi_context* ctx, unsigned address, std::uint16_t word) {
  return VendorOut(ctx, kWriteEepromRequest, word, static_cast<std::uint16_t>(address));
}

// `seen_` is read through `changes_`, the parameter being moved from by then, so `changes_` must
// stay declared before it. The pointer must not be null.
EepromMemory::EepromMemory(std::shared_ptr<std::atomic<std::uint64_t>> changes)
    : changes_(std::move(changes)), seen_(changes_->load()) {}

void EepromMemory::SetReuse(bool reuse) {
  reuse_ = reuse;
  ForgetWords();
}

bool EepromMemory::Known(unsigned address, std::uint16_t& word) {
  // Another handle on this adapter has written since: nothing held can be taken as current.
  if (const std::uint64_t now = changes_->load(); now != seen_) {
    known_.reset();
    seen_ = now;
  }
  const unsigned index = address & kAddressMask;
  if (!known_[index]) return false;
  word = words_[index];
  return true;
}

void EepromMemory::Read(unsigned address, std::uint16_t word) {
  // Every part is 64, 128 or 256 words and decodes only its low address bits, so the word at an address
  // is the word at that address AND 0xFF on every part.
  const unsigned index = address & kAddressMask;
  // `seen_` is not moved here. If another handle has written meanwhile, the next Known drops this
  // word as well, at the cost of one more read.
  words_[index] = word;
  known_.set(index);
}

// Address 0x45 forgets 0x05, 0x45, 0x85 and 0xC5.
void EepromMemory::Wrote(unsigned address) {
  Changed();
  // The word is not taken as written: a read-back must ask the chip (a write-protected part keeps its old
  // word). On a smaller part it shows again 64 or 128 addresses further on, on a bigger one it does not:
  // every place it may show is forgotten.
  for (unsigned index = address & (kSmallestPart - 1); index < eeprom::k93C66Words; index += kSmallestPart)
    known_.reset(index);
}

void EepromMemory::Erased() {
  Changed();
  known_.reset();
}

void EepromMemory::ForgetAll() {
  known_.reset();
  partWords_ = 0;
}

void EepromMemory::Changed() {
  // A write by another handle since the words were last current makes them stale, this one's own does not.
  const std::uint64_t before = changes_->fetch_add(1);
  // With `seen_` at 5, a `before` of 5 means nobody else wrote: the words stay and `seen_` becomes
  // 6. A `before` of 7 means two other writes, so all words go. Counting and fetching in one
  // atomic step leaves no gap for another handle's write to go unnoticed.
  if (before != seen_) known_.reset();
  seen_ = before + 1;
}

eeprom::WordReader EepromSession::Reader() {
  // The reader holds `this`, so it must not outlive the session.
  return [this](unsigned address, std::uint16_t& word) -> FT_STATUS {
    const int result = ReadWord(ctx, address, word);
    if (result < 0) {
      usbError = result;
      memory.ForgetWords();
      return FT_EEPROM_READ_FAILED;
    }
    // Kept even with reuse off, so that one operation need not read a word twice; the library then
    // forgets the words when the next operation starts.
    memory.Read(address, word);
    return FT_OK;
  };
}

eeprom::WordReader EepromSession::RememberingReader() {
  return [this, read = Reader()](unsigned address, std::uint16_t& word) -> FT_STATUS {
    if (memory.Known(address, word)) return FT_OK;
    return read(address, word);
  };
}

eeprom::WordWriter EepromSession::Writer() {
  return [this](unsigned address, std::uint16_t word) -> FT_STATUS {
    const adapter::EepromRules* rules = adapter::FindEepromRules(chip);
    const std::uint8_t latency = rules != nullptr ? rules->access.writeLatency : 0;
    // A `latency` of 0 means the chip needs no special value. `*chipLatency` changes only after
    // the request succeeds, and the caller compares it with the program's own setting to know
    // whether to put that back.
    if (latency != 0 && chipLatency != nullptr && *chipLatency != latency) {
      if (const int set = VendorOut(ctx, kSetLatencyRequest, latency, static_cast<std::uint16_t>(ctx->index));
          set < 0) {
        usbError = set;
        return FT_EEPROM_WRITE_FAILED;
      }
      *chipLatency = latency;
    }
    const int result = WriteWord(ctx, address, word);
    if (result < 0) {
      usbError = result;
      memory.Erased();  // the word may or may not have been written
      return FT_EEPROM_WRITE_FAILED;
    }
    memory.Wrote(address);
    return FT_OK;
  };
}

void EepromSession::TransferFailed(const std::string& what) {
  // The failed transfer may have been a read or a write, so the longer time-out is named.
  const int timeoutMs = std::max(ctx->usb_read_timeout, ctx->usb_write_timeout);
  errors.Set(TransferFailureText(what, usbError, static_cast<unsigned>(timeoutMs)));
}

FT_STATUS EepromSession::Probe(eeprom::PartProbe& probe) {
  const std::size_t known = memory.PartWords();
  const FT_STATUS status = known != 0 ? eeprom::ReadKnownPart(known, RememberingReader(), probe)
                                      : eeprom::ProbePart(chip, RememberingReader(), probe);
  if (status != FT_OK) {
    TransferFailed("прочитать EEPROM");
    return status;
  }
  // Only a settled size is remembered: a doubtful one would make later calls skip the probe and
  // trust it.
  if (known == 0 && probe.words != 0 && !probe.SizeInDoubt()) memory.SetPartWords(probe.words);
  return FT_OK;
}

FT_STATUS EepromSession::ReadImage(eeprom::Layout& layout, eeprom::Image& image) {
  eeprom::PartProbe probe;
  if (const FT_STATUS status = Probe(probe); status != FT_OK) return status;
  layout = probe.LayoutFor(chip);
  if (!layout.Valid()) {
    errors.Set("Объём EEPROM не определён: " + probe.reason + ".");
    return FT_EEPROM_NOT_PROGRAMMED;
  }
  image = std::move(probe.image);
  return FT_OK;
}

FT_STATUS EepromSession::LayoutToProgram(eeprom::PartProbe& probe, bool sizeBlankPart,
                                         eeprom::Layout& layout) {
  layout = probe.LayoutFor(chip);
  if (layout.Valid()) return FT_OK;
  if (!probe.blank) {
    errors.Set("Объём EEPROM не определён: " + probe.reason +
               ". Запись не выполнялась: с неверным объёмом она испортила бы EEPROM.");
    return FT_OTHER_ERROR;
  }
  // FT_EE_UAWrite passes false and gets the refusal on a blank part; FT_EE_Program passes true, as
  // it brings a whole descriptor.
  if (!sizeBlankPart) {
    errors.Set(NotProgrammedText(eeprom::Layout(chip), probe.image));
    return FT_EEPROM_NOT_PROGRAMMED;
  }
  // Cleared so that a code left by an earlier transfer cannot pick the wrong text below: the
  // blank-part probe can also fail without a USB error.
  usbError = 0;
  if (const FT_STATUS status = eeprom::ProbeBlankPart(Reader(), Writer(), probe); status != FT_OK) {
    if (usbError != 0) {
      TransferFailed("определить объём чистой EEPROM");
    } else {
      errors.Set("Объём чистой EEPROM не определён: " + probe.reason + ".");
    }
    return status;
  }
  memory.SetPartWords(probe.words);
  layout = probe.LayoutFor(chip);
  return FT_OK;
}

FT_STATUS EepromSession::Change(eeprom::PartProbe& probe, const Plan& plan) {
  eeprom::Layout layout = probe.LayoutFor(chip);
  eeprom::Image current = probe.image;
  eeprom::Image meant = current;
  if (const FT_STATUS status = plan(layout, current, meant); status != FT_OK) return status;
  const std::vector<std::size_t> order = eeprom::WriteOrder(layout, current, meant);
  // With nothing to write the size stays in doubt, and Program only reads the image back.
  if (probe.SizeInDoubt() && !order.empty()) {
    const std::size_t first = order.front();
    usbError = 0;
    std::size_t words = 0;
    const FT_STATUS status =
        eeprom::SizeByFirstWrite(Reader(), Writer(), probe, first, meant[first], layout.words, words);
    if (status != FT_OK && usbError != 0) {
      TransferFailed("записать EEPROM");
      return status;
    }
    // A word that does not keep what is written: the read-back says which words differ, as after any write.
    if (status != FT_OK) return Verify(meant, status);
    memory.SetPartWords(words);
    // The size read was right and the first word is already in the part, so it is marked as
    // current and Program does not write it again.
    if (words == layout.words) {
      current[first] = meant[first];
    } else {
      probe.Settle(words);
      layout = probe.LayoutFor(chip);
      current = probe.image;
      meant = current;
      // `plan` runs a second time here, on another layout, so it must build `meant` from its
      // arguments and bear repeating.
      if (const FT_STATUS replanned = plan(layout, current, meant); replanned != FT_OK) return replanned;
    }
  }
  return Program(layout, current, meant);
}

FT_STATUS EepromSession::Program(const eeprom::Layout& layout, const eeprom::Image& current,
                                 const eeprom::Image& meant) {
  const eeprom::WordWriter write = Writer();
  for (const std::size_t k : eeprom::WriteOrder(layout, current, meant)) {
    if (write(static_cast<unsigned>(k), meant[k]) != FT_OK) {
      TransferFailed("записать EEPROM");
      return FT_EEPROM_WRITE_FAILED;
    }
  }
  return Verify(meant, FT_EEPROM_WRITE_FAILED);
}

// `failure` is what the caller gets for a mismatch and for a failed read alike; it also chooses
// between the wording for a write and for an erase.
FT_STATUS EepromSession::Verify(const eeprom::Image& meant, FT_STATUS failure) {
  eeprom::Image back(meant.size(), 0xFFFF);
  const eeprom::WordReader read = Reader();
  for (std::size_t k = 0; k < back.size(); ++k) {
    if (read(static_cast<unsigned>(k), back[k]) != FT_OK) {
      TransferFailed("прочитать EEPROM для проверки");
      return failure;
    }
  }
  std::size_t differing = 0;
  std::string named;
  for (std::size_t k = 0; k < back.size(); ++k) {
    if (back[k] == meant[k]) continue;
    // The count goes on past the limit: with 5 words differing, 3 are named, "; ..." follows and
    // the total says 5.
    if (++differing <= kMismatchesNamed) {
      char word[96];
      std::snprintf(word, sizeof word, "%sслово 0x%02zX: нужно 0x%04X, прочитано 0x%04X",
                    named.empty() ? "" : "; ", k, meant[k], back[k]);
      named += word;
    }
  }
  if (differing == 0) return FT_OK;
  // The part is not what it was taken for (write-protected, failing, or of another size): it is told again.
  memory.ForgetAll();
  const bool erasing = failure == FT_EEPROM_ERASE_FAILED;
  errors.Set(std::string(erasing ? "После очистки" : "После записи") + " EEPROM (" + PartText(meant.size()) +
             ") отличается от " + (erasing ? "чистой" : "записанного") + " в " + std::to_string(differing) +
             " словах: " + named + (differing > kMismatchesNamed ? "; ..." : "") +
             ". EEPROM защищена от записи, неисправна или её объём определён неверно.");
  return failure;
}

}  // namespace adapter::libftdi
