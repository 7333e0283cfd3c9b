#include "adapter/sim/demo_bench.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

#include "adapter/eeprom/codec.h"
#include "adapter/sim/bench_files.h"
#include "adapter/sim/board_model.h"
#include "common/file_write.h"

namespace adapter::sim {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kBmFolder = "01-dlp-usb232m";
constexpr const char* kDualFolder = "02-dlp-usb2232m";
constexpr const char kSignature[] = "Quorin7Box";
constexpr std::size_t kSignatureBytes = 10;

eeprom::Descriptor DemoDescriptor(eeprom::Chip chip, const std::string& description,
                                  const std::string& serial) {
  eeprom::Descriptor d;
  FT_PROGRAM_DATA& r = d.record;
  r.Signature1 = 0x00000000;
  r.Signature2 = 0xFFFFFFFF;
  r.Version = chip == eeprom::Chip::FT2232C ? 1 : 0;
  r.VendorId = 0x0403;
  r.ProductId = chip == eeprom::Chip::FT2232C ? 0x6010 : 0x6001;
  r.MaxPower = 100;
  r.PnP = 1;
  r.SelfPowered = 0;
  r.RemoteWakeup = 0;
  if (chip == eeprom::Chip::FT2232C) {
    r.Rev5 = 1;
    r.SerNumEnable5 = 1;
    r.USBVersion5 = 0x0200;
    r.AIsVCP = 1;
    r.BIsVCP = 1;
  } else {
    r.Rev4 = 1;
    r.SerNumEnable = 1;
    r.USBVersion = 0x0200;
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
    common::RemoveStaleTemporaries(folder, file, false);
  }
  return true;
}

// Removes an adapter folder's bench files (BENCH_FORMAT.md: adapter.json, eeprom.bin, the lock files, and
// the channels' files, in A/ and B/ on an FT2232C); the folders go only when they are left empty.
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
    common::RemoveStaleTemporaries(folder, file, false);
  }
  if (!RemoveChannelFiles(folder, error)) return false;
  for (const char* channel : {"A", "B"}) {
    const fs::path sub = folder / channel;
    if (!fs::is_directory(fs::symlink_status(sub, ec))) continue;
    if (!RemoveChannelFiles(sub, error)) return false;
    fs::remove(sub, ec);  // only when empty
  }
  fs::remove(folder, ec);  // only when empty
  return true;
}

}  // namespace

bool CreateDemoBench(const fs::path& dir, const DemoBenchOptions& options, std::string& error) {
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

  // The BM adapter, already a programmer: the signature followed by zero bytes fills its User Area.
  eeprom::Image bm;
  FT_STATUS s =
      eeprom::Encode(eeprom::Chip::BM, DemoDescriptor(eeprom::Chip::BM, "DLP USB232M", "DP000001"), bm);
  eeprom::UserAreaPlace place;
  if (s == FT_OK) s = eeprom::FindUserArea(eeprom::Chip::BM, bm, place);
  if (s != FT_OK || place.size <= kSignatureBytes) {
    error = "the demo BM adapter's EEPROM cannot be laid out (status " + std::to_string(s) +
            ", User Area of " + std::to_string(place.size) + " bytes)";
    return false;
  }
  std::vector<std::uint8_t> userArea(place.size, 0);
  std::copy(kSignature, kSignature + kSignatureBytes, userArea.begin());
  s = eeprom::WriteUserArea(eeprom::Chip::BM, bm, userArea.data(), static_cast<DWORD>(userArea.size()));
  if (s != FT_OK) {
    error = "the signature cannot be written into the demo BM adapter (status " + std::to_string(s) + ")";
    return false;
  }
  const json board = {{"ack", "instant"}};
  const json bmConfig = {{"type", "BM"},   {"description", "DLP USB232M"}, {"serial", "DP000001"},
                         {"board", board}, {"faults", json::object()},     {"trace", options.trace}};
  if (!MakeAdapter(dir / kBmFolder, bmConfig, bm, error)) return false;

  // The FT2232C with a programmed descriptor and an empty (all zero) User Area: not a programmer yet.
  eeprom::Image dual;
  s = eeprom::Encode(eeprom::Chip::FT2232C, DemoDescriptor(eeprom::Chip::FT2232C, "DLP USB2232M", "DP000002"),
                     dual);
  if (s != FT_OK) {
    error = "the demo FT2232C adapter's EEPROM cannot be laid out (status " + std::to_string(s) + ")";
    return false;
  }
  const json dualConfig = {
      {"type", "FT2232C"},        {"description", "DLP USB2232M"},
      {"serial", "DP000002"},     {"channels", {{"A", {{"board", board}}}, {"B", json::object()}}},
      {"faults", json::object()}, {"trace", options.trace}};
  if (!MakeAdapter(dir / kDualFolder, dualConfig, dual, error)) return false;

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
