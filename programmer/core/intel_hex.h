// Intel HEX decoding for image files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace programmer {

// True when the text starts like Intel HEX: ':' and at least ten hexadecimal digits up to the end of the
// first line. A raw image that starts otherwise is never taken for Intel HEX.
bool LooksLikeIntelHex(std::string_view content);

struct IntelHexResult {
  bool ok = false;
  int line = 0;         // 1-based line of the fault when !ok
  std::string message;  // what is wrong on that line (Russian, for the user)
};

// Decodes records 00 (data), 01 (end of file), 02 (extended segment address), 04 (extended linear
// address); 03 and 05 (start address) are accepted and ignored. Data is placed at its byte address into
// `image`, whose size is the image's size; data beyond it, a bad checksum, a malformed record, an unknown
// record type, a missing end record or anything but blank lines after it is refused.
IntelHexResult DecodeIntelHex(std::string_view content, std::vector<std::uint8_t>& image);

}  // namespace programmer
