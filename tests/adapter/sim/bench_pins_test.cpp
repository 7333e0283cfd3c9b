// The bit-bang pins of a bench adapter: the output mask, inputs from the attached device or pulled high,
// nothing while bit-bang is off; the settings calls; the pin trace; calls from two threads.
#include <atomic>
#include <regex>
#include <thread>

#include "tests/adapter/sim/bench_fixture.h"

namespace adapter::sim::testing {
namespace {

// Sends one byte through FT_Write and hands back only the status; the written count is dropped, so
// a test that cares about it calls FT_Write itself.
FT_STATUS WriteByte(AdapterLibrary& library, FT_HANDLE h, UCHAR byte) {
  DWORD written = 0;
  return library.FT_Write(h, &byte, 1, &written);
}

// The buffer starts at 0x5A, so a call that reports FT_OK without storing anything shows up as
// 0x5A instead of a plausible 0x00 or 0xFF. A failed status is recorded with EXPECT, since ASSERT
// macros cannot be used in a function that returns a value.
UCHAR ReadPins(AdapterLibrary& library, FT_HANDLE h) {
  UCHAR levels = 0x5A;
  EXPECT_EQ(library.FT_GetBitMode(h, &levels), FT_OK);
  return levels;
}

// Each row checks levels = (written & mask) | (inputs & ~mask), with 0xFF standing in for the
// inputs when no device is attached. For the D6 row, 0xFD & 0x9F = 0x9D and 0xBF & 0x60 = 0x20,
// which gives 0xBD.
TEST(BenchPins, OutputsFollowTheMaskAndInputsComeFromTheDeviceOrReadHigh) {
  struct Case {
    const char* name;
    bool device;
    // Used only when device is true; the rows without a device leave it at 0x00, so their high
    // inputs cannot have come from it.
    UCHAR deviceInputs;
    UCHAR mask;
    UCHAR written;
    UCHAR expected;
  };
  const Case cases[] = {
      {"nothing attached: inputs pulled high", false, 0x00, 0x9F, 0x00, 0x60},
      {"bits written at input positions do nothing", false, 0x00, 0x9F, 0x60, 0x60},
      {"all outputs high", false, 0x00, 0x9F, 0xFF, 0xFF},
      {"device pulls the inputs low", true, 0x00, 0x9F, 0xFF, 0x9F},
      {"device pulls D6 low only", true, 0xBF, 0x9F, 0xFD, 0xBD},
      {"device levels at output positions are ignored", true, 0x00, 0xFF, 0xA5, 0xA5},
      {"all inputs", true, 0x3C, 0x00, 0xFF, 0x3C},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BenchDir bench;
    bench.AddAdapter("01", Bm("One"));
    auto library = bench.Open();
    auto logs = AttachRecorders(*library);
    // The factory is cleared before FT_Open so that the channel opens with no device. The recorder
    // entry is then left alone, which is why the inputs are set below only when c.device holds.
    if (!c.device) library->SetPinDeviceFactory(nullptr);
    FT_HANDLE h = nullptr;
    ASSERT_EQ(library->FT_Open(0, &h), FT_OK);
    if (c.device) (*logs)[0].second->inputs = c.deviceInputs;
    ASSERT_EQ(library->FT_SetBitMode(h, c.mask, FT_BITMODE_ASYNC_BITBANG), FT_OK);
    ASSERT_EQ(WriteByte(*library, h, c.written), FT_OK);
    EXPECT_EQ(ReadPins(*library, h), c.expected);
    library->FT_Close(h);
  }
}

// A burst must reach the device as one entry per byte, in order, followed by the separate single
// write. Reads are counted apart from writes, and closing while bit-bang is on detaches the device
// exactly once.
TEST(BenchPins, TheDeviceSeesEveryWrittenByteInOrderAndEveryRead) {
  BenchDir bench;
  bench.AddAdapter("01", Bm("One"));
  auto library = bench.Open();
  auto logs = AttachRecorders(*library);
  FT_HANDLE h = nullptr;
  ASSERT_EQ(library->FT_Open(0, &h), FT_OK);
  ASSERT_EQ(library->FT_SetBitMode(h, 0x9F, 1), FT_OK);
  UCHAR burst[] = {0xFD, 0xFC, 0x04, 0x0C, 0x1C};
  DWORD written = 0;
  ASSERT_EQ(library->FT_Write(h, burst, sizeof burst, &written), FT_OK);
  EXPECT_EQ(written, sizeof burst);
  ASSERT_EQ(WriteByte(*library, h, 0x00), FT_OK);
  ReadPins(*library, h);
  ReadPins(*library, h);
  // This reference is used again after FT_Close, so the log has to outlive the device's
  // detachment; logs holds it until the test ends.
  const auto& log = *(*logs)[0].second;
  // Each pair is the byte and the mask in force. The byte arrives unmasked: 0xFD stays 0xFD,
  // although only 0x9D of it is driven through mask 0x9F.
  const std::vector<std::pair<std::uint8_t, std::uint8_t>> expected = {
      {0xFD, 0x9F}, {0xFC, 0x9F}, {0x04, 0x9F}, {0x0C, 0x9F}, {0x1C, 0x9F}, {0x00, 0x9F}};
  EXPECT_EQ(log.written, expected);
  EXPECT_EQ(log.reads, 2);
  EXPECT_EQ(log.detached, 0);
  library->FT_Close(h);
  EXPECT_EQ(log.detached, 1);
}

TEST(BenchPins, NothingReachesThePinsWhileBitBangIsOff) {
  BenchDir bench;
  bench.AddAdapter("01", Bm("One"));
  auto library = bench.Open();
  auto logs = AttachRecorders(*library);
  FT_HANDLE h = nullptr;
  ASSERT_EQ(library->FT_Open(0, &h), FT_OK);
  auto& log = *(*logs)[0].second;
  // With the device holding every input low, a reading of 0xFF while bit-bang is off can only mean
  // that the device was not consulted.
  log.inputs = 0x00;
  ASSERT_EQ(WriteByte(*library, h, 0x00), FT_OK);  // before bit-bang: goes nowhere
  EXPECT_EQ(ReadPins(*library, h), 0xFF);
  ASSERT_EQ(library->FT_SetBitMode(h, 0x9F, 1), FT_OK);
  ASSERT_EQ(WriteByte(*library, h, 0xFD), FT_OK);
  // Mode 0 switches bit-bang off, and that alone detaches the device while the handle stays open.
  // The mask passed with it drives nothing.
  ASSERT_EQ(library->FT_SetBitMode(h, 0xFF, 0), FT_OK);
  EXPECT_EQ(log.detached, 1);
  ASSERT_EQ(WriteByte(*library, h, 0x00), FT_OK);
  EXPECT_EQ(ReadPins(*library, h), 0xFF);
  // Of the three writes so far only 0xFD was made in bit-bang mode, so it is the only one
  // recorded; neither read reached the device.
  EXPECT_EQ(log.written.size(), 1u);
  EXPECT_EQ(log.reads, 0);
  // Back in bit-bang: the outputs drive the last byte written in bit-bang mode.
  ASSERT_EQ(library->FT_SetBitMode(h, 0x9F, 1), FT_OK);
  // 0xFD & 0x9F = 0x9D, and the device adds nothing at the input bits. Had the 0x00 written while
  // bit-bang was off been kept, this would read 0x00.
  EXPECT_EQ(ReadPins(*library, h), 0x9D);
  library->FT_Close(h);
  EXPECT_EQ(log.detached, 2);
}

TEST(BenchPins, SettingsAreRememberedAndUnsupportedModesRefused) {
  BenchDir bench;
  bench.AddAdapter("01", Bm("One"));
  auto am = Bm("Old");
  am["type"] = "AM";
  bench.AddAdapter("02", am);
  auto library = bench.Open();
  FT_HANDLE h = nullptr, old = nullptr;
  ASSERT_EQ(library->FT_Open(0, &h), FT_OK);
  ASSERT_EQ(library->FT_Open(1, &old), FT_OK);
  EXPECT_EQ(library->FT_Purge(h, FT_PURGE_RX | FT_PURGE_TX), FT_OK);
  EXPECT_EQ(library->FT_SetTimeouts(h, 0, 0), FT_OK);
  EXPECT_EQ(library->FT_SetLatencyTimer(h, 1), FT_OK);
  EXPECT_EQ(library->FT_SetUSBParameters(h, 32768, 0), FT_OK);
  EXPECT_EQ(library->FT_SetBaudRate(h, 921600), FT_OK);
  EXPECT_EQ(library->FT_SetBitMode(h, 0x9F, 1), FT_OK);
  ChannelSettings s;
  ASSERT_TRUE(library->Settings(h, s));
  EXPECT_TRUE(s.bitBang);
  EXPECT_EQ(s.mask, 0x9F);
  // FT_PURGE_RX is 1 and FT_PURGE_TX is 2, so the combined request is remembered as 3 and counts
  // as one purge.
  EXPECT_EQ(s.lastPurge, 3u);
  EXPECT_EQ(s.purgeCount, 1u);
  EXPECT_EQ(s.readTimeout, 0u);
  EXPECT_EQ(s.writeTimeout, 0u);
  EXPECT_EQ(s.latencyTimer, 1);
  EXPECT_EQ(s.inTransferSize, 32768u);
  EXPECT_EQ(s.outTransferSize, 0u);
  EXPECT_EQ(s.baudRate, 921600u);
  EXPECT_EQ(library->FT_SetBitMode(h, 0xFF, 0x02), FT_NOT_SUPPORTED);  // only asynchronous bit-bang
  // The AM chip has neither bit-bang nor a latency timer.
  UCHAR levels = 0;
  EXPECT_EQ(library->FT_SetBitMode(old, 0x9F, 1), FT_NOT_SUPPORTED);
  // The text is looked at straight after each refused call, because it describes the latest error
  // and a later call can replace it.
  EXPECT_NE(library->LastErrorText().find("нет режима bit-bang"), std::string::npos);
  EXPECT_EQ(library->FT_GetBitMode(old, &levels), FT_NOT_SUPPORTED);
  EXPECT_NE(library->LastErrorText().find("нет режима bit-bang"), std::string::npos);
  EXPECT_EQ(library->FT_SetLatencyTimer(old, 1), FT_NOT_SUPPORTED);
  EXPECT_NE(library->LastErrorText().find("нет таймера задержки"), std::string::npos);
  EXPECT_EQ(library->FT_SetBaudRate(old, 9600), FT_OK);
  library->FT_Close(h);
  library->FT_Close(old);
  // Once closed, the handle no longer names a channel, so its settings cannot be fetched.
  EXPECT_FALSE(library->Settings(h, s));
}

// Open indexes run over channels, not adapters: 0 is the single-channel adapter, whose device gets
// the adapter's own folder, while 1 and 2 are the channels of the dual one, with subfolders A and
// B. Channel numbers start from zero, so B is 1.
TEST(BenchPins, DevicesAreAttachedPerChannelWithTheirOwnFolder) {
  BenchDir bench;
  bench.AddAdapter("01", Bm("One"));
  bench.AddAdapter("02", Dual("Two"));
  auto library = bench.Open();
  auto logs = AttachRecorders(*library);
  FT_HANDLE h[3];
  for (int i = 0; i < 3; ++i) ASSERT_EQ(library->FT_Open(i, &h[i]), FT_OK);
  ASSERT_EQ(logs->size(), 3u);
  EXPECT_EQ((*logs)[0].first.channelDir, bench.Adapter("01"));
  EXPECT_EQ((*logs)[1].first.channelDir, bench.Adapter("02") / "A");
  EXPECT_EQ((*logs)[2].first.channelDir, bench.Adapter("02") / "B");
  EXPECT_EQ((*logs)[2].first.channel, 1);
  EXPECT_EQ((*logs)[2].first.description, "Two B");
  // Bytes written on channel A never reach channel B's device.
  ASSERT_EQ(library->FT_SetBitMode(h[1], 0xFF, 1), FT_OK);
  ASSERT_EQ(library->FT_SetBitMode(h[2], 0xFF, 1), FT_OK);
  ASSERT_EQ(WriteByte(*library, h[1], 0x12), FT_OK);
  EXPECT_EQ((*logs)[1].second->written.size(), 1u);
  EXPECT_TRUE((*logs)[2].second->written.empty());
  for (auto handle : h) library->FT_Close(handle);
}

// ---------------------------------------------------------------------------------------------------
// Trace

TEST(BenchTrace, EveryPinOperationIsALineAndEqualReadsAreFolded) {
  BenchDir bench;
  auto config = Dual("Two");
  config["trace"] = true;
  bench.AddAdapter("01", config);
  auto library = bench.Open();
  auto logs = AttachRecorders(*library);
  FT_HANDLE h = nullptr;
  ASSERT_EQ(library->FT_Open(0, &h), FT_OK);
  auto& log = *(*logs)[0].second;
  // This write must leave no line, so the first W in the expected events is FD, not 11.
  ASSERT_EQ(WriteByte(*library, h, 0x11), FT_OK);  // bit-bang off: no pin operation
  ASSERT_EQ(library->FT_SetBitMode(h, 0x9F, 1), FT_OK);
  ASSERT_EQ(WriteByte(*library, h, 0xFD), FT_OK);
  log.inputs = 0xFF;
  // Three equal readings in a row become one line with a count: 0x9D from the outputs plus 0x60
  // from the inputs is FD, hence "R FD x3". With the inputs at 0xBF the level changes to BD, which
  // starts a new line, and a single read carries no count.
  for (int i = 0; i < 3; ++i) ReadPins(*library, h);
  log.inputs = 0xBF;
  ReadPins(*library, h);
  ASSERT_EQ(WriteByte(*library, h, 0x0C), FT_OK);
  ASSERT_EQ(library->FT_SetBitMode(h, 0xFF, 0), FT_OK);
  const fs::path file = bench.Adapter("01") / "A" / "trace.txt";
  ASSERT_EQ(library->FT_Close(h), FT_OK);

  const auto lines = Lines(ReadText(file));
  const std::vector<std::string> events = {"O ns", "M 9F 01", "W FD",    "R FD x3",
                                           "R BD", "W 0C",    "M FF 00", "C"};
  ASSERT_EQ(lines.size(), events.size()) << ReadText(file);
  // A line is a decimal time, a space and the event. The times are compared only for not
  // decreasing, since their actual values vary from run to run.
  const std::regex line(R"(^(\d+) (.*)$)");
  long long previous = -1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[i], m, line)) << lines[i];
    EXPECT_EQ(m[2].str(), events[i]);
    const long long nanos = std::stoll(m[1].str());
    EXPECT_GE(nanos, previous) << "time goes backwards at " << lines[i];
    previous = nanos;
  }
  EXPECT_EQ(lines[0], "0 O ns");
  EXPECT_FALSE(fs::exists(bench.Adapter("01") / "B" / "trace.txt"));

  // A second session is appended, with its own time from zero.
  ASSERT_EQ(library->FT_Open(0, &h), FT_OK);
  ASSERT_EQ(library->FT_Close(h), FT_OK);
  const auto all = Lines(ReadText(file));
  // The second session adds just its O and C lines after those of the first.
  ASSERT_EQ(all.size(), events.size() + 2);
  EXPECT_EQ(all[events.size()], "0 O ns");
}

