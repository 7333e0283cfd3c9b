// Every adapter backend answers the adapter operations alike: the same cases run unchanged over the
// simulated bench, real adapters over libftdi1 on emulated chips, and the vendor binding over its stand-in
// library. The stand-in answers with the bench, and the binding passes every answer of the library through:
// so in the vendor cases the rules below are settled by the stand-in only, and what they check of the
// binding itself is that it changes none of them (the vendor's own library answers for itself).
//
// Each backend sees the same two adapters, in this listing order: a BM on a programmed 93C46, and an AM;
// and in a second suite one adapter of a newer chip (FT232R, FT2232H, FT4232H, FT232H) at a time.
//
// Where the real chip decides, the backends follow it: EEPROM addresses beyond the part wrap round
// (address AND (words - 1)); the AM has no bit-bang and no latency timer, so it refuses both, while leaving
// bit-bang is done already. Where nothing decides, every backend keeps one rule (adapter_library.h):
//   - bit modes: only reset (0x00) and asynchronous bit-bang (0x01) are driven; every other mode is refused
//     with FT_NOT_SUPPORTED rather than handed to a chip whose behaviour in it nobody models;
//   - latency timer: 1-255 ms, 0 is FT_INVALID_PARAMETER. The vendor's guide names 2-255 ms, but the
//     programmer sets 1 ms and has always been answered FT_OK, so 1 stays accepted;
//   - USB parameters: as the vendor's guide has it, only the IN transfer size is used, a multiple of 64
//     from 64 to 65536 bytes, anything else FT_INVALID_PARAMETER; the OUT size is not checked.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "adapter/adapter_library.h"
#include "adapter/d2xx/vendor_library.h"
#include "adapter/eeprom/codec.h"
#include "adapter/sim/bench_library.h"
#include "tests/adapter/record_buffers.h"
#include "tests/adapter/sim/bench_fixture.h"
#include "tests/scoped_env.h"

#ifdef Q7_CONFORMANCE_LIBFTDI
#include "adapter/libftdi/libftdi_library.h"
#include "tests/adapter/libftdi/ftdi_emulator.h"
#endif

namespace adapter {
namespace {

using adapter::testing::RecordBuffers;
using sim::testing::BenchDir;
using sim::testing::ProgrammedImage;

enum class Backend { Bench, Libftdi, Vendor };

std::string BackendName(const ::testing::TestParamInfo<Backend>& info) {
  switch (info.param) {
    case Backend::Bench:
      return "Bench";
    case Backend::Libftdi:
      return "Libftdi";
    case Backend::Vendor:
      return "Vendor";
  }
  return "Unknown";
}

constexpr int kBm = 0;  // listing positions
constexpr int kAm = 1;
const char* const kBmDescription = "Conformance BM";
const char* const kBmSerial = "FTC00001";
const char* const kAmDescription = "Conformance AM";
const char* const kAmSerial = "FTC00002";
const std::string kUserArea("Quorin7Box\0", 11);

// The BM's part: a programmed 93C46 with bytes in its User Area.
eeprom::Image BmPart() {
  eeprom::Image image = ProgrammedImage(eeprom::Chip::BM, kBmDescription, kBmSerial);
  EXPECT_EQ(eeprom::WriteUserArea(eeprom::Layout(eeprom::Chip::BM), image,
                                  reinterpret_cast<const std::uint8_t*>(kUserArea.data()),
                                  static_cast<DWORD>(kUserArea.size())),
            FT_OK);
  return image;
}

// A backend with the two adapters, and a look at the BM's EEPROM part as it is stored.
class Rig {
 public:
  virtual ~Rig() = default;
  virtual eeprom::Image BmEeprom() = 0;
  std::unique_ptr<AdapterLibrary> library;  // null when the backend could not be set up
};

// The bench files the bench and the vendor stand-in answer from.
class BenchFiles {
 public:
  BenchFiles() {
    const eeprom::Image part = BmPart();
    bench_.AddAdapter("01-bm", sim::testing::Bm(kBmDescription, kBmSerial), &part);
    auto am = sim::testing::Bm(kAmDescription, kAmSerial);
    am["type"] = "AM";
    const eeprom::Image amPart = ProgrammedImage(eeprom::Chip::AM, kAmDescription, kAmSerial);
    bench_.AddAdapter("02-am", am, &amPart);
  }
  const BenchDir& Dir() const { return bench_; }
  eeprom::Image BmEeprom() const { return sim::testing::ReadImage(bench_.Adapter("01-bm") / "eeprom.bin"); }

 private:
  BenchDir bench_;
};

class BenchRig : public Rig {
 public:
  BenchRig() { library = files_.Dir().Open(); }
  ~BenchRig() override { library.reset(); }  // before its folder goes
  eeprom::Image BmEeprom() override { return files_.BmEeprom(); }

