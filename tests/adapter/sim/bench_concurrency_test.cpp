// One bench library used from several threads at once, each on its own adapter: whole programming runs
// through the programmer core on a workshop bench while another thread lists and reads EEPROMs, and an
// adapter whose pins hold up its caller without holding up any other adapter. Runs under TSan too.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>

#include "adapter/sim/bench_files.h"
#include "adapter/sim/bench_library.h"
#include "adapter/sim/board_model.h"
#include "adapter/sim/demo_bench.h"
#include "tests/adapter/sim/bench_fixture.h"
#include "tests/adapter/sim/core_run.h"

namespace adapter::sim::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void WriteBytes(const fs::path& file, const Bytes& bytes) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A different image for every adapter, so that a byte that reached the wrong board shows.
Bytes Pattern(std::size_t size, unsigned seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<std::uint8_t>((i * 7 + seed * 31 + i / 256) & 0xFF);
  return bytes;
}

// Six runs at once on a bench of seven programmers: four BM adapters and both channels of an FT2232C,
// while a seventh adapter is listed, opened and its EEPROM read over and over. Every board ends with its
// own images, a completed run and no protocol violation.
TEST(BenchConcurrency, RunsOnDifferentAdaptersGoTogetherWhileTheBenchIsListedAndRead) {
  constexpr int kRuns = 6;
  constexpr int kProgrammers = kRuns + 1;
  TempDir dir;
  std::string error;
  ASSERT_TRUE(CreateDemoBench(dir.path(), {.programmers = kProgrammers}, error)) << error;
  auto library = OpenBench(dir.path(), error);
  ASSERT_TRUE(library) << error;
  ASSERT_EQ(List(*library, kProgrammers).count, static_cast<DWORD>(kProgrammers));
  const std::vector<std::string> channelDirs = {"01-dlp-usb232m",    "02-dlp-usb232m", "03-dlp-usb2232m/A",
                                                "03-dlp-usb2232m/B", "04-dlp-usb232m", "05-dlp-usb232m"};

  std::vector<Bytes> programs, datas;
  std::vector<std::unique_ptr<CoreRun>> runs;
  for (int i = 0; i < kRuns; ++i) {
    programs.push_back(Pattern(2048, i + 1));
    datas.push_back(Pattern(64, 100 + i));
    const fs::path program = dir.path() / ("program-" + std::to_string(i) + ".bin");
    const fs::path data = dir.path() / ("data-" + std::to_string(i) + ".bin");
    WriteBytes(program, programs.back());
    WriteBytes(data, datas.back());
    runs.push_back(std::make_unique<CoreRun>(*library, program, data));
  }

  std::atomic<int> running{kRuns};
  std::vector<programmer::RunOutcome> outcomes(kRuns, programmer::RunOutcome::None);
  std::vector<char> opened(kRuns, 0);  // not vector<bool>: each thread writes its own element
  std::vector<std::thread> threads;
  for (int i = 0; i < kRuns; ++i) {
    threads.emplace_back([&, i] {
      opened[i] = runs[i]->Open(i);
      if (opened[i]) outcomes[i] = runs[i]->Run();
      --running;
    });
  }
  // The reader: the listing and the seventh adapter's EEPROM, for as long as the runs go on.
  int reads = 0;
  std::string readerFailure;
  std::thread reader([&] {
    do {
      const auto listing = List(*library, kProgrammers);
      if (listing.status != FT_OK || listing.count != static_cast<DWORD>(kProgrammers) ||
          listing.descriptions.back() != "DLP USB232M 06") {
        readerFailure = "listing: status " + std::to_string(listing.status);
        return;
      }
      FT_HANDLE h = nullptr;
      if (library->FT_Open(kRuns, &h) != FT_OK) {
        readerFailure = "open: " + library->LastErrorText();
        return;
      }
      UCHAR ua[16] = {};
      DWORD got = 0;
      FT_PROGRAM_DATA record{};
      char m[64] = {}, mi[16] = {}, d[64] = {}, s[16] = {};
      record.Signature2 = 0xFFFFFFFF;
      record.Manufacturer = m;
      record.ManufacturerId = mi;
      record.Description = d;
      record.SerialNumber = s;
      const FT_STATUS uaStatus = library->FT_EE_UARead(h, ua, sizeof ua, &got);
      const FT_STATUS readStatus = library->FT_EE_Read(h, &record);
      library->FT_Close(h);
      if (uaStatus != FT_OK || std::memcmp(ua, "Quorin7Box", 10) != 0 || readStatus != FT_OK ||
          std::string(s) != "DP000006") {
        readerFailure = "EEPROM of the seventh adapter: " + std::to_string(uaStatus) + " " +
                        std::to_string(readStatus) + " serial " + s;
        return;
      }
      ++reads;
    } while (running.load() > 0);
  });
  for (auto& t : threads) t.join();
  reader.join();

  EXPECT_EQ(readerFailure, "");
  EXPECT_GE(reads, 1);
  Bytes configWord;
  for (int i = 0; i < kRuns; ++i) {
    SCOPED_TRACE(channelDirs[i]);
    ASSERT_TRUE(opened[i]) << runs[i]->Errors();
    EXPECT_EQ(outcomes[i], programmer::RunOutcome::Completed) << runs[i]->Errors();
    EXPECT_EQ(runs[i]->Errors(), "");
    runs[i]->Release();
    const fs::path channelDir = dir.path() / channelDirs[i];
    const Bytes target = FileBytes(channelDir / kTargetProgramFile);
    ASSERT_EQ(target.size(), 2048u + 2u);
    EXPECT_TRUE(std::equal(programs[i].begin(), programs[i].end(), target.begin()));
    EXPECT_EQ(FileBytes(channelDir / kTargetDataFile), datas[i]);
    const auto status = json::parse(ReadText(channelDir / kTargetStatusFile));
    EXPECT_EQ(status.at("run"), "completed");
    EXPECT_EQ(status.at("violations"), json::array());
    // The configuration word, made from the same options, is the same on every board.
    if (configWord.empty()) configWord.assign(target.end() - 2, target.end());
    EXPECT_EQ(Bytes(target.end() - 2, target.end()), configWord);
  }
}

