// A count with its noun in the Russian form the number asks for: «1 слово», «64 слова», «128 слов».
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace common {

// `one` after 1, 21, 31, ... (not 11); `few` after 2–4, 22–24, ... (not 12–14); `many` otherwise.
inline std::string RussianCount(std::uint64_t n, std::string_view one, std::string_view few,
                                std::string_view many) {
  const std::uint64_t tens = n % 100, units = n % 10;
  std::string_view noun = many;
  if (tens < 11 || tens > 14) {
    if (units == 1) {
      noun = one;
    } else if (units >= 2 && units <= 4) {
      noun = few;
    }
  }
  return std::to_string(n) + " " + std::string(noun);
}

// «N слово / слова / слов».
inline std::string WordsCount(std::uint64_t n) { return RussianCount(n, "слово", "слова", "слов"); }

}  // namespace common
