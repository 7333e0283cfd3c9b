// The EEPROM through the chip's own word requests: libftdi writes only above word 0x80 and only on a
// 93C66, so every word goes through requests 0x90 (read), 0x91 (write) and 0x92 (erase all).
#pragma once

#include <ftdi.h>

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "adapter/details.h"
#include "adapter/eeprom/codec.h"
#include "adapter/eeprom/part_probe.h"

namespace adapter::libftdi {

// One word; 0 or a libusb error. The part wraps an address beyond its size round by itself.
int ReadWord(ftdi_context* ctx, unsigned address, std::uint16_t& word);
int WriteWord(ftdi_context* ctx, unsigned address, std::uint16_t word);

// What one open handle remembers of its adapter's EEPROM between calls, by the rule of
// AdapterLibrary::ReuseEepromWords: the part's size until the handle is closed, the words only while
// reuse is on. Guarded by the handle's own mutex.
class EepromMemory {
 public:
  // `changes` counts the EEPROM writes made through every handle of this library on the same adapter.
  explicit EepromMemory(std::shared_ptr<std::atomic<std::uint64_t>> changes);

  // The part's size in words once told (its words, a write or the blank part's markers showed it; AM and
  // BM: 64, the words they use); 0 until then.
  std::size_t PartWords() const { return partWords_; }
  void SetPartWords(std::size_t words) { partWords_ = words; }

  // Turning reuse on or off forgets the words held so far.
  void SetReuse(bool reuse);
  bool Reuse() const { return reuse_; }

  // The word the part shows at `address`, when it is held and no other handle has written since.
  bool Known(unsigned address, std::uint16_t& word);
  // A word as read from the part.
  void Read(unsigned address, std::uint16_t word);
  // A word written to the part: it is read from the chip again, and the adapter's other handles forget
  // what they hold.
  void Wrote(unsigned address);
  // The whole part erased, or a write that may or may not have happened: nothing is held until it is
  // read again.
  void Erased();
  // Forgets the words (a call without reuse, a transfer that failed half-way).
  void ForgetWords() { known_.reset(); }
  // Forgets the size as well: a read-back that does not match says the part may not be what it was taken
  // for.
  void ForgetAll();

 private:
  void Changed();

  std::shared_ptr<std::atomic<std::uint64_t>> changes_;
  std::uint64_t seen_ = 0;  // `changes_` when the words were last known to be current
  std::size_t partWords_ = 0;
  bool reuse_ = false;
  std::array<std::uint16_t, eeprom::k93C66Words> words_{};  // by address AND 0xFF
  std::bitset<eeprom::k93C66Words> known_;
};

// The steps the EEPROM operations share; each failure leaves its detail for the calling thread.
struct EepromSession {
  ThreadDetails& errors;
  ftdi_context* ctx;
  eeprom::Chip chip;
  EepromMemory& memory;
  int usbError = 0;  // the libusb error of the transfer that failed
  // The chip's latency timer as the handle knows it: set to the chip's write latency before the first
  // word is written (EepromAccess::writeLatency); null: not tracked, never set.
  std::uint8_t* chipLatency = nullptr;
  // Reads the part (and remembers what it read).
  eeprom::WordReader Reader();
  // Answers from the words remembered where it may (EepromMemory::Known), else reads the part.
  eeprom::WordReader RememberingReader();
  eeprom::WordWriter Writer();
  void TransferFailed(const std::string& what);
  // The part's words, and its size as far as they tell it: no writes. A part whose size is remembered is
  // not probed again; its words are read (or taken from memory).
  FT_STATUS Probe(eeprom::PartProbe& probe);
  // The part's image and layout for reading; a part whose size is unknown holds nothing readable.
  FT_STATUS ReadImage(eeprom::Layout& layout, eeprom::Image& image);
  // The probed part's layout for programming. A part whose size is unknown is refused before anything is
  // written, unless it is blank: then markers written and put back tell its size.
  FT_STATUS LayoutToProgram(eeprom::PartProbe& probe, bool sizeBlankPart, eeprom::Layout& layout);
  // Makes the image meant from the part's layout and its current words; anything but FT_OK refuses the
  // change (with its detail set) before a word is written.
  using Plan = std::function<FT_STATUS(const eeprom::Layout& layout, const eeprom::Image& current,
                                       eeprom::Image& meant)>;
  // A change of the probed part (its layout valid): the image `plan` makes is programmed. On a part whose
  // size the reads left in doubt the first word written tells the size (eeprom::SizeByFirstWrite); a part
  // bigger than it read as gets that word back, and the change is planned again on the part's own layout.
  FT_STATUS Change(eeprom::PartProbe& probe, const Plan& plan);
  // Writes the words of `meant` that differ from `current`, the checksum word last (the chip takes the
  // image only once the checksum matches), then reads the whole image back.
  FT_STATUS Program(const eeprom::Layout& layout, const eeprom::Image& current, const eeprom::Image& meant);
  // One read-back of the whole image from the part (never from memory), compared with the image meant. A
  // per-word read-back right after each write would not do: on a part smaller than assumed a write wraps
  // onto a lower word and reads back as written, while the word it overwrote shows only here.
  FT_STATUS Verify(const eeprom::Image& meant, FT_STATUS failure);
};

}  // namespace adapter::libftdi
