#include "adapter/sim/demo_bench.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

#include "adapter/chips.h"
#include "adapter/eeprom/codec.h"
#include "adapter/sim/bench_files.h"
#include "adapter/sim/board_model.h"
#include "common/file_write.h"
#include "common/programmer_board.h"

namespace adapter::sim {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kBmFolder = "01-dlp-usb232m";
constexpr const char* kDualFolder = "02-dlp-usb2232m";

// The demo adapters' descriptor: the chip's own IDs, 100 mA, bus powered, serial number enabled, USB 2.0,
// and every channel on the VCP driver.
eeprom::Descriptor DemoDescriptor(eeprom::Chip chip, const std::string& description,
                                  const std::string& serial) {
  const ChipInfo& row = *FindChip(chip);
  const EepromRules& rules = *row.eeprom;
  eeprom::Descriptor d;
  FT_PROGRAM_DATA& r = d.record;
  r.Signature1 = 0x00000000;
  r.Signature2 = 0xFFFFFFFF;
  r.Version = rules.recordVersion;
  r.VendorId = 0x0403;
  r.ProductId = row.productId;
  r.MaxPower = 100;
  r.PnP = 1;
  r.SelfPowered = 0;
  r.RemoteWakeup = 0;
  if (rules.writes.serialNumberEnable != nullptr) r.*rules.writes.serialNumberEnable = 1;
  if (rules.writes.usbVersion != nullptr) r.*rules.writes.usbVersion = 0x0200;
  if (rules.writes.channelSettings) {
    r.AIsVCP = 1;
    r.BIsVCP = 1;
  }
  // The newer chips keep their factory settings (CBUS functions, drive, modes): a record older than their
  // own block, whose BM copy enables the serial number.
  if (rules.recordVersion > kRecordVersion2232C) {
    r.Version = kRecordVersion2232C;
    r.SerNumEnable = 1;
  }
  // Short strings keep the BM's User Area (2 x (48 - characters)) large enough for the signature.
  d.manufacturer = "DLP Design";
  d.manufacturerId = "DP";
  d.description = description;
  d.serialNumber = serial;
  return d;
}

bool WriteJson(const fs::path& file, const json& value, std::string& error) {
  return WriteFileAtomically(file, value.dump(2) + "\n", error);
}

bool WriteImage(const fs::path& file, const eeprom::Image& image, std::string& error) {
  std::vector<std::uint8_t> bytes;
  for (const auto word : image) {
    bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(word >> 8));
  }
  return WriteFileAtomically(file, bytes, error);
}

bool MakeAdapter(const fs::path& folder, const json& config, const eeprom::Image& image, std::string& error) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    error = folder.string() + ": cannot be created (" + ec.message() + ")";
    return false;
  }
  return WriteImage(folder / kEepromFile, image, error) && WriteJson(folder / kAdapterFile, config, error);
}

// Removes one file the bench made; a missing one is fine. A folder under the name is not the bench's file.
bool RemoveBenchFile(const fs::path& file, std::string& error) {
  std::error_code ec;
  const auto status = fs::symlink_status(file, ec);
  if (!fs::exists(status)) return true;
  if (fs::is_directory(status)) {
    error = file.string() + ": is a folder, not a file of the bench; move it away to replace the bench";
    return false;
  }
  fs::remove(file, ec);
  if (ec) {
    error = file.string() + ": cannot be removed (" + ec.message() + ")";
    return false;
  }
  return true;
}

// Removes from a channel's folder the files the bench and its programmer board write there, and the
// temporary files their writers leave when killed; then the folder itself when nothing else is left.
bool RemoveChannelFiles(const fs::path& folder, std::string& error) {
  for (const char* file :
       {kOpenLockFile, kTraceFile, kTargetProgramFile, kTargetDataFile, kTargetStatusFile}) {
    if (!RemoveBenchFile(folder / file, error)) return false;
  }
  common::RemoveStaleTemporaries(folder, false);
  return true;
}

// Removes an adapter folder's bench files (BENCH_FORMAT.md: adapter.json, eeprom.bin, the lock files, and
// the channels' files, in A/ and B/ on an FT2232C, and so on for as many channels as a chip of the table
// has); the folders go only when they are left empty.
bool RemoveAdapterFiles(const fs::path& folder, std::string& error) {
  std::error_code ec;
  const auto status = fs::symlink_status(folder, ec);
  if (!fs::exists(status)) return true;
  if (!fs::is_directory(status)) {
    error = folder.string() + ": is not a folder of the bench; move it away to replace the bench";
    return false;
  }
  for (const char* file : {kAdapterFile, kEepromFile, kEepromLockFile}) {
    if (!RemoveBenchFile(folder / file, error)) return false;
  }
  if (!RemoveChannelFiles(folder, error)) return false;
  int channels = 1;
  for (const ChipInfo& row : kChips) channels = std::max(channels, row.channels);
  for (int c = 0; c < channels; ++c) {
    const fs::path sub = folder / std::string(1, static_cast<char>('A' + c));
    if (!fs::is_directory(fs::symlink_status(sub, ec))) continue;
    if (!RemoveChannelFiles(sub, error)) return false;
    fs::remove(sub, ec);  // only when empty
  }
  fs::remove(folder, ec);  // only when empty
  return true;
}