TEST(BenchTrace, ALargeTraceReachesTheFileBeforeTheAdapterIsClosed) {
  BenchDir bench;
  auto config = Bm("One");
  config["trace"] = true;
  bench.AddAdapter("01", config);
  auto library = bench.Open();
  FT_HANDLE h = nullptr;
  ASSERT_EQ(library->FT_Open(0, &h), FT_OK);
  ASSERT_EQ(library->FT_SetBitMode(h, 0x9F, 1), FT_OK);
  std::vector<UCHAR> bytes(200000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<UCHAR>(i);
  DWORD written = 0;
  ASSERT_EQ(library->FT_Write(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written), FT_OK);
  // The shortest possible line, such as "0 W 00" with its newline, takes 7 bytes, so 200000 writes
  // make at least 1400000 bytes. Requiring 1 MiB (1048576) here allows a tail to be still
  // buffered, but not the whole trace.
  EXPECT_GE(fs::file_size(bench.Adapter("01") / "trace.txt"), std::uintmax_t{1} << 20);
  ASSERT_EQ(library->FT_Close(h), FT_OK);
  const auto lines = Lines(ReadText(bench.Adapter("01") / "trace.txt"));
  ASSERT_EQ(lines.size(), bytes.size() + 3);  // O, M, the writes, C
  EXPECT_NE(lines[2].find(" W 00"), std::string::npos);
  // O and M come first, so write number i is on line i + 2, and the last one, 199999, is at index
  // bytes.size() + 1. 199999 is 0x30D3F, whose low byte is 3F.
  EXPECT_NE(lines[bytes.size() + 1].find(" W 3F"), std::string::npos);  // 199999 & 0xFF
}

// ---------------------------------------------------------------------------------------------------
// Two threads

TEST(BenchThreads, AWorkerOnThePinsAndAnotherThreadOnEverythingElse) {
  BenchDir bench;
  const auto image = ProgrammedImage(eeprom::Chip::BM);
  auto config = Bm("One");
  config["trace"] = true;
  bench.AddAdapter("01", config, &image);
  bench.AddAdapter("02", Bm("Two"), &image);
  auto library = bench.Open();
  auto logs = AttachRecorders(*library);
  FT_HANDLE h = nullptr;
  ASSERT_EQ(library->FT_Open(0, &h), FT_OK);
  ASSERT_EQ(library->FT_SetBitMode(h, 0x9F, 1), FT_OK);
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    // The loop ends at the stop flag or after 20000 rounds, whichever comes first, which also
    // bounds the size of the trace.
    for (int i = 0; i < 20000 && !stop; ++i) {
      WriteByte(*library, h, static_cast<UCHAR>(i));
      UCHAR levels;
      library->FT_GetBitMode(h, &levels);
    }
  });
  for (int i = 0; i < 50; ++i) {
    DWORD size = 0;
    EXPECT_EQ(library->FT_EE_UASize(h, &size), FT_OK);
    EXPECT_EQ(library->FT_SetLatencyTimer(h, 1), FT_OK);
    EXPECT_EQ(List(*library).status, FT_OK);
    FT_HANDLE other = nullptr;
    ASSERT_EQ(library->FT_Open(1, &other), FT_OK);
    library->FT_Close(other);
  }
  stop = true;
  // The worker uses the handle and the library by reference, so it has to be joined before the
  // handle is closed and the locals go away.
  worker.join();
  EXPECT_EQ(library->FT_Close(h), FT_OK);
}

}  // namespace
}  // namespace adapter::sim::testing
