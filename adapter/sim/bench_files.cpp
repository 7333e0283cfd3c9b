/*
 * Turns a bench folder into configuration structs and carries EEPROM images between disk and
 * memory. LoadBench reads bench.json, then the adapter.json of each subfolder that has one; both
 * go through ReadBenchJson, which limits the size, reuses an earlier parse when the text is
 * unchanged and turns JSON exceptions into messages. ParseAdapter fills one AdapterConfig, whose
 * type and part size then decide what the channel helpers and the EEPROM functions do. The parse
 * cache is the only state shared between calls and has its own mutex. The EEPROM functions take no
 * lock, so a caller that reads, changes and writes must hold one.
 */
#include "adapter/sim/bench_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "adapter/text/cp1251.h"
#include "common/file_messages.h"
#include "common/file_open.h"
#include "common/file_write.h"

namespace adapter::sim {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Made from the same macro list as the enum Op and kOpCount, so an operation's enum value is its
// index here. The literals join: Write becomes "FT_Write".
constexpr std::array<std::string_view, kOpCount> kOpNames = {
#define Q7_BENCH_OP_NAME(name, parameters, arguments) "FT_" #name,
    Q7_ADAPTER_OPERATIONS(Q7_BENCH_OP_NAME)
#undef Q7_BENCH_OP_NAME
};

// The Product ID of an adapter whose chip's own is not known: the BM's.
constexpr WORD kFallbackProductId = 0x6001;

// The letter of channel `channel`: A, B, ...
std::string ChannelLetter(std::size_t channel) { return std::string(1, static_cast<char>('A' + channel)); }

// The names of the types listed as more than one channel: "FT2232C, 2232H or 4232H".
std::string MultiChannelNames() {
  std::vector<std::string_view> names;
  for (const ChipInfo& row : kChips) {
    if (row.channels > 1) names.push_back(row.name);
  }
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Only the last name gets " or ": of three names the second follows ", " and the third " or ";
    // of two, the second follows " or ".
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text;
}

// Reads a bench JSON file whole, after checking that it is a regular file of at most kMaxJsonBytes: a
// huge or endless file (a sparse one, a device) is refused before any of it is read, and a FIFO is never
// waited on.
bool ReadJsonText(const fs::path& file, std::string& text, std::string& error) {
  common::FileDescriptor fd;
  const common::OpenResult opened = common::OpenRegularFile(file, O_RDONLY, fd);
  if (!opened) {
    error = opened.failure == common::OpenFailure::NotAFile
                ? file.string() + ": cannot be read (not a regular file: " +
                      std::string(common::FileKindName(opened.kind, common::Language::English)) + ")"
                : file.string() + ": cannot be read (" + std::strerror(opened.errorNumber) + ")";
    return false;
  }
  struct stat st {};
  // A failed fstat is no error here: the capped read below then decides. The size check merely
  // spares reading a file already known to be too large.
  bool tooLarge = ::fstat(fd.Get(), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > kMaxJsonBytes;
  if (!tooLarge) {
    // The size may change while it is read: never more than the cap and one byte.
    int readError = 0;
    // The one byte past the cap tells a file of exactly 1048576 bytes, which is accepted, from a
    // longer one, which is refused.
    if (!common::ReadUpTo(fd.Get(), kMaxJsonBytes + 1, text, readError)) {
      error = file.string() + ": cannot be read (" + std::strerror(readError) + ")";
      return false;
    }
    tooLarge = text.size() > kMaxJsonBytes;
  }
  if (tooLarge) {
    error = file.string() + ": too large for a bench file (more than " + std::to_string(kMaxJsonBytes) +
            " bytes)";
    return false;
  }
  return true;
}

// A non-negative integer no larger than `max`.
bool ReadUnsigned(const json& value, std::uint64_t max, std::uint64_t& out) {
  // Floating-point values are refused even when whole: 64 passes, 64.0 does not. The range check
  // comes after `out` is set, so `out` means something only when the result is true.
  if (!value.is_number_integer()) return false;
  if (value.is_number_unsigned()) {
    out = value.get<std::uint64_t>();
  } else {
    // The parser stores non-negative integers as unsigned, so what arrives here from a file is
    // negative. The sign is tested before the cast, which would turn -1 into a huge number.
    const auto v = value.get<std::int64_t>();
    if (v < 0) return false;
    out = static_cast<std::uint64_t>(v);
  }
  return out <= max;
}

// Takes a type name exactly as the chip table spells it, or a number of up to 32 bits. The number
// need not be in the table; ParseAdapter has a fallback Product ID for that case. `type` is left
// alone on failure.
bool ParseType(const json& value, FT_DEVICE& type) {
  if (value.is_string()) {
    const auto name = value.get<std::string>();
    for (const ChipInfo& row : kChips) {
      if (name == row.name) {
        type = row.Type();
        return true;
      }
    }
    return false;
  }
  std::uint64_t n = 0;
  if (!ReadUnsigned(value, 0xFFFFFFFFu, n)) return false;
  type = static_cast<FT_DEVICE>(n);
  return true;
}

// Copies the board's JSON without looking inside it; the contents are interpreted when the channel
// is opened. An empty object is valid and leaves the channel without a board. `where` is the start
// of the message, so the caller puts the file and the channel in it.
bool ParseChannel(const json& value, const std::string& where, ChannelConfig& channel, std::string& error) {
  if (!value.is_object()) {
    error = where + " must be an object";
    return false;
  }
  for (const auto& [key, item] : value.items()) {
    if (key == "board") {
      if (!item.is_object()) {
        error = where + ".board must be an object";
        return false;
      }
      channel.board = item;
    } else {
      error = where + ": unknown key \"" + key + "\"";
      return false;
    }
  }
  return true;
}

// The bench files parsed last, by path with the text they held: a command lists, checks and opens the
// adapters, each reading the same files, and a file whose text has not changed is not parsed again. The
// text is read every time (a bench edited by hand shows at the next call) and compared whole.
class ParsedFiles {
 public:
  // Returns shared ownership, so a value handed out stays alive when another thread replaces its
  // entry or clears the map.
  std::shared_ptr<const json> Find(const fs::path& file, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = files_.find(file.string());
    if (it == files_.end() || it->second.text != text) return nullptr;
    return it->second.value;
  }
  void Keep(const fs::path& file, std::string text, std::shared_ptr<const json> value) {
    std::lock_guard<std::mutex> lock(mutex_);
    // At 64 entries the whole map is dropped instead of picking one to evict. That costs only a
    // new parse of each file at its next read.
    if (files_.size() >= kMostKept) files_.clear();
    files_[file.string()] = Entry{std::move(text), std::move(value)};
  }

 private:
  static constexpr std::size_t kMostKept = 64;  // a bench of 16 adapters has 17 files
  struct Entry {
    std::string text;
    std::shared_ptr<const json> value;
  };
  std::mutex mutex_;
  std::map<std::string, Entry> files_;
};

// One cache for the whole process, made at first use; C++ makes that initialisation thread-safe.
// Entries go by the path as spelt, so two spellings of one file get two entries.
ParsedFiles& Parsed() {
  static ParsedFiles parsed;
  return parsed;
}

}  // namespace

// The cache saves only the parsing; `read` runs on each call, without the cache's mutex, on a
// value other threads may be reading too. Only the JSON library's exceptions are caught around it.
bool ReadBenchJson(const fs::path& file, const std::function<bool(const json&, std::string&)>& read,
                   std::string& error) {
  std::string text;
  if (!ReadJsonText(file, text, error)) return false;
  std::shared_ptr<const json> parsed = Parsed().Find(file, text);
  if (!parsed) {
    // Every exception of the JSON library (parse_error, also out_of_range for a number beyond a double,
    // type_error, invalid_iterator, other_error) is a message naming the file, never an abort.
    try {
      parsed = std::make_shared<const json>(json::parse(text));
    } catch (const json::exception& e) {
      error = file.string() + ": not valid JSON (" + e.what() + ")";
      return false;
    }
    // Reached only after a successful parse, so invalid text is never kept. `text` is moved away
    // here and must not be used below.
    Parsed().Keep(file, std::move(text), parsed);
  }
  const json& value = *parsed;
  if (!value.is_object()) {
    error = file.string() + ": must hold a JSON object";
    return false;
  }
  try {
    return read(value, error);
  } catch (const json::exception& e) {
    error = file.string() + ": not understood (" + e.what() + ")";
    return false;
  }
}

std::string_view OpName(Op op) { return kOpNames[static_cast<std::size_t>(op)]; }

// The match is exact and needs the prefix: "FT_Write" is found, "Write" is not.
std::optional<Op> OpByName(std::string_view name) {
  for (std::size_t i = 0; i < kOpCount; ++i) {
    if (kOpNames[i] == name) return static_cast<Op>(i);
  }
  return std::nullopt;
}

// Relies on `channels` having been sized by ParseAdapter. On a two-channel adapter channel 1 gives
// dir/B. The path is only computed; FT_Open creates the folder.
fs::path AdapterConfig::ChannelDir(std::size_t channel) const {
  if (!MultiChannel()) return dir;
  return dir / ChannelLetter(channel);
}

// The suffix is plain ASCII, so appending it keeps the Windows-1251 text valid.
std::string AdapterConfig::ChannelDescription(std::size_t channel) const {
  if (!MultiChannel()) return description;
  return description + " " + ChannelLetter(channel);
}

// Unlike the description, the serial takes its letter without a blank: "X100" on channel 1 becomes
// "X100B".
std::string AdapterConfig::ChannelSerial(std::size_t channel) const {
  if (!MultiChannel()) return serial;
  return serial + ChannelLetter(channel);
}

std::optional<eeprom::Chip> AdapterConfig::Chip() const {
  eeprom::Chip chip;
  if (!eeprom::ChipForDeviceType(type, chip)) return std::nullopt;
  return chip;
}

// For a type without a chip this falls back to the BM layout, which says nothing about that type;
// check Chip() first, as the library's WithImage does.
eeprom::Layout AdapterConfig::Layout() const {
  const auto chip = Chip();
  return eeprom::LayoutForPart(chip.value_or(eeprom::Chip::BM), eepromWords);
}

// Reads "type" ahead of the other keys because the defaults depend on it, and the JSON library
// iterates keys in sorted order, so "eepromWords" would come up before "type". Stops at the first
// fault with `adapter` partly filled, so use it only when the result is true.
bool ParseAdapter(const json& value, AdapterConfig& adapter, std::string& error) {
  const std::string where = (adapter.dir / kAdapterFile).string();
  auto fail = [&](const std::string& what) {
    error = where + ": " + what;
    return false;
  };
  if (!value.is_object()) return fail("must hold a JSON object");
  if (!value.contains("type") || !ParseType(value["type"], adapter.type)) {
    return fail(
        "\"type\" must be \"BM\", \"AM\", \"FT2232C\" (or another type name) or a device type number");
  }
  // The chip's own Product ID, channels and part, unless the file says otherwise.
  const ChipInfo* row = FindChip(adapter.type);
  const std::size_t channels = static_cast<std::size_t>(ChannelCount(adapter.type));
  const bool multi = channels > 1;
  adapter.productId = row != nullptr && row->productId != 0 ? row->productId : kFallbackProductId;
  adapter.eepromWords = DefaultEepromWords(adapter.type);
  // Sizes the list before the loop, which indexes it for "board" and "channels".
  adapter.channels.assign(channels, ChannelConfig{});
  for (const auto& [key, item] : value.items()) {
    std::uint64_t n = 0;
    if (key == "type") {
      continue;
    } else if (key == "description" || key == "serial") {
      if (!item.is_string()) return fail("\"" + key + "\" must be a string");
      // JSON holds UTF-8; the adapter holds the Windows-1251 bytes a chip would report.
      const auto bytes = text::Utf8ToCp1251(item.get<std::string>());
      if (!bytes) return fail("\"" + key + "\" has a character that Windows-1251 cannot hold");
      (key == "description" ? adapter.description : adapter.serial) = *bytes;
    } else if (key == "vendorId" || key == "productId") {
      if (!ReadUnsigned(item, 0xFFFF, n)) return fail("\"" + key + "\" must be a number 0..65535");
      (key == "vendorId" ? adapter.vendorId : adapter.productId) = static_cast<WORD>(n);
    } else if (key == "trace" || key == "attached") {
      if (!item.is_boolean()) return fail("\"" + key + "\" must be true or false");
      (key == "trace" ? adapter.trace : adapter.attached) = item.get<bool>();
    } else if (key == "eepromWords") {
      // The bound alone would let 100 through, hence the comparisons. The three sizes are powers
      // of two, and the library depends on that when it wraps addresses with size - 1: on 256
      // words, offset 0x105 becomes word 5.
      if (!ReadUnsigned(item, eeprom::k93C66Words, n) ||
          (n != eeprom::k93C46Words && n != eeprom::k93C56Words && n != eeprom::k93C66Words)) {
        return fail("\"eepromWords\" must be 64 (93C46), 128 (93C56) or 256 (93C66)");
      }
      // A chip with several layouts takes only its own parts (the FT232H no 93C46); a chip with one layout
      // uses its words of whatever part, as AM and BM do.
      const EepromRules* rules = FindEepromRules(adapter.type);
      if (rules != nullptr && rules->layouts.size() > 1 &&
          rules->LayoutFor(static_cast<std::size_t>(n)) == nullptr) {
        return fail("\"eepromWords\": " + std::string(TypeName(adapter.type)) + " does not take a " +
                    eeprom::PartName(static_cast<std::size_t>(n)));
      }
      adapter.eepromWords = static_cast<std::size_t>(n);
    } else if (key == "disappearAfter") {
      // The number of operations still answered: with 3 the fourth finds the adapter unplugged,
      // with 0 the first does.
      if (!ReadUnsigned(item, UINT64_MAX, n))
        return fail("\"disappearAfter\" must be a number of operations");
      adapter.disappearAfter = n;
    } else if (key == "faults") {
      if (!item.is_object()) return fail("\"faults\" must be an object of operation name to status");
      for (const auto& [opName, status] : item.items()) {
        const auto op = OpByName(opName);
        if (!op) return fail("\"faults\": unknown operation \"" + opName + "\"");
        if (*op == Op::ListDevices) return fail("\"faults\": a failing listing is set in bench.json");
        if (!ReadUnsigned(status, 0xFFFFFFFFu, n))
          return fail("\"faults\": \"" + opName + "\" needs a status number");
        adapter.faults[static_cast<std::size_t>(*op)] = static_cast<FT_STATUS>(n);
      }
    } else if (key == "board") {
      if (multi) {
        return fail(std::string(ArticleFor(row->name)) + " " + std::string(row->name) +
                    " carries its boards per channel: \"channels\": {\"A\": {\"board\": ...}}");
      }
      // Wrapping the item lets ParseChannel check it and word the error as for a channel. A null
      // here means no board.
      if (!item.is_null() && !ParseChannel(json{{"board", item}}, where, adapter.channels[0], error))
        return false;
    } else if (key == "channels") {
      if (!multi) return fail("\"channels\" is for " + MultiChannelNames() + " adapters only; use \"board\"");
      if (!item.is_object()) return fail("\"channels\" must be an object with \"A\" and/or \"B\"");
      for (const auto& [letter, channel] : item.items()) {
        // Ends at `channels` when no letter matches: with two channels "B" stops at 1, while "C"
        // runs on to 2 and is refused.
        std::size_t index = 0;
        while (index < channels && letter != ChannelLetter(index)) ++index;
        if (index == channels) return fail("\"channels\": unknown channel \"" + letter + "\"");
        if (!ParseChannel(channel, where + ": channels." + letter, adapter.channels[index], error)) {
          return false;
        }
      }
    } else {
      return fail("unknown key \"" + key + "\"");
    }
  }
  return true;
}

// Clears `bench` first and stops at the first fault, so one bad adapter folder fails the whole
// load. After a failure `bench` may hold the adapters read before it.
bool LoadBench(const fs::path& dir, BenchConfig& bench, std::string& error) {
  bench = BenchConfig{};
  bench.dir = dir;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    error = dir.string() + ": no such bench directory";
    return false;
  }
  const fs::path benchFile = dir / kBenchFile;
  if (!fs::exists(benchFile, ec)) {
    error =
        dir.string() + ": not a bench (no " + kBenchFile + "; create one with \"quorin7box-cli bench init\")";
    return false;
  }
  const bool read = ReadBenchJson(
      benchFile,
      [&](const json& top, std::string& fault) {
        // Both keys may be absent: an empty object is accepted and leaves the listing values
        // unset.
        for (const auto& [key, item] : top.items()) {
          std::uint64_t n = 0;
          if (key == "format") {
            if (item != kBenchFormat) {
              fault = benchFile.string() + ": unknown format " + item.dump() + " (expected \"" +
                      kBenchFormat + "\")";
              return false;
            }
          } else if (key == "listing") {
            if (!item.is_object()) {
              fault = benchFile.string() + ": \"listing\" must be an object";
              return false;
            }
            for (const auto& [lk, lv] : item.items()) {
              if ((lk != "status" && lk != "count") || !ReadUnsigned(lv, 0xFFFFFFFFu, n)) {
                fault = benchFile.string() + ": \"listing\" takes \"status\" and \"count\", both numbers";
                return false;
              }
              (lk == "status" ? bench.listingStatus : bench.listingCount) = static_cast<DWORD>(n);
            }
          } else {
            fault = benchFile.string() + ": unknown key \"" + key + "\"";
            return false;
          }
        }
        return true;
      },
      error);
  if (!read) return false;

