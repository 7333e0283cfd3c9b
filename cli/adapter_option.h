// The check of an --adapter value, shared by every command that takes one: a position as `list` shows it.
#pragma once

#include <CLI/CLI.hpp>
#include <charconv>
#include <climits>
#include <string>

namespace cli {

// Refuses anything but a whole number from 0 to INT_MAX, saying what a position is (CLI11's own range
// check would print the range of a double).
inline CLI::Validator AdapterPosition() {
  return CLI::Validator(
      [](std::string& text) {
        long long position = -1;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), position);
        if (ec != std::errc() || end != text.data() + text.size() || position < 0 || position > INT_MAX)
          return "\"" + text +
                 "\" is not an adapter position: positions are 0, 1, ... as `quorin7box-cli list` shows them";
        return std::string();
      },
      "");
}

}  // namespace cli
