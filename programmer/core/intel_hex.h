// Intel HEX decoding for image files.
//
// A file may carry, before its first record, a UTF-8 byte-order mark (EF BB BF) and white space or blank
// lines (CR, LF, space, tab), as editors write them; after its end-of-file record, blank lines and Ctrl-Z
// (0x1A) bytes, as DOS-era tools write them. Anything else outside the records is refused.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace programmer {

// True when the text, after the optional byte-order mark and leading white space, starts with ':' and at
// least ten hexadecimal digits. A raw image that starts otherwise is never taken for Intel HEX. Every text
// that DecodeIntelHex accepts passes this test.
bool LooksLikeIntelHex(std::string_view content);

struct IntelHexResult {
  bool ok = false;
  // 1-based line of the fault when !ok; 0 when the fault is the text as a whole (it holds no record).
  int line = 0;
  // A byte given again with another value: the line of the record that gave it first (`line` is the one
  // that gives it again); 0 for every other fault and when ok.
  int firstLine = 0;
  std::string message;  // what is wrong (Russian, for the user); empty when ok
};

// Decodes records 00 (data), 01 (end of file), 02 (extended segment address), 04 (extended linear
// address); 03 and 05 (start address) are accepted and ignored. Data is placed at its byte address into
// `image` (addresses 0 to image.size() - 1); bytes the file does not give keep their value. When
// `supplied` is not empty (it then has image.size() entries), the entry of every byte the file gives is
// set to true and the others are left alone. A byte that records give more than once must have the same
// value each time: the same value again is taken, another one is refused, naming the line that gives it
// again, the line that gave it first, the address and both values. Data beyond the image, a bad checksum,
// a malformed record, an unknown record type, a missing end record or anything after it but blank lines
// and Ctrl-Z is refused; a refused text may have written part of its data.
IntelHexResult DecodeIntelHex(std::string_view content, std::span<std::uint8_t> image,
                              std::span<bool> supplied = {});

}  // namespace programmer
