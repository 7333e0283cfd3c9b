// Faults the bench files inject: a status for any operation, a failing listing, a listing count above four,
// and an adapter that disappears after a number of operations.
#include <functional>
#include <set>
#include <thread>

#include "adapter/sim/bench_files.h"
#include "tests/adapter/sim/bench_fixture.h"

namespace adapter::sim::testing {
namespace {

// One call of each operation that takes a handle, with harmless arguments.
struct HandleCall {
  const char* name;
  std::function<FT_STATUS(AdapterLibrary&, FT_HANDLE)> call;
};

std::vector<HandleCall> HandleCalls() {
  static UCHAR byte = 0xFF;
  static UCHAR buffer[64];
  static DWORD n = 0;
  static WORD word = 0;
  static FT_DEVICE type = 0;
  static FT_PROGRAM_DATA record{};
  return {
      {"FT_Write", [](AdapterLibrary& l, FT_HANDLE h) { return l.FT_Write(h, &byte, 1, &n); }},
      {"FT_SetBitMode", [](AdapterLibrary& l, FT_HANDLE h) { return l.FT_SetBitMode(h, 0x9F, 1); }},
      {"FT_GetBitMode", [](AdapterLibrary& l, FT_HANDLE h) { return l.FT_GetBitMode(h, &byte); }},
      {"FT_Purge", [](AdapterLibrary& l, FT_HANDLE h) { return l.FT_Purge(h, 3); }},
      {"FT_SetTimeouts", [](AdapterLibrary& l, FT_HANDLE h) { return l.FT_SetTimeouts(h, 0, 0); }},
      {"FT_SetLatencyTimer", [](AdapterLibrary& l, FT_HANDLE h) { return l.FT_SetLatencyTimer(h, 1); }},
      {"FT_SetUSBParameters",
       [](AdapterLibrary& l, FT_HANDLE h) { return l.FT_SetUSBParameters(h, 32768, 0); }},
      {"FT_SetBaudRate", [](AdapterLibrary& l, FT_HANDLE h) { return l.FT_SetBaudRate(h, 921600); }},
      {"FT_EE_UARead", [](AdapterLibrary& l, FT_HANDLE h) { return l.FT_EE_UARead(h, buffer, 64, &n); }},
      {"FT_EE_UASize", [](AdapterLibrary& l, FT_HANDLE h) { return l.FT_EE_UASize(h, &n); }},
      {"FT_EE_UAWrite", [](AdapterLibrary& l, FT_HANDLE h) { return l.FT_EE_UAWrite(h, buffer, 1); }},
      {"FT_EE_Read", [](AdapterLibrary& l, FT_HANDLE h) { return l.FT_EE_Read(h, &record); }},
      {"FT_EE_Program", [](AdapterLibrary& l, FT_HANDLE h) { return l.FT_EE_Program(h, &record); }},
      {"FT_EraseEE", [](AdapterLibrary& l, FT_HANDLE h) { return l.FT_EraseEE(h); }},
      {"FT_ReadEE", [](AdapterLibrary& l, FT_HANDLE h) { return l.FT_ReadEE(h, 0, &word); }},
      {"FT_WriteEE", [](AdapterLibrary& l, FT_HANDLE h) { return l.FT_WriteEE(h, 0x3F, 0x1234); }},
      {"FT_GetDeviceInfo",
       [](AdapterLibrary& l, FT_HANDLE h) {
         return l.FT_GetDeviceInfo(h, &type, &n, nullptr, nullptr, nullptr);
       }},
  };
}

// A new operation in the list gets a fault case here; listing, opening and closing have their own tests.
TEST(BenchFaults, EveryOperationOnAnOpenHandleHasAFaultCase) {
  std::set<std::string> covered;
  for (const auto& op : HandleCalls()) covered.insert(op.name);
  for (std::size_t i = 0; i < kOpCount; ++i) {
    const Op op = static_cast<Op>(i);
    if (op == Op::ListDevices || op == Op::Open || op == Op::Close) continue;
    EXPECT_EQ(covered.count(std::string(OpName(op))), 1u) << OpName(op);
  }
}

TEST(BenchFaults, AnInjectedStatusAnswersThatOperationOfThatAdapterOnly) {
  const auto image = ProgrammedImage(eeprom::Chip::BM);
  for (const auto& op : HandleCalls()) {
    SCOPED_TRACE(op.name);
    BenchDir bench;
    auto faulty = Bm("Faulty");
    faulty["faults"] = {{op.name, FT_EEPROM_WRITE_FAILED}};
    bench.AddAdapter("01", faulty, &image);
    bench.AddAdapter("02", Bm("Sound"), &image);
    const auto before = ReadText(bench.Adapter("01") / "eeprom.bin");
    auto library = bench.Open();
    FT_HANDLE bad = nullptr, good = nullptr;
    ASSERT_EQ(library->FT_Open(0, &bad), FT_OK);
    ASSERT_EQ(library->FT_Open(1, &good), FT_OK);
    EXPECT_EQ(op.call(*library, bad), FT_EEPROM_WRITE_FAILED);
    // The detail names where the fault comes from.
    EXPECT_EQ(library->LastErrorText(), "Ошибка задана в файле стенда " +
                                            (bench.Adapter("01") / "adapter.json").string() + ": \"" +
                                            op.name + "\": 12.");
    EXPECT_EQ(ReadText(bench.Adapter("01") / "eeprom.bin"), before)
        << "a failed operation changed the EEPROM";
    // The sound adapter answers the same call as usual (anything but the injected status).
    EXPECT_NE(op.call(*library, good), FT_EEPROM_WRITE_FAILED);
    EXPECT_EQ(library->LastErrorText(), "") << "a detail outlived the call it explained";
    EXPECT_EQ(library->FT_Close(bad), FT_OK);
    EXPECT_EQ(library->FT_Close(good), FT_OK);
  }
}

TEST(BenchFaults, FailingOpenAndCloseStillLeaveNothingLocked) {
  BenchDir bench;
  auto config = Bm("One");
  config["faults"] = {{"FT_Open", FT_DEVICE_NOT_FOUND}};
  bench.AddAdapter("01", config);
  auto library = bench.Open();
  FT_HANDLE h = nullptr;
  EXPECT_EQ(library->FT_Open(0, &h), FT_DEVICE_NOT_FOUND);

  config["faults"] = {{"FT_Close", FT_IO_ERROR}};
  bench.AddAdapter("01", config);
  ASSERT_EQ(library->FT_Open(0, &h), FT_OK);
  EXPECT_EQ(library->FT_Close(h), FT_IO_ERROR);
  // The failed close released the handle: it is gone, and the adapter opens again.
  EXPECT_EQ(library->FT_Close(h), FT_INVALID_HANDLE);
  ASSERT_EQ(library->FT_Open(0, &h), FT_OK);
  library->FT_Close(h);
}

TEST(BenchFaults, ListingFaultsFromTheBenchFile) {
  struct Case {
    const char* name;
    json benchJson;
    FT_STATUS status;
    DWORD count;
  };
  const Case cases[] = {
      {"failing listing", {{"listing", {{"status", FT_IO_ERROR}}}}, FT_IO_ERROR, 0xDEADBEEF},
      {"count above four", {{"listing", {{"count", 5}}}}, FT_OK, 5},
      {"status 0 is no fault", {{"listing", {{"status", 0}}}}, FT_OK, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BenchDir bench(c.benchJson);
    bench.AddAdapter("01", Bm("One"));
    bench.AddAdapter("02", Bm("Two"));
    auto library = bench.Open();
    const auto listing = List(*library);
    EXPECT_EQ(listing.status, c.status);
    EXPECT_EQ(listing.count, c.count);
    if (c.status == FT_OK) {
      EXPECT_EQ(listing.descriptions[0], "One");
      EXPECT_EQ(listing.descriptions[1], "Two");
      DWORD count = 0;
      EXPECT_EQ(library->FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
      EXPECT_EQ(count, c.count);
    }
  }
}

TEST(BenchFaults, AnAdapterDisappearsAfterItsOperationsAndStaysGone) {
  BenchDir bench;
  auto dual = Dual("Two");
  dual["disappearAfter"] = 4;  // counted over both channels, opens included
  bench.AddAdapter("01", Bm("One"));
  bench.AddAdapter("02", dual);
  auto library = bench.Open();
  auto logs = AttachRecorders(*library);
  FT_HANDLE a = nullptr, b = nullptr;
  ASSERT_EQ(library->FT_Open(1, &a), FT_OK);             // 1
  ASSERT_EQ(library->FT_Open(2, &b), FT_OK);             // 2
  ASSERT_EQ(library->FT_SetBitMode(a, 0x9F, 1), FT_OK);  // 3
  UCHAR byte = 0x00;
  DWORD written = 0;
  ASSERT_EQ(library->FT_Write(a, &byte, 1, &written), FT_OK);  // 4
  // Unplugged: every later call on either channel fails as a transfer to a missing device does.
  EXPECT_EQ(library->FT_Write(a, &byte, 1, &written), FT_IO_ERROR);
  UCHAR levels = 0x5A;
  EXPECT_EQ(library->FT_GetBitMode(a, &levels), FT_IO_ERROR);
  EXPECT_EQ(levels, 0x5A);
  EXPECT_EQ(library->FT_Purge(b, 3), FT_IO_ERROR);
  DWORD size = 0;
  EXPECT_EQ(library->FT_EE_UASize(b, &size), FT_IO_ERROR);
  // The attached devices were told, once.
  ASSERT_EQ(logs->size(), 2u);
  EXPECT_EQ((*logs)[0].second->detached, 1);
  EXPECT_EQ((*logs)[0].second->written.size(), 1u);
  EXPECT_NE(library->LastErrorText().find("Адаптер \"Two\" отключён от стенда (\"disappearAfter\": 4 в "),
            std::string::npos)
      << library->LastErrorText();
  // No longer listed, so its positions are gone too; the other adapter is unaffected.
  EXPECT_EQ(List(*library).descriptions, std::vector<std::string>{"One"});
  FT_HANDLE again = nullptr;
  EXPECT_EQ(library->FT_Open(1, &again), FT_DEVICE_NOT_FOUND);
  // Closing still frees the handles.
  EXPECT_EQ(library->FT_Close(a), FT_IO_ERROR);
  EXPECT_EQ(library->FT_Close(b), FT_IO_ERROR);
  EXPECT_EQ(library->FT_Close(a), FT_INVALID_HANDLE);
  EXPECT_EQ((*logs)[0].second->detached, 1);
  // Another program (a new library) finds it plugged in again.
  auto fresh = bench.Open();
  EXPECT_EQ(List(*fresh).count, 3u);
}

// Why an open is refused, and a detail that belongs to the thread whose call failed.
TEST(BenchFaults, DetailsSayWhyAndBelongToTheCallingThread) {
  BenchDir bench(json{{"listing", {{"status", FT_IO_ERROR}}}});
  bench.AddAdapter("01", Bm("One"));
  auto library = bench.Open();
  const Listing failed = List(*library);
  EXPECT_EQ(failed.status, FT_IO_ERROR);
  EXPECT_EQ(library->LastErrorText(), "Ошибка задана в файле стенда " +
                                          (bench.path() / "bench.json").string() +
                                          ": \"listing\": {\"status\": 4}.");
  bench.SetBench(json::object());

  FT_HANDLE h = nullptr, again = nullptr, other = nullptr;
  ASSERT_EQ(library->FT_Open(0, &h), FT_OK);
  EXPECT_EQ(library->LastErrorText(), "");
  EXPECT_EQ(library->FT_Open(0, &again), FT_DEVICE_NOT_OPENED);
  EXPECT_EQ(library->LastErrorText(), "Адаптер \"One\" уже открыт в этой программе.");
  auto second = bench.Open();  // another library object: as another program would
  EXPECT_EQ(second->FT_Open(0, &other), FT_DEVICE_NOT_OPENED);
  const std::string inUse = second->LastErrorText();
  EXPECT_NE(inUse.find("Адаптер \"One\" занят другой программой (она держит "), std::string::npos) << inUse;

  // Another thread's calls neither see nor clear this thread's detail.
  std::string seenThere = "unset";
  std::thread([&] {
    seenThere = second->LastErrorText();
    DWORD count = 0;
    EXPECT_EQ(second->FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
  }).join();
  EXPECT_EQ(seenThere, "");
  EXPECT_EQ(second->LastErrorText(), inUse);
  library->FT_Close(h);
}

}  // namespace
}  // namespace adapter::sim::testing
