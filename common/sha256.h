// SHA-256 (FIPS 180-4), for the run log's image hashes: small and self-contained, so the log's figures
// equal what `sha256sum` prints for the same bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace common {

class Sha256 {
 public:
  Sha256();
  void Update(std::span<const std::uint8_t> bytes);
  // The digest of everything given; the object is spent afterwards.
  std::array<std::uint8_t, 32> Finish();

 private:
  void Block(const std::uint8_t* block);

  std::array<std::uint32_t, 8> state_;
  std::array<std::uint8_t, 64> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;  // bytes given so far
};

// The digest of `bytes` as 64 lower-case hexadecimal digits, as `sha256sum` prints it.
std::string Sha256Hex(std::span<const std::uint8_t> bytes);

}  // namespace common