 private:
  BenchFiles files_;
};

class VendorRig : public Rig {
 public:
  VendorRig() {
    std::string error;
    library = vendor::LoadVendorLibrary(Q7_D2XX_BENCH_SHIM, error);
    EXPECT_NE(library, nullptr) << error;
  }
  ~VendorRig() override { library.reset(); }  // before the bench it answers from goes
  eeprom::Image BmEeprom() override { return files_.BmEeprom(); }

 private:
  BenchFiles files_;
  testing_support::ScopedEnv benchVariable_{"Q7_D2XX_BENCH", files_.Dir().path().string()};
};

#ifdef Q7_CONFORMANCE_LIBFTDI
class LibftdiRig : public Rig {
 public:
  LibftdiRig() {
    testing::EmulatedChipSpec bm;
    bm.chip = eeprom::Chip::BM;
    bm.eeprom = BmPart();
    bmChip_ = emulator_.Plug(bm);
    testing::EmulatedChipSpec am;
    am.chip = eeprom::Chip::AM;
    am.eeprom = ProgrammedImage(eeprom::Chip::AM, kAmDescription, kAmSerial);
    emulator_.Plug(am);
    std::string error;
    library = libftdi::LibftdiLibrary::Create(error);  // after the emulator, or it sees no devices
    EXPECT_NE(library, nullptr) << error;
  }
  ~LibftdiRig() override { library.reset(); }  // before the emulated bus goes
  eeprom::Image BmEeprom() override { return emulator_.Eeprom(bmChip_); }

 private:
  testing::FtdiEmulator emulator_;
  int bmChip_ = 0;
};
#endif

std::unique_ptr<Rig> MakeRig(Backend backend) {
  switch (backend) {
    case Backend::Bench:
      return std::make_unique<BenchRig>();
    case Backend::Vendor:
      return std::make_unique<VendorRig>();
    case Backend::Libftdi:
#ifdef Q7_CONFORMANCE_LIBFTDI
      return std::make_unique<LibftdiRig>();
#else
      break;
#endif
  }
  return nullptr;
}

class ConformanceTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    rig_ = MakeRig(GetParam());
    if (!rig_) GTEST_SKIP() << "this build has no USB emulation";
    ASSERT_NE(rig_->library, nullptr);
  }
  void TearDown() override {
    if (!rig_ || !rig_->library) return;
    for (FT_HANDLE h : opened_) Library().FT_Close(h);
    rig_.reset();
  }

  AdapterLibrary& Library() { return *rig_->library; }

  FT_HANDLE Open(int index) {
    FT_HANDLE handle = nullptr;
    EXPECT_EQ(Library().FT_Open(index, &handle), FT_OK) << Library().LastErrorText();
    opened_.push_back(handle);
    return handle;
  }

  std::unique_ptr<Rig> rig_;
  std::vector<FT_HANDLE> opened_;
};

// One call on an open handle and the status every backend answers.
struct Call {
  const char* what;
  std::function<FT_STATUS(AdapterLibrary&, FT_HANDLE)> call;
  FT_STATUS expected;
};

void RunCalls(AdapterLibrary& library, FT_HANDLE handle, const std::vector<Call>& calls) {
  for (const Call& c : calls) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(library, handle), c.expected) << library.LastErrorText();
  }
}

// --- listing and opening ------------------------------------------------------------------------------

