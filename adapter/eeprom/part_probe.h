// Which EEPROM part an adapter carries, told from reading its words. The part decodes only the low address
// bits, so on a 93C46 word k+64 reads back as word k and on a 93C56 word k+128 as word k: a word that
// differs from its would-be mirror proves the part is bigger. When every compared pair agrees the reads
// alone cannot tell a small part from a bigger one holding the same words twice; the EEPROM type byte of a
// valid FT2232C image (byte 0x14) then names the part to go on with, and the first word a change writes
// tells the size for certain (SizeByFirstWrite). A blank part names nothing and mirrors everything: its
// size is unknown until something is written (ProbeBlankPart).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "adapter/eeprom/codec.h"

namespace adapter::eeprom {

// Reads the word at `address` (the part wraps addresses beyond its size). Anything but FT_OK ends the
// probe with that status.
using WordReader = std::function<FT_STATUS(unsigned address, std::uint16_t& word)>;
// Writes the word at `address`.
using WordWriter = std::function<FT_STATUS(unsigned address, std::uint16_t word)>;

struct PartProbe {
  // 64, 128 or 256 when established; 0 when the reads cannot tell.
  std::size_t words = 0;
  // The biggest part the reads leave possible: `words` when they prove the size; 256 on an FT2232C part
  // whose words repeat, as a bigger part holding the same words more than once would read the same; 256
  // while the size is unknown.
  std::size_t upTo = 0;
  // Every word read was 0xFFFF: nothing is stored, and nothing tells the size.
  bool blank = false;
  // Why the size could not be established, in words for the person (Russian, UTF-8: it is shown as the
  // detail of a refusal); empty once it is.
  std::string reason;
  // The words as read: the first `words` words of the part once established, else every word read.
  Image image;
  // Every word read, by address: all 256 addresses on an FT2232C, the first 64 words on AM and BM.
  Image all;
  // Word reads used, for the transfer counts of the benchmark.
  std::size_t reads = 0;

  // The layout to use for `chip` on this part; not Valid() while the size is unknown on an FT2232C.
  Layout LayoutFor(Chip chip) const { return LayoutForPart(chip, words); }
  // Whether a bigger part than `words` (or any part, while `words` is 0) would read the same.
  bool SizeInDoubt() const { return words < upTo; }
  // The part is `partWords` words, as a write has shown: its image becomes the first `partWords` of the
  // words read (the part must still hold them).
  void Settle(std::size_t partWords);
};

// AM and BM: the first 64 words (they use only those, whatever the part), size 64.
// FT2232C: reads all 256 addresses, so that every part shows whatever its words show (no part is bigger):
//   - words 128..255 differ from words 0..127: 93C66 (on a smaller part they are the same words again);
//   - else words 64..127 differ from words 0..63: 93C56 (or a 93C66 holding it twice), unless a valid
//     128-word image names the 93C66 in its type byte (then the size is unknown);
//   - else every quarter repeats words 0..63: 93C46 (or a bigger part holding it more than once) when
//     words 0..63 are a valid 93C46 image naming the 93C46; else unknown (blank when every word is 0xFFFF).
// Reads never write. Returns the status of a failing read, else FT_OK (also when the size is unknown).
FT_STATUS ProbePart(Chip chip, const WordReader& read, PartProbe& probe);

// The part's words when its size is known already (an earlier probe or write on the same open adapter
// told it): its first `words` words, read without probing again; `words` 64, 128 or 256.
FT_STATUS ReadKnownPart(std::size_t words, const WordReader& read, PartProbe& probe);

// The words in which `meant` differs from `current` (the part's words as they are), in the order a change
// writes them: upwards, the layout's checksum word last, as the chip takes the image only once its checksum
// matches. On a chip that writes in aligned pairs (the FT232R) every pair with a changed word is written
// whole, even word first, and the checksum word's pair last.
std::vector<std::size_t> WriteOrder(const Layout& layout, std::span<const std::uint16_t> current,
                                    std::span<const std::uint16_t> meant);

// Tells the size of an FT2232C part whose size the reads left in doubt (SizeInDoubt) from the first word a
// change writes anyway: writes `value` into word `address`, which held another value at every address the
// reads saw it, reads it back, and then reads it where it shows again on a part of 64 and of 128 words, as
// far as the reads left those sizes possible. `words` is the size found: the smallest part on which the
// word shows again, else 256. When that is not `planned` (the size the change was planned for) the word
// is put back as it was, so the part holds what it held. Returns the status of a failing read or write, or
// FT_EEPROM_WRITE_FAILED with the reason in `probe` when the word does not read back as written.
FT_STATUS SizeByFirstWrite(const WordReader& read, const WordWriter& write, PartProbe& probe,
                           std::size_t address, std::uint16_t value, std::size_t planned, std::size_t& words);

// Tells the size of a blank FT2232C part by writing: a marker into word 64 that shows up at word 0 on a
// 93C46, else into word 128 that shows up at word 0 on a 93C56, else a 93C66; each marker is put back to
// 0xFFFF at once, so the part is blank again afterwards. Only for a part ProbePart found blank at every
// address: it holds nothing to lose, and is about to be programmed. A marker that does not read back where it
// was written means the part does not keep what is written: FT_EEPROM_WRITE_FAILED with the reason in
// `probe`.
FT_STATUS ProbeBlankPart(const WordReader& read, const WordWriter& write, PartProbe& probe);

}  // namespace adapter::eeprom
