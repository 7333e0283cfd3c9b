// The bench of every chip ("bench init --every-chip"): each kind is listed by its name with one entry per
// channel, and a complete programming run through the programmer core succeeds on every channel that has
// bit-bang; the AM and the FT-X are refused when they are opened.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "adapter/chips.h"
#include "adapter/sim/bench_files.h"
#include "adapter/sim/bench_library.h"
#include "adapter/sim/board_model.h"
#include "adapter/sim/demo_bench.h"
#include "tests/adapter/sim/bench_fixture.h"
#include "tests/adapter/sim/core_run.h"

namespace adapter::sim::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A file that cannot be opened gives an empty vector, not an error, so callers need a size check
// of their own to notice a missing file.
Bytes FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(EveryChipBench, EveryChannelWithBitBangIsAProgrammerAndTheOthersAreRefusedAtOpen) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(CreateDemoBench(dir.path(), {.everyChip = true}, error)) << error;
  auto library = OpenBench(dir.path(), error);
  ASSERT_TRUE(library) << error;

  // Position, what it is listed as, its type, its channel folder, and whether it programs.
  struct Entry {
    const char* description;
    FT_DEVICE type;
    const char* folder;
    bool programs;
  };
  // The index in this table is the position passed to FT_Open, so the order matters. A chip with
  // several channels takes consecutive positions: the FT2232C holds 2 and 3, which puts the 232R
  // at 4.
  const std::vector<Entry> entries = {
      {"Quorin7Box BM", FT_DEVICE_BM, "01-bm", true},
      {"Quorin7Box AM", FT_DEVICE_AM, "02-am", false},
      {"Quorin7Box FT2232C A", FT_DEVICE_2232C, "03-ft2232c/A", true},
      {"Quorin7Box FT2232C B", FT_DEVICE_2232C, "03-ft2232c/B", true},
      {"Quorin7Box 232R", FT_DEVICE_232R, "04-232r", true},
      {"Quorin7Box 2232H A", FT_DEVICE_2232H, "05-2232h/A", true},
      {"Quorin7Box 2232H B", FT_DEVICE_2232H, "05-2232h/B", true},
      {"Quorin7Box 4232H A", FT_DEVICE_4232H, "06-4232h/A", true},
      {"Quorin7Box 4232H B", FT_DEVICE_4232H, "06-4232h/B", true},
      {"Quorin7Box 4232H C", FT_DEVICE_4232H, "06-4232h/C", true},
      {"Quorin7Box 4232H D", FT_DEVICE_4232H, "06-4232h/D", true},
      {"Quorin7Box 232H", FT_DEVICE_232H, "07-232h", true},
      {"Quorin7Box X_SERIES", FT_DEVICE_X_SERIES, "08-x_series", false},
  };
  const auto listing = List(*library, 16);
  ASSERT_EQ(listing.status, FT_OK);
  // Fatal on a mismatch, because the loop below indexes the listing's descriptions by the table's
  // positions.
  ASSERT_EQ(listing.count, entries.size());

  const fs::path program = dir.path() / kDemoProgramFile;
  const fs::path data = dir.path() / kDemoDataFile;
  const Bytes programBytes = FileBytes(program);
  for (std::size_t position = 0; position < entries.size(); ++position) {
    const Entry& e = entries[position];
    SCOPED_TRACE(std::string(e.folder));
    EXPECT_EQ(listing.descriptions[position], e.description);
    FT_HANDLE h = nullptr;
    // The library itself opens all entries, the AM and the X_SERIES included; their refusal comes
    // later, from CoreRun::Open.
    ASSERT_EQ(library->FT_Open(static_cast<int>(position), &h), FT_OK);
    // Starts at a value no entry expects, so a call that leaves it unset fails the comparison.
    FT_DEVICE type = 99;
    ASSERT_EQ(library->FT_GetDeviceInfo(h, &type, nullptr, nullptr, nullptr, nullptr), FT_OK);
    EXPECT_EQ(type, e.type);
    // Closed again because the runs below open the same positions themselves.
    ASSERT_EQ(library->FT_Close(h), FT_OK);
  }
  // Every channel at once, each run on its own thread, as the workshop runs them.
  std::vector<std::unique_ptr<CoreRun>> runs;
  std::vector<char> opened(entries.size(), 0);  // not vector<bool>: each thread writes its own element
  // A refused channel never reaches Run, so its outcome stays None.
  std::vector<programmer::RunOutcome> outcomes(entries.size(), programmer::RunOutcome::None);
  std::vector<std::thread> threads;
  // All runs exist before the first thread starts; growing this vector while threads index it
  // would be a data race.
  for (std::size_t position = 0; position < entries.size(); ++position)
    runs.push_back(std::make_unique<CoreRun>(*library, program, data));
  for (std::size_t position = 0; position < entries.size(); ++position) {
    // The position is captured by value since the loop goes on changing it; the vectors are
    // captured by reference and outlive the threads, which are joined below.
    threads.emplace_back([&, position] {
      opened[position] = runs[position]->Open(static_cast<int>(position));
      if (opened[position]) outcomes[position] = runs[position]->Run();
    });
  }
  // Results are read only after every join: that orders the threads' writes before the checks, and
  // destroying a thread still joinable would terminate the process.
  for (auto& t : threads) t.join();
  for (std::size_t position = 0; position < entries.size(); ++position) {
    const Entry& e = entries[position];
    SCOPED_TRACE(std::string(e.folder));
    ASSERT_EQ(static_cast<bool>(opened[position]), e.programs) << runs[position]->Errors();
    // Stands ahead of the continue so that refused runs are released too, and before the target's
    // files are read.
    runs[position]->Release();
    if (!e.programs) continue;
    EXPECT_EQ(outcomes[position], programmer::RunOutcome::Completed) << runs[position]->Errors();
    const fs::path channelDir = dir.path() / e.folder;
    const Bytes target = FileBytes(channelDir / kTargetProgramFile);
    // The target's file is two bytes longer than the program. This check must be fatal: std::equal
    // below takes its length from programBytes alone and would read past a shorter target. The two
    // extra bytes are not compared.
    ASSERT_EQ(target.size(), programBytes.size() + 2);
    EXPECT_TRUE(std::equal(programBytes.begin(), programBytes.end(), target.begin()));
    EXPECT_EQ(FileBytes(channelDir / kTargetDataFile), FileBytes(data));
    const auto status = json::parse(ReadText(channelDir / kTargetStatusFile));
    EXPECT_EQ(status.at("run"), "completed");
    EXPECT_EQ(status.at("violations"), json::array());
  }
}

TEST(EveryChipBench, IsNotAlsoAWorkshopBench) {
  TempDir dir;
  std::string error;
  // Each option is valid by itself; the refusal is for giving both.
  EXPECT_FALSE(CreateDemoBench(dir.path(), {.programmers = 2, .everyChip = true}, error));
  EXPECT_NE(error.find("choose one"), std::string::npos) << error;
}

}  // namespace
}  // namespace adapter::sim::testing