TEST_P(ConformanceTest, ListsCountsAndOpensByIndexWithTypeAndSerial) {
  AdapterLibrary& library = Library();
  DWORD number = 0;
  ASSERT_EQ(library.FT_ListDevices(&number, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
  EXPECT_EQ(number, 2u);

  // A table with room for one name: the second is not written, the count is still the true one.
  char first[64] = {};
  char guard[64];
  std::memset(guard, '#', sizeof guard);
  char* table[] = {first, nullptr, guard};
  DWORD count = 0;
  ASSERT_EQ(library.FT_ListDevices(table, &count, FT_LIST_ALL | FT_OPEN_BY_DESCRIPTION), FT_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_STREQ(first, kBmDescription);
  EXPECT_EQ(guard[0], '#');

  char serial[kSerialNumberBufferSize] = {};
  ASSERT_EQ(library.FT_ListDevices(reinterpret_cast<void*>(kAm), serial,
                                   FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER),
            FT_OK);
  EXPECT_STREQ(serial, kAmSerial);
  EXPECT_EQ(
      library.FT_ListDevices(reinterpret_cast<void*>(2), serial, FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER),
      FT_DEVICE_NOT_FOUND);

  struct Expected {
    int index;
    FT_DEVICE type;
    const char* serial;
    const char* description;
  };
  for (const Expected& e : {Expected{kBm, FT_DEVICE_BM, kBmSerial, kBmDescription},
                            Expected{kAm, FT_DEVICE_AM, kAmSerial, kAmDescription}}) {
    SCOPED_TRACE(e.description);
    FT_HANDLE handle = Open(e.index);
    FT_DEVICE type = 99;
    DWORD id = 0;
    char serialNumber[kSerialNumberBufferSize] = {};
    char description[kDescriptionBufferSize] = {};
    ASSERT_EQ(library.FT_GetDeviceInfo(handle, &type, &id, serialNumber, description, nullptr), FT_OK);
    EXPECT_EQ(type, e.type);
    EXPECT_EQ(id, 0x04036001u);
    EXPECT_STREQ(serialNumber, e.serial);
    EXPECT_STREQ(description, e.description);
  }

  FT_HANDLE none = nullptr;
  EXPECT_EQ(library.FT_Open(2, &none), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(library.FT_Open(-1, &none), FT_DEVICE_NOT_FOUND);
}

// --- settings -----------------------------------------------------------------------------------------

TEST_P(ConformanceTest, SettingsTheProgrammerMakesAreTakenAndOutOfRangeOnesRefused) {
  RunCalls(
      Library(), Open(kBm),
      {
          // What the programmer sets up when it starts a run.
          {"bit-bang on", [](auto& l, auto h) { return l.FT_SetBitMode(h, 0x9F, FT_BITMODE_ASYNC_BITBANG); },
           FT_OK},
          {"latency 1 ms", [](auto& l, auto h) { return l.FT_SetLatencyTimer(h, 1); }, FT_OK},
          {"IN 32768, OUT 0", [](auto& l, auto h) { return l.FT_SetUSBParameters(h, 32768, 0); }, FT_OK},
          {"time-outs", [](auto& l, auto h) { return l.FT_SetTimeouts(h, 5000, 1000); }, FT_OK},
          {"9600 Bd", [](auto& l, auto h) { return l.FT_SetBaudRate(h, 9600); }, FT_OK},
          {"purge both", [](auto& l, auto h) { return l.FT_Purge(h, FT_PURGE_RX | FT_PURGE_TX); }, FT_OK},
          {"bit-bang off", [](auto& l, auto h) { return l.FT_SetBitMode(h, 0xFF, FT_BITMODE_RESET); }, FT_OK},
          // Latency: 1-255 ms, 0 refused.
          {"latency 0", [](auto& l, auto h) { return l.FT_SetLatencyTimer(h, 0); }, FT_INVALID_PARAMETER},
          {"latency 255", [](auto& l, auto h) { return l.FT_SetLatencyTimer(h, 255); }, FT_OK},
          // USB parameters: the IN size only, a multiple of 64 from 64 to 64 KiB.
          {"IN 100", [](auto& l, auto h) { return l.FT_SetUSBParameters(h, 100, 0); }, FT_INVALID_PARAMETER},
          {"IN 0", [](auto& l, auto h) { return l.FT_SetUSBParameters(h, 0, 0); }, FT_INVALID_PARAMETER},
          {"IN 65600", [](auto& l, auto h) { return l.FT_SetUSBParameters(h, 65600, 0); },
           FT_INVALID_PARAMETER},
          {"IN 64", [](auto& l, auto h) { return l.FT_SetUSBParameters(h, 64, 0); }, FT_OK},
          {"IN 65536", [](auto& l, auto h) { return l.FT_SetUSBParameters(h, 65536, 0); }, FT_OK},
          {"OUT unused", [](auto& l, auto h) { return l.FT_SetUSBParameters(h, 4096, 100); }, FT_OK},
          // Bit modes other than reset and asynchronous bit-bang: one refusal everywhere.
          {"MPSSE", [](auto& l, auto h) { return l.FT_SetBitMode(h, 0xFF, 0x02); }, FT_NOT_SUPPORTED},
          {"sync bit-bang", [](auto& l, auto h) { return l.FT_SetBitMode(h, 0xFF, 0x04); }, FT_NOT_SUPPORTED},
          {"CBUS bit-bang", [](auto& l, auto h) { return l.FT_SetBitMode(h, 0xFF, 0x20); }, FT_NOT_SUPPORTED},
      });
}

TEST_P(ConformanceTest, PinsWrittenInBitBangReadBackOnTheOutputs) {
  AdapterLibrary& library = Library();
  FT_HANDLE handle = Open(kBm);
  ASSERT_EQ(library.FT_SetBitMode(handle, 0x0F, FT_BITMODE_ASYNC_BITBANG), FT_OK);
  UCHAR bytes[] = {0x01, 0x02, 0x05};
  DWORD written = 0;
  ASSERT_EQ(library.FT_Write(handle, bytes, sizeof bytes, &written), FT_OK) << library.LastErrorText();
  EXPECT_EQ(written, 3u);
  UCHAR levels = 0;
  ASSERT_EQ(library.FT_GetBitMode(handle, &levels), FT_OK) << library.LastErrorText();
  // The outputs show the last byte; nothing drives the inputs, which read high.
  EXPECT_EQ(levels, 0xF5);
}

// The AM has neither bit-bang nor a latency timer; leaving bit-bang is done already on a chip without it.
TEST_P(ConformanceTest, TheAmRefusesBitBangAndLatencyButLeavingBitBangSucceeds) {
  RunCalls(
      Library(), Open(kAm),
      {
          {"bit-bang on", [](auto& l, auto h) { return l.FT_SetBitMode(h, 0x9F, FT_BITMODE_ASYNC_BITBANG); },
           FT_NOT_SUPPORTED},
          {"pins",
           [](auto& l, auto h) {
             UCHAR levels = 0;
             return l.FT_GetBitMode(h, &levels);
           },
           FT_NOT_SUPPORTED},
          {"latency", [](auto& l, auto h) { return l.FT_SetLatencyTimer(h, 1); }, FT_NOT_SUPPORTED},
          {"bit-bang off", [](auto& l, auto h) { return l.FT_SetBitMode(h, 0xFF, FT_BITMODE_RESET); }, FT_OK},
          {"9600 Bd", [](auto& l, auto h) { return l.FT_SetBaudRate(h, 9600); }, FT_OK},
      });
}

// --- EEPROM -------------------------------------------------------------------------------------------

// Word addresses beyond the 64-word part wrap round as on the chip: address AND (words - 1).
TEST_P(ConformanceTest, RawWordReadsWrapRoundThePart) {
  AdapterLibrary& library = Library();
  FT_HANDLE handle = Open(kBm);
  const eeprom::Image part = BmPart();
  struct Case {
    DWORD address;
    std::size_t word;
  };
  for (const Case& c :
       {Case{0, 0}, Case{0x3F, 0x3F}, Case{0x40, 0}, Case{0x47, 7}, Case{0xFF, 0x3F}, Case{0x10005, 5}}) {
    SCOPED_TRACE(c.address);
    WORD value = 0;
    ASSERT_EQ(library.FT_ReadEE(handle, c.address, &value), FT_OK) << library.LastErrorText();
    EXPECT_EQ(value, part[c.word]);
  }
  EXPECT_EQ(library.FT_ReadEE(handle, 0, nullptr), FT_INVALID_PARAMETER);
}

// A single word written lands where a read of the same address finds it, wrapping round the part alike, and
// nothing else changes: no checksum is rewritten.
TEST_P(ConformanceTest, RawWordWritesWrapRoundThePartAndChangeOnlyThatWord) {
  AdapterLibrary& library = Library();
  FT_HANDLE handle = Open(kBm);
  eeprom::Image expected = BmPart();
  struct Case {
    DWORD address;
    WORD value;
    std::size_t word;
  };
  for (const Case& c : {Case{0x3E, 0x1234, 0x3E}, Case{0x45, 0xBEEF, 5}, Case{0x10007, 0x0000, 7}}) {
    SCOPED_TRACE(c.address);
    ASSERT_EQ(library.FT_WriteEE(handle, c.address, c.value), FT_OK) << library.LastErrorText();
    expected[c.word] = c.value;
    WORD value = 0;
    ASSERT_EQ(library.FT_ReadEE(handle, c.address, &value), FT_OK) << library.LastErrorText();
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(rig_->BmEeprom(), expected);
  }
}

TEST_P(ConformanceTest, DescriptorAndUserAreaSurviveProgrammingAndEraseBlanksThePart) {
  AdapterLibrary& library = Library();
  FT_HANDLE handle = Open(kBm);

  RecordBuffers record;
  ASSERT_EQ(library.FT_EE_Read(handle, &record.record), FT_OK) << library.LastErrorText();
  EXPECT_STREQ(record.description, kBmDescription);
  EXPECT_STREQ(record.serial, kBmSerial);
  EXPECT_EQ(record.record.VendorId, 0x0403);

  DWORD size = 0;
  ASSERT_EQ(library.FT_EE_UASize(handle, &size), FT_OK) << library.LastErrorText();
  ASSERT_GE(size, kUserArea.size());
  std::vector<UCHAR> area(size + 4, 0xEE);
  DWORD read = 0;
  ASSERT_EQ(library.FT_EE_UARead(handle, area.data(), static_cast<DWORD>(area.size()), &read), FT_OK);
  EXPECT_EQ(read, size);
  EXPECT_EQ(std::string(area.begin(), area.begin() + kUserArea.size()), kUserArea);
  EXPECT_EQ(area[size], 0xEE);  // nothing beyond the area is written

  // A new description of the same length: the User Area keeps its size (the programs write it back
  // after programming).
  std::strcpy(record.description, "Conformance XY");
  ASSERT_EQ(library.FT_EE_Program(handle, &record.record), FT_OK) << library.LastErrorText();
  RecordBuffers back;
  ASSERT_EQ(library.FT_EE_Read(handle, &back.record), FT_OK);
  EXPECT_STREQ(back.description, "Conformance XY");
  EXPECT_STREQ(back.serial, kBmSerial);
  DWORD sizeAfter = 0;
  ASSERT_EQ(library.FT_EE_UASize(handle, &sizeAfter), FT_OK);
  EXPECT_EQ(sizeAfter, size);

  // The User Area takes what fits and refuses more without writing.
  std::vector<UCHAR> full(size, 0x5A);
  ASSERT_EQ(library.FT_EE_UAWrite(handle, full.data(), size), FT_OK) << library.LastErrorText();
  const eeprom::Image before = rig_->BmEeprom();
  std::vector<UCHAR> tooMuch(size + 1, 0xA5);
  EXPECT_EQ(library.FT_EE_UAWrite(handle, tooMuch.data(), size + 1), FT_INVALID_PARAMETER);
  EXPECT_EQ(rig_->BmEeprom(), before);
  ASSERT_EQ(library.FT_EE_UARead(handle, area.data(), size, &read), FT_OK);
  EXPECT_EQ(std::vector<UCHAR>(area.begin(), area.begin() + size), full);

  // Erasing blanks every word; a blank part holds no descriptor.
  ASSERT_EQ(library.FT_EraseEE(handle), FT_OK) << library.LastErrorText();
  EXPECT_EQ(rig_->BmEeprom(), eeprom::Image(eeprom::k93C46Words, 0xFFFF));
  WORD word = 0;
  ASSERT_EQ(library.FT_ReadEE(handle, 0, &word), FT_OK);
  EXPECT_EQ(word, 0xFFFF);
  EXPECT_EQ(library.FT_EE_Read(handle, &back.record), FT_EEPROM_NOT_PROGRAMMED);
}

// While the caller lets the backend reuse the words it has read, every answer is the one the part gives:
// raw reads, a raw word written and read back, the descriptor and the User Area after they are written,
// the blank part after an erase.
TEST_P(ConformanceTest, ReusingTheWordsReadChangesNoAnswer) {
  AdapterLibrary& library = Library();
  FT_HANDLE handle = Open(kBm);
  library.ReuseEepromWords(handle, true);
  RecordBuffers record;
  ASSERT_EQ(library.FT_EE_Read(handle, &record.record), FT_OK) << library.LastErrorText();
  const eeprom::Image part = BmPart();
  for (DWORD address = 0; address < 2 * eeprom::k93C46Words; ++address) {
    WORD value = 0;
    ASSERT_EQ(library.FT_ReadEE(handle, address, &value), FT_OK) << library.LastErrorText();
    EXPECT_EQ(value, part[address % eeprom::k93C46Words]) << address;
  }
  const WORD raw = static_cast<WORD>(~part[0x3E]);
  ASSERT_EQ(library.FT_WriteEE(handle, 0x7E, raw), FT_OK) << library.LastErrorText();
  for (const DWORD address : {DWORD{0x3E}, DWORD{0x7E}}) {
    WORD value = 0;
    ASSERT_EQ(library.FT_ReadEE(handle, address, &value), FT_OK) << library.LastErrorText();
    EXPECT_EQ(value, raw) << address;
  }

  std::strcpy(record.description, "Conformance XY");
  ASSERT_EQ(library.FT_EE_Program(handle, &record.record), FT_OK) << library.LastErrorText();
  RecordBuffers back;
  ASSERT_EQ(library.FT_EE_Read(handle, &back.record), FT_OK) << library.LastErrorText();
  EXPECT_STREQ(back.description, "Conformance XY");
  DWORD size = 0;
  ASSERT_EQ(library.FT_EE_UASize(handle, &size), FT_OK) << library.LastErrorText();
  std::vector<UCHAR> area(size, 0x5A);
  ASSERT_EQ(library.FT_EE_UAWrite(handle, area.data(), size), FT_OK) << library.LastErrorText();
  std::vector<UCHAR> read(size, 0);
  DWORD count = 0;
  ASSERT_EQ(library.FT_EE_UARead(handle, read.data(), size, &count), FT_OK) << library.LastErrorText();
  EXPECT_EQ(read, area);
  const eeprom::Image now = rig_->BmEeprom();
  WORD last = 0;
  ASSERT_EQ(library.FT_ReadEE(handle, eeprom::k93C46Words - 1, &last), FT_OK);
  EXPECT_EQ(last, now.back());

  ASSERT_EQ(library.FT_EraseEE(handle), FT_OK) << library.LastErrorText();
  EXPECT_EQ(library.FT_EE_Read(handle, &back.record), FT_EEPROM_NOT_PROGRAMMED);
  EXPECT_EQ(library.FT_EE_UASize(handle, &size), FT_EEPROM_NOT_PROGRAMMED);
  WORD word = 0;
  ASSERT_EQ(library.FT_ReadEE(handle, 5, &word), FT_OK);
  EXPECT_EQ(word, 0xFFFF);
  library.ReuseEepromWords(handle, false);
}

// --- closing ------------------------------------------------------------------------------------------

TEST_P(ConformanceTest, AClosedHandleIsRefusedByEveryCall) {
  AdapterLibrary& library = Library();
  FT_HANDLE stale = nullptr;
  ASSERT_EQ(library.FT_Open(kBm, &stale), FT_OK);
  ASSERT_EQ(library.FT_Close(stale), FT_OK);
  // The channel is free again at once.
  FT_HANDLE again = Open(kBm);
  ASSERT_NE(again, nullptr);
  ASSERT_NE(again, stale);

  UCHAR byte = 0;
  DWORD n = 0;
  WORD word = 0;
  RecordBuffers record;
  RunCalls(
      library, stale,
      {
          {"FT_Write", [&](auto& l, auto h) { return l.FT_Write(h, &byte, 1, &n); }, FT_INVALID_HANDLE},
          {"FT_SetBitMode", [](auto& l, auto h) { return l.FT_SetBitMode(h, 0, 1); }, FT_INVALID_HANDLE},
          {"FT_GetBitMode", [&](auto& l, auto h) { return l.FT_GetBitMode(h, &byte); }, FT_INVALID_HANDLE},
          {"FT_Purge", [](auto& l, auto h) { return l.FT_Purge(h, FT_PURGE_RX); }, FT_INVALID_HANDLE},
          {"FT_SetTimeouts", [](auto& l, auto h) { return l.FT_SetTimeouts(h, 1, 1); }, FT_INVALID_HANDLE},
          {"FT_SetLatencyTimer", [](auto& l, auto h) { return l.FT_SetLatencyTimer(h, 2); },
           FT_INVALID_HANDLE},
          {"FT_SetUSBParameters", [](auto& l, auto h) { return l.FT_SetUSBParameters(h, 64, 0); },
           FT_INVALID_HANDLE},
          {"FT_SetBaudRate", [](auto& l, auto h) { return l.FT_SetBaudRate(h, 9600); }, FT_INVALID_HANDLE},
          {"FT_EE_UARead", [&](auto& l, auto h) { return l.FT_EE_UARead(h, &byte, 1, &n); },
           FT_INVALID_HANDLE},
          {"FT_EE_UASize", [&](auto& l, auto h) { return l.FT_EE_UASize(h, &n); }, FT_INVALID_HANDLE},
          {"FT_EE_UAWrite", [&](auto& l, auto h) { return l.FT_EE_UAWrite(h, &byte, 1); }, FT_INVALID_HANDLE},
          {"FT_EE_Read", [&](auto& l, auto h) { return l.FT_EE_Read(h, &record.record); }, FT_INVALID_HANDLE},
          {"FT_EE_Program", [&](auto& l, auto h) { return l.FT_EE_Program(h, &record.record); },
           FT_INVALID_HANDLE},
          {"FT_EraseEE", [](auto& l, auto h) { return l.FT_EraseEE(h); }, FT_INVALID_HANDLE},
          {"FT_ReadEE", [&](auto& l, auto h) { return l.FT_ReadEE(h, 0, &word); }, FT_INVALID_HANDLE},
          {"FT_WriteEE", [](auto& l, auto h) { return l.FT_WriteEE(h, 0, 0x1234); }, FT_INVALID_HANDLE},
          {"FT_GetDeviceInfo",
           [](auto& l, auto h) { return l.FT_GetDeviceInfo(h, nullptr, nullptr, nullptr, nullptr, nullptr); },
           FT_INVALID_HANDLE},
          {"FT_Close", [](auto& l, auto h) { return l.FT_Close(h); }, FT_INVALID_HANDLE},
      });
  // The open handle is untouched by all of it.
  EXPECT_EQ(library.FT_GetDeviceInfo(again, nullptr, nullptr, nullptr, nullptr, nullptr), FT_OK);
}

INSTANTIATE_TEST_SUITE_P(EveryBackend, ConformanceTest,
                         ::testing::Values(Backend::Bench, Backend::Libftdi, Backend::Vendor), BackendName);

// --- the newer chips ----------------------------------------------------------------------------------
// Each backend with one adapter of a newer chip on its default part, programmed with its own block set:
// the same answers on each for its listing, its EEPROM (the chip's fields kept by a version 1 write, the
// User Area, the erase) and bit-bang on its last channel.

struct ChipCase {
  Backend backend;
  Chip chip;
};

std::string ChipCaseName(const ::testing::TestParamInfo<ChipCase>& info) {
  return BackendName({info.param.backend, info.index}) + "_" + std::string(FindChip(info.param.chip)->name);
}

const char* const kChipDescription = "Newer chip";
const char* const kChipSerial = "QB000001";

// The chip's image with fields of its own block set, so that a write that dropped them shows.
eeprom::Image NewerChipImage(Chip chip) {
  eeprom::Descriptor d;
  FT_PROGRAM_DATA& r = d.record;
  r.Signature2 = 0xFFFFFFFF;
  r.Version = FindEepromRules(chip)->recordVersion;
  r.VendorId = 0x0403;
  r.ProductId = FindChip(chip)->productId;
  r.MaxPower = 100;
  r.SerNumEnableR = r.SerNumEnable7 = r.SerNumEnable8 = r.SerNumEnableH = 1;
  r.Cbus0 = 0x0A, r.InvertRI = 1;                        // FT232R
  r.IFBIsFifo7 = 1, r.BHDriveCurrent = 12;               // FT2232H
  r.DIsVCP8 = 1, r.CRIIsTXDEN = 1, r.DDriveCurrent = 8;  // FT4232H
  r.IsFifoH = 1, r.Cbus9H = 9, r.ACDriveCurrentH = 16;   // FT232H
  d.manufacturer = "QB";
  d.description = kChipDescription;
  d.serialNumber = kChipSerial;
  eeprom::Image image;
  EXPECT_EQ(eeprom::Encode(eeprom::Layout(chip), d, image), FT_OK);
  return image;
}

class NewerChipConformanceTest : public ::testing::TestWithParam<ChipCase> {
 protected:
  void SetUp() override {
    const ChipCase& c = GetParam();
    const ChipInfo& row = *FindChip(c.chip);
    if (c.backend == Backend::Libftdi) {
#ifdef Q7_CONFORMANCE_LIBFTDI
      emulator_ = std::make_unique<testing::FtdiEmulator>();
      testing::EmulatedChipSpec spec;
      spec.chip = c.chip;
      spec.eeprom = NewerChipImage(c.chip);
      emulator_->Plug(spec);
      std::string error;
      library_ = libftdi::LibftdiLibrary::Create(error);
      ASSERT_NE(library_, nullptr) << error;
#else
      GTEST_SKIP() << "this build has no USB emulation";
#endif
      return;
    }
    const eeprom::Image image = NewerChipImage(c.chip);
    nlohmann::json config = {{"type", row.name}, {"description", kChipDescription}, {"serial", kChipSerial}};
    bench_.AddAdapter("01-chip", config, &image);
    if (c.backend == Backend::Bench) {
      library_ = bench_.Open();
    } else {
      env_ = std::make_unique<testing_support::ScopedEnv>("Q7_D2XX_BENCH", bench_.path().string());
      std::string error;
      library_ = vendor::LoadVendorLibrary(Q7_D2XX_BENCH_SHIM, error);
      ASSERT_NE(library_, nullptr) << error;
    }
  }
  void TearDown() override {
    if (library_) {
      for (FT_HANDLE h : opened_) library_->FT_Close(h);
    }
    library_.reset();
  }

  FT_HANDLE Open(int index) {
    FT_HANDLE handle = nullptr;
    EXPECT_EQ(library_->FT_Open(index, &handle), FT_OK) << library_->LastErrorText();
    opened_.push_back(handle);
    return handle;
  }
  eeprom::Image Part() {
#ifdef Q7_CONFORMANCE_LIBFTDI
    if (emulator_) return emulator_->Eeprom(0);
#endif
    return sim::testing::ReadImage(bench_.Adapter("01-chip") / "eeprom.bin");
  }

  BenchDir bench_;
#ifdef Q7_CONFORMANCE_LIBFTDI
  std::unique_ptr<testing::FtdiEmulator> emulator_;
#endif
  std::unique_ptr<testing_support::ScopedEnv> env_;
  std::unique_ptr<AdapterLibrary> library_;
  std::vector<FT_HANDLE> opened_;
};

TEST_P(NewerChipConformanceTest, ListedPerChannelWithItsTypeAndProgrammedKeepingItsOwnFields) {
  const Chip chip = GetParam().chip;
  const ChipInfo& row = *FindChip(chip);
  AdapterLibrary& library = *library_;
  DWORD number = 0;
  ASSERT_EQ(library.FT_ListDevices(&number, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
  ASSERT_EQ(number, static_cast<DWORD>(row.channels));
  for (int channel = 0; channel < row.channels; ++channel) {
    FT_HANDLE h = Open(channel);
    FT_DEVICE type = 99;
    char description[kDescriptionBufferSize] = {};
    ASSERT_EQ(library.FT_GetDeviceInfo(h, &type, nullptr, nullptr, description, nullptr), FT_OK);
    EXPECT_EQ(type, row.Type());
    const std::string expected = row.channels > 1
                                     ? std::string(kChipDescription) + " " + static_cast<char>('A' + channel)
                                     : kChipDescription;
    EXPECT_EQ(description, expected);
  }
  FT_HANDLE h = opened_.back();

  // The chip's block as the part holds it, read with the chip's record version.
  RecordBuffers full;
  full.record.Version = FindEepromRules(chip)->recordVersion;
  ASSERT_EQ(library.FT_EE_Read(h, &full.record), FT_OK) << library.LastErrorText();
  EXPECT_STREQ(full.description, kChipDescription);
  // A version 1 write (the configurator's) renames the adapter and keeps the chip's block.
  RecordBuffers older;
  ASSERT_EQ(library.FT_EE_Read(h, &older.record), FT_OK);
  std::strcpy(older.description, "Renamed");
  ASSERT_EQ(library.FT_EE_Program(h, &older.record), FT_OK) << library.LastErrorText();
  ASSERT_EQ(library.FT_EE_UAWrite(h, reinterpret_cast<UCHAR*>(const_cast<char*>(kUserArea.data())),
                                  static_cast<DWORD>(kUserArea.size())),
            FT_OK)
      << library.LastErrorText();
  RecordBuffers after;
  after.record.Version = full.record.Version;
  ASSERT_EQ(library.FT_EE_Read(h, &after.record), FT_OK);
  EXPECT_STREQ(after.description, "Renamed");
  FT_PROGRAM_DATA a = full.record, b = after.record;
  a.Manufacturer = a.ManufacturerId = a.Description = a.SerialNumber = nullptr;
  b.Manufacturer = b.ManufacturerId = b.Description = b.SerialNumber = nullptr;
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "the chip's own fields changed";
  UCHAR ua[16] = {};
  DWORD got = 0;
  ASSERT_EQ(library.FT_EE_UARead(h, ua, sizeof ua, &got), FT_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ua), kUserArea.size()), kUserArea);

  // The erase: refused unsent by a chip without the request (the FT232R), the whole part blank otherwise.
  const eeprom::Image before = Part();
  if (FindEepromRules(chip)->access.eraseCommand) {
    ASSERT_EQ(library.FT_EraseEE(h), FT_OK) << library.LastErrorText();
    EXPECT_EQ(Part(), eeprom::Image(before.size(), 0xFFFF));
  } else {
    EXPECT_EQ(library.FT_EraseEE(h), FT_NOT_SUPPORTED);
    // The vendor's library gives no detail of its own.
    if (GetParam().backend != Backend::Vendor) EXPECT_EQ(library.LastErrorText(), kNoEraseCommandText);
    EXPECT_EQ(Part(), before);
  }
}

TEST_P(NewerChipConformanceTest, BitBangOnTheLastChannelAndTheFt232rsRawWritesGoInPairs) {
  const Chip chip = GetParam().chip;
  AdapterLibrary& library = *library_;
  FT_HANDLE h = Open(FindChip(chip)->channels - 1);
  ASSERT_EQ(library.FT_SetBitMode(h, 0xFF, FT_BITMODE_ASYNC_BITBANG), FT_OK) << library.LastErrorText();
  UCHAR byte = 0xA6;
  DWORD written = 0;
  ASSERT_EQ(library.FT_Write(h, &byte, 1, &written), FT_OK);
  UCHAR pins = 0;
  ASSERT_EQ(library.FT_GetBitMode(h, &pins), FT_OK);
  EXPECT_EQ(pins, byte);
  ASSERT_EQ(library.FT_SetBitMode(h, 0xFF, FT_BITMODE_RESET), FT_OK);
  if (!FindEepromRules(chip)->access.pairedWrites) return;
  // The even word of a pair is only latched until its odd partner is written.
  const eeprom::Image before = Part();
  ASSERT_EQ(library.FT_WriteEE(h, 0x30, 0x1234), FT_OK);
  EXPECT_EQ(Part(), before);
  ASSERT_EQ(library.FT_WriteEE(h, 0x31, 0x5678), FT_OK);
  eeprom::Image expected = before;
  expected[0x30] = 0x1234;
  expected[0x31] = 0x5678;
  EXPECT_EQ(Part(), expected);
}

std::vector<ChipCase> NewerChipCases() {
  std::vector<ChipCase> cases;
  for (Backend backend : {Backend::Bench, Backend::Libftdi, Backend::Vendor}) {
    for (Chip chip : {Chip::FT232R, Chip::FT2232H, Chip::FT4232H, Chip::FT232H})
      cases.push_back({backend, chip});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryBackend, NewerChipConformanceTest, ::testing::ValuesIn(NewerChipCases()),
                         ChipCaseName);

}  // namespace
}  // namespace adapter
