// The demo bench that "quorin7box-cli bench init" creates: a BM adapter that is already a programmer and
// an FT2232C that is not yet one, with programmer boards, and two demo image files. With `programmers` it
// is a workshop bench instead: that many programmers, every one with its board and the signature written.
#pragma once

#include <filesystem>
#include <string>

namespace adapter::sim {

inline constexpr const char* kDemoProgramFile = "demo-program.bin";
inline constexpr const char* kDemoDataFile = "demo-data.bin";
inline constexpr std::size_t kDemoProgramSize = 2048;
inline constexpr std::size_t kDemoDataSize = 64;

struct DemoBenchOptions {
  bool trace = false;  // every adapter records its pin trace
  bool force = false;  // replace a bench that is already there
  // 0: the demo bench. 1 to kMaxBenchProgrammers: a workshop bench of that many programmers, BM adapters
  // and FT2232C adapters mixed (every third physical adapter an FT2232C whose channels A and B are both
  // programmers), each with its own serial number and a description that tells it apart.
  int programmers = 0;
  // A bench with one adapter of each kind instead of the demo bench (not with `programmers`): BM, AM,
  // FT2232C/D, FT232R, FT2232H, FT4232H, FT232H and FT-X. Every one whose EEPROM the programs lay out
  // carries the signature, and every channel with bit-bang its programmer board; the AM (no bit-bang) and
  // the FT-X (refused as a programmer, its memory not laid out) have neither.
  bool everyChip = false;
};

inline constexpr int kMaxBenchProgrammers = 16;

// Creates the demo bench in `dir` (created when missing). Refuses to replace an existing bench unless
// `force`; with `force` removes only the files the bench made (bench.json, the demo images, and in each
// adapter folder the files BENCH_FORMAT.md lists): a user's other file stays, and so does its folder.
// False with a message for the user (also for a `programmers` out of range).
bool CreateDemoBench(const std::filesystem::path& dir, const DemoBenchOptions& options, std::string& error);

}  // namespace adapter::sim
