// Handing a text to a caller's fixed-size character buffer, as the adapter operations do.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace adapter {

// Copies as much of `text` as `capacity` bytes hold with the terminating zero, and that zero. A null
// buffer (a caller that does not want this text) is left alone; `capacity` must be at least 1.
inline void CopyText(std::string_view text, char* buffer, std::size_t capacity) {
  if (buffer == nullptr) return;
  const std::size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

}  // namespace adapter