// A device that holds up the thread that writes to its pins until the test lets it go, as a slow board,
// a full trace buffer or a disk that stalls would.
class HoldingDevice : public PinDevice {
 public:
  void PinsWritten(std::uint8_t, std::uint8_t, Clock::time_point) override {
    std::unique_lock<std::mutex> l(mutex_);
    held_ = true;
    cv_.notify_all();
    cv_.wait(l, [&] { return released_; });
  }
  std::uint8_t PinsRead(Clock::time_point) override { return 0xFF; }
  void Detached() override {}
  void WaitHeld() {
    std::unique_lock<std::mutex> l(mutex_);
    cv_.wait(l, [&] { return held_; });
  }
  void Release() {
    std::lock_guard<std::mutex> g(mutex_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool held_ = false;
  bool released_ = false;
};

// While a call on one adapter is held up inside its pins, every operation on the other adapters, the
// other channel of the same FT2232C included, the listing and opening and closing still answer.
TEST(BenchConcurrency, AnAdapterHeldUpInItsPinsHoldsUpNoOtherAdapter) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(CreateDemoBench(dir.path(), {.programmers = 4}, error)) << error;
  auto library = OpenBench(dir.path(), error);
  ASSERT_TRUE(library) << error;
  auto* holding = new HoldingDevice;
  std::unique_ptr<PinDevice> held(holding);
  library->SetPinDeviceFactory([&](const ChannelIdentity& id) -> std::unique_ptr<PinDevice> {
    if (id.adapterName == "03-dlp-usb2232m" && id.channel == 0) return std::move(held);
    return nullptr;
  });
  FT_HANDLE slow = nullptr;
  ASSERT_EQ(library->FT_Open(2, &slow), FT_OK);  // "DLP USB2232M 03 A"
  ASSERT_EQ(library->FT_SetBitMode(slow, 0x9F, FT_BITMODE_ASYNC_BITBANG), FT_OK);
  std::thread writer([&] {
    UCHAR byte = 0xFD;
    DWORD written = 0;
    library->FT_Write(slow, &byte, 1, &written);
  });
  holding->WaitHeld();

  // The operations of the other adapters, on a thread of their own so that a hold-up fails the test
  // instead of hanging it.
  auto others = std::async(std::launch::async, [&]() -> std::string {
    for (int position : {0, 3}) {  // a BM, and channel B of the held FT2232C
      FT_HANDLE h = nullptr;
      if (library->FT_Open(position, &h) != FT_OK) return "open " + std::to_string(position);
      UCHAR byte = 0xFD, pins = 0;
      DWORD n = 0;
      UCHAR ua[16];
      if (library->FT_SetBitMode(h, 0x9F, FT_BITMODE_ASYNC_BITBANG) != FT_OK ||
          library->FT_Write(h, &byte, 1, &n) != FT_OK || library->FT_GetBitMode(h, &pins) != FT_OK ||
          library->FT_EE_UARead(h, ua, sizeof ua, &n) != FT_OK || library->FT_EE_UAWrite(h, ua, n) != FT_OK)
        return "operations on " + std::to_string(position);
      if (library->FT_Close(h) != FT_OK) return "close " + std::to_string(position);
    }
    if (List(*library).status != FT_OK) return "listing";
    return "";
  });
  const bool answered = others.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  holding->Release();
  writer.join();
  ASSERT_TRUE(answered) << "the other adapters waited for the held one";
  EXPECT_EQ(others.get(), "");
  EXPECT_EQ(library->FT_Close(slow), FT_OK);
}

// The detail behind a failed status belongs to the thread that made the call: another thread's calls,
// failing or not, neither clear nor replace it, and the thread's own next call clears it.
TEST(BenchConcurrency, EachThreadKeepsTheDetailOfItsOwnLastCall) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(CreateDemoBench(dir.path(), {.programmers = 2}, error)) << error;
  const fs::path faulty = dir.path() / "02-dlp-usb232m" / kAdapterFile;
  json config = json::parse(ReadText(faulty));
  config["faults"] = {{"FT_EE_UARead", FT_IO_ERROR}};
  WriteText(faulty, config.dump());
  auto library = OpenBench(dir.path(), error);
  ASSERT_TRUE(library) << error;
  FT_HANDLE good = nullptr, bad = nullptr;
  ASSERT_EQ(library->FT_Open(0, &good), FT_OK);
  ASSERT_EQ(library->FT_Open(1, &bad), FT_OK);
  UCHAR ua[16];
  DWORD n = 0;