  std::vector<fs::path> folders;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (entry.is_directory(ec) && fs::exists(entry.path() / kAdapterFile, ec))
      folders.push_back(entry.path());
  }
  if (ec) {
    error = dir.string() + ": cannot be read (" + ec.message() + ")";
    return false;
  }
  // Directory iteration has no defined order, yet FT_Open's device numbers index the list built
  // from this one. Names compare as text, so "10" comes before "2".
  std::sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().string() < b.filename().string();
  });
  for (const auto& folder : folders) {
    AdapterConfig adapter;
    // Name and folder are set before parsing because ParseAdapter builds its messages from `dir`.
    adapter.name = folder.filename().string();
    adapter.dir = folder;
    const auto parse = [&adapter](const json& value, std::string& fault) {
      return ParseAdapter(value, adapter, fault);
    };
    if (!ReadBenchJson(folder / kAdapterFile, parse, error)) return false;
    bench.adapters.push_back(std::move(adapter));
  }
  return true;
}

FT_STATUS ReadEepromFile(const AdapterConfig& adapter, eeprom::Image& image, std::string* why) {
  const std::size_t words = adapter.EepromWords();
  common::FileDescriptor fd;
  const common::OpenResult opened = common::OpenRegularFile(adapter.EepromPath(), O_RDONLY, fd);
  if (opened.failure == common::OpenFailure::Missing) {
    // The blank image has the part's full size, so callers can index it as they would one read
    // from a file.
    image.assign(words, 0xFFFF);
    return FT_OK;
  }
  if (!opened) {
    if (why)
      *why = common::DescribeOpenFailure(opened, adapter.EepromPath(), common::Language::Russian) + ".";
    return FT_EEPROM_READ_FAILED;
  }
  std::string bytes;
  int readError = 0;
  // Asks for one byte more than the part holds, so that a longer file shows without being read
  // whole: for 64 words up to 129 bytes, where 128 is right. That is why the message gives a count
  // only for a short file.
  common::ReadUpTo(fd.Get(), words * 2 + 1, bytes, readError);
  const std::size_t got = bytes.size();
  if (got != words * 2) {
    if (why) {
      *why = adapter.EepromPath().string() + " не подходит к EEPROM из " + std::to_string(words) +
             " слов (нужно " + std::to_string(words * 2) + " байт, " +
             (got > words * 2 ? std::string("в файле больше") : "в файле " + std::to_string(got)) +
             "); объём EEPROM задаёт \"eepromWords\" в " + kAdapterFile + ".";
    }
    return FT_EEPROM_READ_FAILED;
  }
  image.resize(words);
  for (std::size_t k = 0; k < words; ++k) {
    // Low byte first: the bytes 34 12 (hex) make 0x1234. The casts to uint8_t keep a signed char
    // of 0x80 or more from spreading its sign into the high byte.
    image[k] = static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[2 * k]) |
                                          (static_cast<std::uint8_t>(bytes[2 * k + 1]) << 8));
  }
  return FT_OK;
}

