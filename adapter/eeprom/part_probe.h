// Which EEPROM part an adapter carries, told from reading its words. The part decodes only the low address
// bits, so on a 93C46 word k+64 reads back as word k and on a 93C56 word k+128 as word k: a word that
// differs from its would-be mirror proves the part is bigger. When every compared pair agrees the reads
// alone cannot tell a small part from a bigger one holding the same words twice; the EEPROM type byte of a
// valid FT2232C image (byte 0x14) is then the witness. A blank part names nothing and mirrors everything:
// its size is unknown until something is written (ProbeBlankPart).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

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
  // Every word read was 0xFFFF: nothing is stored, and nothing tells the size.
  bool blank = false;
  // Why the size could not be established, in words for the person (Russian, UTF-8: it is shown as the
  // detail of a refusal); empty once it is.
  std::string reason;
  // The words as read: the first `words` words of the part once established, else the first 128.
  Image image;
  // Word reads used, for the transfer counts of the benchmark.
  std::size_t reads = 0;

  // The layout to use for `chip` on this part; not Valid() while the size is unknown on an FT2232C.
  Layout LayoutFor(Chip chip) const { return LayoutForPart(chip, words); }
};

// AM and BM: the first 64 words (they use only those, whatever the part), size 64.
// FT2232C: reads words 0..127, then word k+128 for every k < 64 whose word k+64 differs from word k, and
// the rest of the upper half once the part shows itself as a 93C66:
//   - some word k+64 differs from word k, and some word k+128 differs from word k: 93C66;
//   - some word k+64 differs from word k, and every such k has word k+128 equal to word k: 93C56, unless a
//     valid 128-word image names the 93C66 in its type byte (then the size is unknown);
//   - words 64..127 repeat words 0..63: 93C46 when words 0..63 are a valid 93C46 image naming the 93C46;
//     else unknown (blank when every word is 0xFFFF).
// Reads never write. Returns the status of a failing read, else FT_OK (also when the size is unknown).
FT_STATUS ProbePart(Chip chip, const WordReader& read, PartProbe& probe);

// Tells the size of a blank FT2232C part by writing: a marker into word 64 that shows up at word 0 on a
// 93C46, else into word 128 that shows up at word 0 on a 93C56, else a 93C66; each marker is put back to
// 0xFFFF at once, so the part is blank again afterwards. Only for a part ProbePart found blank: it holds
// nothing to lose, and is about to be programmed. A marker that does not read back where it was written
// means the part does not keep what is written: FT_EEPROM_WRITE_FAILED with the reason in `probe`.
FT_STATUS ProbeBlankPart(const WordReader& read, const WordWriter& write, PartProbe& probe);

}  // namespace adapter::eeprom
