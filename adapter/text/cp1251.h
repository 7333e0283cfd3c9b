// The one Windows-1251 codec of the suite. What the adapter holds (descriptions, EEPROM strings,
// the User Area) are bytes in this code page; the windows and the command line show and take UTF-8. Every
// conversion between the two goes through these functions, so a character the code page cannot hold is
// refused in one place.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace adapter::text {

// Bytes -> UTF-8. Every byte value has a character: 0x00..0x7F as ASCII, 0x80..0xFF as Windows-1251,
// and the one unassigned byte 0x98 as U+0098, so that any User Area round-trips unchanged.
std::string Cp1251ToUtf8(std::string_view bytes);

// UTF-8 -> bytes. Fails (nullopt) when the text holds a character the code page cannot hold, or is not
// valid UTF-8. Nothing is replaced silently.
std::optional<std::string> Utf8ToCp1251(std::string_view utf8);

// True when every character of `utf8` has a Windows-1251 byte (what the GUI checks at input).
bool FitsCp1251(std::string_view utf8);

// The length of a text in characters as the adapter counts them: its Windows-1251 byte count. nullopt
// when the text cannot be encoded.
std::optional<std::size_t> Cp1251Length(std::string_view utf8);

}  // namespace adapter::text
