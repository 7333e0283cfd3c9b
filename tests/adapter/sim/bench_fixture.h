// Small helpers for the bench tests: a temporary bench directory written from JSON, programmed EEPROM
// images, and a pin device that records what it sees.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "adapter/eeprom/codec.h"
#include "adapter/sim/bench_library.h"
#include "adapter/sim/pin_device.h"
#include "tests/adapter/descriptors.h"

namespace adapter::sim::testing {

namespace fs = std::filesystem;
using nlohmann::json;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "q7-bench-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline void WriteText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

inline std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline void WriteImage(const fs::path& file, const eeprom::Image& image) {
  std::string bytes;
  for (auto w : image) {
    bytes.push_back(static_cast<char>(w & 0xFF));
    bytes.push_back(static_cast<char>(w >> 8));
  }
  WriteText(file, bytes);
}

inline eeprom::Image ReadImage(const fs::path& file) {
  const std::string bytes = ReadText(file);
  eeprom::Image image(bytes.size() / 2);
  for (std::size_t k = 0; k < image.size(); ++k) {
    image[k] = static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[2 * k]) |
                                          (static_cast<std::uint8_t>(bytes[2 * k + 1]) << 8));
  }
  return image;
}

// A programmed EEPROM image with short strings, so that the User Area is roomy.
inline eeprom::Image ProgrammedImage(eeprom::Chip chip, const std::string& description = "Bench",
                                     const std::string& serial = "FT01") {
  const eeprom::Descriptor d = adapter::testing::BasicDescriptor(chip, description, serial);
  eeprom::Image image;
  EXPECT_EQ(eeprom::Encode(chip, d, image), FT_OK);
  return image;
}

// A bench on disk: bench.json plus one folder per adapter, written from JSON objects.
class BenchDir {
 public:
  explicit BenchDir(const json& bench = json::object()) {
    WriteText(dir_.path() / "bench.json", bench.dump());
  }
  const fs::path& path() const { return dir_.path(); }
  fs::path Adapter(const std::string& folder) const { return dir_.path() / folder; }

  // Adds (or replaces) an adapter folder; `image` becomes its eeprom.bin when given.
  void AddAdapter(const std::string& folder, const json& config, const eeprom::Image* image = nullptr) {
    WriteText(Adapter(folder) / "adapter.json", config.dump());
    if (image) WriteImage(Adapter(folder) / "eeprom.bin", *image);
  }
  void SetBench(const json& bench) { WriteText(dir_.path() / "bench.json", bench.dump()); }

  std::unique_ptr<BenchLibrary> Open() const {
    std::string error;
    auto library = OpenBench(dir_.path(), error);
    EXPECT_TRUE(library) << error;
    return library;
  }

 private:
  TempDir dir_;
};

inline json Bm(const std::string& description, const std::string& serial = "FT01") {
  return json{{"type", "BM"}, {"description", description}, {"serial", serial}};
}
inline json Dual(const std::string& description, const std::string& serial = "FT02") {
  return json{{"type", "FT2232C"}, {"description", description}, {"serial", serial}};
}

// What a recording device saw, shared with the test after the library has taken the device.
struct PinLog {
  std::mutex mutex;
  std::vector<std::pair<std::uint8_t, std::uint8_t>> written;  // (levels, mask)
  int reads = 0;
  int detached = 0;
  std::uint8_t inputs = 0xFF;  // what the device drives on the adapter's input pins
};

class RecordingDevice : public PinDevice {
 public:
  explicit RecordingDevice(std::shared_ptr<PinLog> log) : log_(std::move(log)) {}
  void PinsWritten(std::uint8_t levels, std::uint8_t outputMask, Clock::time_point) override {
    std::lock_guard<std::mutex> g(log_->mutex);
    log_->written.emplace_back(levels, outputMask);
  }
  std::uint8_t PinsRead(Clock::time_point) override {
    std::lock_guard<std::mutex> g(log_->mutex);
    ++log_->reads;
    return log_->inputs;
  }
  void Detached() override {
    std::lock_guard<std::mutex> g(log_->mutex);
    ++log_->detached;
  }

 private:
  std::shared_ptr<PinLog> log_;
};

// Attaches a fresh recording device to every channel the library opens; the logs in opening order.
inline std::shared_ptr<std::vector<std::pair<ChannelIdentity, std::shared_ptr<PinLog>>>> AttachRecorders(
    BenchLibrary& library) {
  auto logs = std::make_shared<std::vector<std::pair<ChannelIdentity, std::shared_ptr<PinLog>>>>();
  library.SetPinDeviceFactory([logs](const ChannelIdentity& id) -> std::unique_ptr<PinDevice> {
    auto log = std::make_shared<PinLog>();
    logs->emplace_back(id, log);
    return std::make_unique<RecordingDevice>(log);
  });
  return logs;
}

// The listing as the programs ask for it: a table of `slots` 64-byte buffers and a null entry.
struct Listing {
  FT_STATUS status = FT_OTHER_ERROR;
  DWORD count = 0xDEADBEEF;
  std::vector<std::string> descriptions;
};
inline Listing List(AdapterLibrary& library, std::size_t slots = 4) {
  std::vector<std::array<char, 64>> buffers(slots);
  for (auto& b : buffers) b.fill('\0');
  std::vector<char*> table;
  for (auto& b : buffers) table.push_back(b.data());
  table.push_back(nullptr);
  Listing listing;
  listing.status = library.FT_ListDevices(table.data(), &listing.count, FT_LIST_ALL | FT_OPEN_BY_DESCRIPTION);
  for (std::size_t i = 0; i < slots && i < listing.count; ++i)
    listing.descriptions.emplace_back(buffers[i].data());
  return listing;
}

}  // namespace adapter::sim::testing
