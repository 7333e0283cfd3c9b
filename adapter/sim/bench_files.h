// The bench on disk: bench.json, one folder per adapter (adapter.json, eeprom.bin) and the files written
// beside them. The format is described for people in BENCH_FORMAT.md; this is its one reader.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "adapter/chips.h"
#include "adapter/eeprom/codec.h"
#include "adapter/ftd2xx_types.h"
#include "adapter/operations.h"

namespace adapter::sim {

inline constexpr const char* kBenchFile = "bench.json";
inline constexpr const char* kAdapterFile = "adapter.json";
inline constexpr const char* kEepromFile = "eeprom.bin";
inline constexpr const char* kEepromLockFile = "eeprom.lock";
inline constexpr const char* kOpenLockFile = "open.lock";
inline constexpr const char* kTraceFile = "trace.txt";
inline constexpr const char* kBenchFormat = "quorin7box-bench 1";
// The largest bench JSON file read (bench.json, adapter.json): a bench file is a few hundred bytes.
inline constexpr std::size_t kMaxJsonBytes = 1u << 20;

// The adapter operations, for fault injection and operation counting.
enum class Op {
#define Q7_BENCH_OP(name, parameters, arguments) name,
  Q7_ADAPTER_OPERATIONS(Q7_BENCH_OP)
#undef Q7_BENCH_OP
};
#define Q7_BENCH_OP_ONE(name, parameters, arguments) +1
inline constexpr std::size_t kOpCount = 0 Q7_ADAPTER_OPERATIONS(Q7_BENCH_OP_ONE);
#undef Q7_BENCH_OP_ONE
// "FT_Write" etc.; the names used as keys of "faults".
std::string_view OpName(Op op);
std::optional<Op> OpByName(std::string_view name);

struct ChannelConfig {
  std::optional<nlohmann::json> board;  // the programmer board on this channel's pins
};

struct AdapterConfig {
  std::string name;           // the folder's name
  std::filesystem::path dir;  // the folder
  FT_DEVICE type = FT_DEVICE_BM;
  std::string description;  // Windows-1251, as the chip reports it (adapter.json holds UTF-8)
  std::string serial;       // Windows-1251 likewise
  WORD vendorId = 0x0403;
  WORD productId = 0x6001;
  bool trace = false;
  bool attached = true;
  std::array<std::optional<FT_STATUS>, kOpCount> faults{};
  std::optional<std::uint64_t> disappearAfter;
  // As many as the chip table lists the type as: one, or A and B for the FT2232C.
  std::vector<ChannelConfig> channels;
  // Words of the EEPROM part ("eepromWords"): 64 (93C46), 128 (93C56) or 256 (93C66). Defaults to the
  // type's default part in the chip table: 128 on the FT2232C, 64 on every other type.
  std::size_t eepromWords = eeprom::k93C46Words;

  bool MultiChannel() const { return channels.size() > 1; }
  // Where a channel's files go: the adapter's folder, or its A/, B/, ... subfolders on a chip of several
  // channels (the FT2232C).
  std::filesystem::path ChannelDir(std::size_t channel) const;
  // As listed: "<description>" or "<description> A" / "<description> B" ...
  std::string ChannelDescription(std::size_t channel) const;
  std::string ChannelSerial(std::size_t channel) const;
  // The chip whose EEPROM layout the codec uses; nothing for types whose EEPROM it does not lay out.
  std::optional<eeprom::Chip> Chip() const;
  // The layout of the descriptor on this adapter's part (LayoutForPart): AM and BM use the first 64 words
  // of any part, the FT2232C the layout of its 93C46, 93C56 or 93C66. Only for types with a Chip().
  eeprom::Layout Layout() const;
  // Words of the EEPROM part, all of which eeprom.bin holds.
  std::size_t EepromWords() const { return eepromWords; }
  std::filesystem::path EepromPath() const { return dir / kEepromFile; }
};

struct BenchConfig {
  std::filesystem::path dir;
  std::optional<FT_STATUS> listingStatus;  // every listing fails with this status
  std::optional<DWORD> listingCount;       // reported instead of the number of attached adapters
  std::vector<AdapterConfig> adapters;     // every adapter folder, in listing order (by folder name)
};

// Reads bench.json and every adapter folder. False with a message naming the file and the fault when
// something is missing or not understood.
bool LoadBench(const std::filesystem::path& dir, BenchConfig& bench, std::string& error);
// Reads the bench JSON file `file` (a regular file of at most kMaxJsonBytes, never waited on) and hands
// its object to `read`, which sets `error` when it returns false. Whatever the JSON library throws, while
// parsing or in `read`, becomes a message naming the file.
bool ReadBenchJson(const std::filesystem::path& file,
                   const std::function<bool(const nlohmann::json&, std::string&)>& read, std::string& error);
// Reads one adapter.json already parsed; `adapter.name` and `adapter.dir` must be set.
bool ParseAdapter(const nlohmann::json& json, AdapterConfig& adapter, std::string& error);

// The EEPROM words of an adapter. A missing file is a blank part (all 0xFFFF); a file of another size
// than the part, or anything but a regular file (a FIFO is never waited on), is FT_EEPROM_READ_FAILED, with
// the reason in `why` when given.
FT_STATUS ReadEepromFile(const AdapterConfig& adapter, eeprom::Image& image, std::string* why = nullptr);
// Replaces the EEPROM file atomically (temporary file, fsync, rename). `failure` is returned when the
// file cannot be written; the old content then stays.
FT_STATUS WriteEepromFile(const AdapterConfig& adapter, const eeprom::Image& image, FT_STATUS failure);

// Writes `bytes` to `file` so that a reader sees either the old or the whole new content, never a part:
// a temporary file in the same folder, fsync, rename over the target, fsync of the folder.
bool WriteFileAtomically(const std::filesystem::path& file, std::span<const std::uint8_t> bytes,
                         std::string& error);
bool WriteFileAtomically(const std::filesystem::path& file, std::string_view text, std::string& error);

}  // namespace adapter::sim