// Writes the signature, followed by zero bytes, into the whole User Area of `image`: the adapter is then a
// programmer.
bool WriteSignature(eeprom::Chip chip, eeprom::Image& image, const std::string& what, std::string& error) {
  eeprom::UserAreaPlace place;
  FT_STATUS s = eeprom::FindUserArea(chip, image, place);
  const std::string_view signature = common::board::kSignature;
  if (s != FT_OK || place.size <= signature.size()) {
    error = what + ": the User Area cannot hold the signature (status " + std::to_string(s) + ", " +
            std::to_string(place.size) + " bytes)";
    return false;
  }
  std::vector<std::uint8_t> userArea(place.size, 0);
  std::copy(signature.begin(), signature.end(), userArea.begin());
  s = eeprom::WriteUserArea(chip, image, userArea.data(), static_cast<DWORD>(userArea.size()));
  if (s != FT_OK) {
    error = what + ": the signature cannot be written (status " + std::to_string(s) + ")";
    return false;
  }
  return true;
}

// One physical adapter of the bench: a BM with one channel, or an FT2232C with channels A and B. Every
// channel in `boards` gets a programmer board; `programmer` writes the signature.
struct AdapterPlan {
  std::string folder;
  eeprom::Chip chip;
  std::string description;
  std::string serial;
  bool programmer;
  std::vector<bool> boards;  // one entry per channel
};

bool MakePlannedAdapter(const fs::path& dir, const AdapterPlan& plan, bool trace, std::string& error) {
  const ChipInfo& row = *FindChip(plan.chip);
  eeprom::Image image(DefaultEepromWords(row.Type()), 0xFFFF);  // a chip not laid out: a blank part
  const FT_STATUS s =
      row.eeprom == nullptr
          ? FT_OK
          : eeprom::Encode(plan.chip, DemoDescriptor(plan.chip, plan.description, plan.serial), image);
  if (s != FT_OK) {
    error = plan.folder + ": the adapter's EEPROM cannot be laid out (status " + std::to_string(s) + ")";
    return false;
  }
  if (plan.programmer && !WriteSignature(plan.chip, image, plan.folder, error)) return false;
  const json board = {{"ack", "instant"}};
  json config = {{"type", row.name},
                 {"description", plan.description},
                 {"serial", plan.serial},
                 {"faults", json::object()},
                 {"trace", trace}};
  if (row.channels > 1) {
    json channels = json::object();
    for (int c = 0; c < row.channels; ++c) {
      const bool withBoard = plan.boards.at(static_cast<std::size_t>(c));
      channels[std::string(1, static_cast<char>('A' + c))] =
          withBoard ? json{{"board", board}} : json::object();
    }
    config["channels"] = channels;
  } else if (plan.boards.at(0)) {
    config["board"] = board;
  }
  return MakeAdapter(dir / plan.folder, config, image, error);
}

// The demo bench: the BM is a programmer; the FT2232C, with a board on channel A, is not one yet.
std::vector<AdapterPlan> DemoPlan() {
  return {{kBmFolder, eeprom::Chip::BM, "DLP USB232M", "DP000001", true, {true}},
          {kDualFolder, eeprom::Chip::FT2232C, "DLP USB2232M", "DP000002", false, {true, false}}};
}

// A workshop bench of `programmers`: physical adapters numbered from 1, every third an FT2232C that gives
// two programmers (channels A and B), the others BM adapters; when a single programmer is left to make at
// an FT2232C's place, a BM makes it. Adapter k is "DLP USB232M kk" or "DLP USB2232M kk" (listed with " A"
// and " B"), serial number DP0000kk, in the folder "kk-dlp-usb232m" or "kk-dlp-usb2232m".
std::vector<AdapterPlan> WorkshopPlan(int programmers) {
  std::vector<AdapterPlan> plan;
  int made = 0;
  for (int k = 1; made < programmers; ++k) {
    char number[16];
    std::snprintf(number, sizeof number, "%02d", k);
    const bool dual = k % 3 == 0 && programmers - made >= 2;
    const std::string folder = std::string(number) + (dual ? "-dlp-usb2232m" : "-dlp-usb232m");
    const std::string description = std::string(dual ? "DLP USB2232M " : "DLP USB232M ") + number;
    const std::string serial = std::string("DP0000") + number;
    plan.push_back({folder, dual ? eeprom::Chip::FT2232C : eeprom::Chip::BM, description, serial, true,
                    dual ? std::vector<bool>{true, true} : std::vector<bool>{true}});
    made += dual ? 2 : 1;
  }
  return plan;
}