// Writes as many words as `image` has, without comparing with the part; an image of another size
// would be refused by the next ReadEepromFile. The caller gets only `failure`, as the text of the
// error is dropped.
FT_STATUS WriteEepromFile(const AdapterConfig& adapter, const eeprom::Image& image, FT_STATUS failure) {
  std::vector<std::uint8_t> bytes(image.size() * 2);
  for (std::size_t k = 0; k < image.size(); ++k) {
    bytes[2 * k] = static_cast<std::uint8_t>(image[k] & 0xFF);
    bytes[2 * k + 1] = static_cast<std::uint8_t>(image[k] >> 8);
  }
  std::string error;
  return WriteFileAtomically(adapter.EepromPath(), bytes, error) ? FT_OK : failure;
}

// `error` is set only on failure, so an older message in it survives a success.
bool WriteFileAtomically(const fs::path& file, std::span<const std::uint8_t> bytes, std::string& error) {
  const common::WriteResult written =
      common::WriteFileWhole(file, std::as_bytes(bytes), common::WriteOptions{});
  if (!written) error = common::DescribeWriteFailure(written, file, common::Language::English);
  return static_cast<bool>(written);
}

// Views the text's own bytes without copying them; the length comes from the view, so no
// terminating zero is written.
bool WriteFileAtomically(const fs::path& file, std::string_view text, std::string& error) {
  return WriteFileAtomically(
      file, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
      error);
}

}  // namespace adapter::sim