  std::promise<void> failed, othersDone, checked;
  std::string detailAfterFailure, detailAfterOthers, detailAfterSuccess;
  std::thread failing([&] {
    library->FT_EE_UARead(bad, ua, sizeof ua, &n);
    detailAfterFailure = library->LastErrorText();
    failed.set_value();
    othersDone.get_future().wait();
    detailAfterOthers = library->LastErrorText();
    UCHAR pins = 0;
    library->FT_GetBitMode(bad, &pins);
    detailAfterSuccess = library->LastErrorText();
    checked.set_value();
  });
  failed.get_future().wait();
  // This thread: a call that succeeds, then one that fails with a detail of its own.
  EXPECT_EQ(library->FT_EE_UARead(good, ua, sizeof ua, &n), FT_OK);
  EXPECT_EQ(library->LastErrorText(), "");
  EXPECT_EQ(library->FT_Write(reinterpret_cast<FT_HANDLE>(0x7FFF0001), ua, 1, &n), FT_INVALID_HANDLE);
  EXPECT_EQ(library->FT_Open(0, &good), FT_DEVICE_NOT_OPENED);
  const std::string ownDetail = library->LastErrorText();
  othersDone.set_value();
  checked.get_future().wait();
  failing.join();

  EXPECT_NE(detailAfterFailure.find("FT_EE_UARead"), std::string::npos) << detailAfterFailure;
  EXPECT_EQ(detailAfterOthers, detailAfterFailure);
  EXPECT_EQ(detailAfterSuccess, "");
  EXPECT_NE(ownDetail.find("уже открыт"), std::string::npos) << ownDetail;
  EXPECT_EQ(library->LastErrorText(), ownDetail);
  library->FT_Close(good);
  library->FT_Close(bad);
}

}  // namespace
}  // namespace adapter::sim::testing