// One adapter of each kind, in the chip table's order with the BM first: "NN-<type>" folders, description
// "Quorin7Box <type>", serial number QB0000NN.
std::vector<AdapterPlan> EveryChipPlan() {
  std::vector<AdapterPlan> plan;
  std::vector<const ChipInfo*> rows = {FindChip(Chip::BM)};
  for (const ChipInfo& row : kChips) {
    if (row.chip != Chip::BM && (row.eeprom != nullptr || row.chip == Chip::FTX)) rows.push_back(&row);
  }
  int k = 0;
  for (const ChipInfo* row : rows) {
    char number[16];
    std::snprintf(number, sizeof number, "%02d", ++k);
    std::string lower(row->name);
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    const bool programmer = row->eeprom != nullptr && row->bitBang;
    plan.push_back({std::string(number) + "-" + lower, row->chip, "Quorin7Box " + std::string(row->name),
                    std::string("QB0000") + number, programmer,
                    std::vector<bool>(static_cast<std::size_t>(row->channels), row->bitBang)});
  }
  return plan;
}

}  // namespace

bool CreateDemoBench(const fs::path& dir, const DemoBenchOptions& options, std::string& error) {
  if (options.programmers < 0 || options.programmers > kMaxBenchProgrammers) {
    error = "the number of programmers must be from 1 to " + std::to_string(kMaxBenchProgrammers);
    return false;
  }
  if (options.everyChip && options.programmers != 0) {
    error = "a bench of every chip and a workshop bench are two different benches: choose one";
    return false;
  }
  std::error_code ec;
  const fs::path ours[] = {dir / kBenchFile, dir / kBmFolder, dir / kDualFolder, dir / kDemoProgramFile,
                           dir / kDemoDataFile};
  if (fs::exists(dir, ec) && !fs::is_directory(dir, ec)) {
    error = dir.string() + ": exists and is not a directory";
    return false;
  }
  std::vector<fs::path> oldAdapters;
  if (fs::is_directory(dir, ec)) {
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
      if (entry.is_directory(ec) && fs::exists(entry.path() / kAdapterFile, ec))
        oldAdapters.push_back(entry.path());
    }
  }
  bool occupied = !oldAdapters.empty();
  for (const auto& path : ours) occupied = occupied || fs::exists(fs::symlink_status(path, ec));
  if (occupied && !options.force) {
    error = dir.string() + ": a bench is already there (use --force to replace it)";
    return false;
  }
  if (occupied) {
    // Only what the bench itself made goes; any other file the user keeps in the folder, also inside an
    // adapter folder, stays (and so does the folder that holds it).
    for (const auto& path : oldAdapters) {
      if (!RemoveAdapterFiles(path, error)) return false;
    }
    for (const char* folder : {kBmFolder, kDualFolder}) {
      if (!RemoveAdapterFiles(dir / folder, error)) return false;
    }
    for (const char* file : {kBenchFile, kDemoProgramFile, kDemoDataFile}) {
      if (!RemoveBenchFile(dir / file, error)) return false;
    }
  }
  fs::create_directories(dir, ec);
  if (ec) {
    error = dir.string() + ": cannot be created (" + ec.message() + ")";
    return false;
  }

  const auto plan = options.everyChip          ? EveryChipPlan()
                    : options.programmers == 0 ? DemoPlan()
                                               : WorkshopPlan(options.programmers);
  for (const auto& adapter : plan) {
    if (!MakePlannedAdapter(dir, adapter, options.trace, error)) return false;
  }

  // Demo images: program word k holds 0xA000 + k (little-endian), data byte i holds 0xC0 + i.
  std::vector<std::uint8_t> program(kDemoProgramSize);
  for (std::size_t k = 0; k < kDemoProgramSize / 2; ++k) {
    const auto word = static_cast<std::uint16_t>(0xA000 + k);
    program[2 * k] = static_cast<std::uint8_t>(word & 0xFF);
    program[2 * k + 1] = static_cast<std::uint8_t>(word >> 8);
  }
  std::vector<std::uint8_t> data(kDemoDataSize);
  for (std::size_t i = 0; i < kDemoDataSize; ++i) data[i] = static_cast<std::uint8_t>(0xC0 + i);
  if (!WriteFileAtomically(dir / kDemoProgramFile, program, error) ||
      !WriteFileAtomically(dir / kDemoDataFile, data, error)) {
    return false;
  }
  // bench.json last: until it is there the folder is not a bench, so a failed init leaves no half bench.
  return WriteJson(dir / kBenchFile, json{{"format", kBenchFormat}}, error);
}

}  // namespace adapter::sim
