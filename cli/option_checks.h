// Checks of option values shared by the commands: an adapter position, an input file.
#pragma once

#include <CLI/CLI.hpp>
#include <charconv>
#include <climits>
#include <filesystem>
#include <string>
#include <system_error>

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

// An input file that must exist: a missing one is told as the programmer tells a missing image,
// «Не найден файл: NAME» (a usage error, exit 2); what else is wrong with it is found when it is read.
inline CLI::Validator ExistingInputFile() {
  return CLI::Validator(
      [](std::string& text) {
        std::error_code ec;
        if (!std::filesystem::exists(text, ec) && !std::filesystem::is_symlink(text, ec))
          return "Не найден файл: " + text;
        return std::string();
      },
      "FILE");
}

}  // namespace cli
