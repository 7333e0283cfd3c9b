// The programmer board as both ends see it: the signature that marks an adapter carrying a board, and the
// values on the adapter's pins. The programmer core checks the signature and drives the pins
// (programmer/core/link.cpp, sequence.cpp); the simulated bench writes the signature into its demo adapters
// and its board model decodes the pins (adapter/sim/demo_bench.cpp, board_model.cpp). Pauses are not here:
// the PC keeps its own (programmer/core/sequence.h) and the board model checks what the target needs, so that
// a pause made too short on the PC side is caught.
#pragma once

#include <cstdint>
#include <string_view>

namespace common::board {

// The User Area text of an adapter that carries a programmer board (bytes up to the first zero, or all).
inline constexpr std::string_view kSignature = "Quorin7Box";

// Pins of the bit-bang byte: bit n is pin Dn. D1 then D0 low enter programming mode; D2 is the data line,
// D3 the clock, D4 the frame strobe (a frame while low); D5 and D6 are inputs, D6 the board's answer (low:
// a frame's start was acknowledged, high: ready); D7 is low while the PC sends line values.
inline constexpr std::uint8_t kD0 = 1 << 0, kD1 = 1 << 1, kD2 = 1 << 2, kD3 = 1 << 3, kD4 = 1 << 4,
                              kD5 = 1 << 5, kD6 = 1 << 6, kD7 = 1 << 7;
inline constexpr std::uint8_t kDirectionMask = kD0 | kD1 | kD2 | kD3 | kD4 | kD7;  // 0x9F: D5, D6 inputs

// Whole bytes of the mode changes. Entering: kD1Low, 100 ms, kD0D1Low; leaving: kD1Low, 100 ms, kIdle.
inline constexpr std::uint8_t kIdle = 0xFF;                     // every pin high
inline constexpr std::uint8_t kD1Low = kIdle & ~kD1;            // 0xFD
inline constexpr std::uint8_t kD0D1Low = kIdle & ~(kD0 | kD1);  // 0xFC

// Line values, the frames' alphabet: bit 0 drives D2 (data), bit 1 D3 (clock), bit 2 D4 (strobe); the byte
// on the pins is LinesByte(value), with D0, D1 and D7 low.
inline constexpr std::uint8_t kLineData = 1, kLineClock = 2, kLineStrobe = 4;
inline constexpr std::uint8_t kLinesAtRest = kLineStrobe | kLineClock | kLineData;  // 7: no frame open
// A command frame: the strobe falls with the clock high; the data line is the command.
inline constexpr std::uint8_t kCommandHigh = kLineClock | kLineData;  // 3: an erase step; data phase, second
inline constexpr std::uint8_t kCommandLow = kLineClock;               // 2: an end marker; data phase, first
// A data frame: the strobe falls with the clock low and the data line high, the clock rises on the leading 1
// bit, then once per bit (data set while the clock is low); after the last bit the data line goes high.
inline constexpr std::uint8_t kDataFrameStart = kLineData;                 // 1
inline constexpr std::uint8_t kLeadingBit = kLineClock | kLineData;        // 3
inline constexpr std::uint8_t kDataFrameClosing = kLineClock | kLineData;  // 3
inline constexpr int kWordBits = 16;                                       // a program memory frame
inline constexpr int kByteBits = 8;                                        // a data memory frame

constexpr std::uint8_t LinesByte(std::uint8_t value) { return static_cast<std::uint8_t>(value << 2); }
// The line value of one data bit: with the clock low, then with it high.
constexpr std::uint8_t BitLines(bool bit, bool clock) {
  return static_cast<std::uint8_t>((bit ? kLineData : 0) | (clock ? kLineClock : 0));
}

}  // namespace common::board
