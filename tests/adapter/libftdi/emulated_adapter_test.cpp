// The libftdi backend against emulated FTDI chips: real libftdi1 and libusb underneath, no hardware.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include "adapter/libftdi/libftdi_library.h"
#include "adapter/sim/board.h"
#include "adapter/sim/board_model.h"
#include "programmer/core/images.h"
#include "programmer/core/link.h"
#include "programmer/core/sequence.h"
#include "tests/adapter/libftdi/ftdi_emulator.h"

namespace adapter::libftdi {
namespace {

using adapter::testing::EmulatedChipSpec;
using adapter::testing::FtdiEmulator;
using Clock = std::chrono::steady_clock;

// An EEPROM programmed with a descriptor, optionally with the programmer signature in its User Area.
eeprom::Image MakeEeprom(eeprom::Chip chip, const std::string& description, const std::string& serial,
                         const std::string& userArea = "") {
  eeprom::Descriptor d;
  d.record.Signature2 = 0xFFFFFFFF;
  d.record.Version = chip == eeprom::Chip::FT2232C ? 1 : 0;
  d.record.VendorId = 0x0403;
  d.record.ProductId = chip == eeprom::Chip::FT2232C ? 0x6010 : 0x6001;
  d.record.MaxPower = 90;
  d.record.SerNumEnable = 1;
  d.record.SerNumEnable5 = 1;
  d.record.USBVersion = 0x0110;
  d.record.USBVersion5 = 0x0110;
  d.manufacturer = "FTDI";
  d.manufacturerId = "FT";
  d.description = description;
  d.serialNumber = serial;
  eeprom::Image image;
  EXPECT_EQ(eeprom::Encode(chip, d, image), FT_OK);
  if (!userArea.empty()) {
    EXPECT_EQ(eeprom::WriteUserArea(chip, image, reinterpret_cast<const std::uint8_t*>(userArea.data()),
                                    static_cast<DWORD>(userArea.size())),
              FT_OK);
  }
  return image;
}

EmulatedChipSpec Chip(eeprom::Chip chip, const std::string& description, const std::string& serial,
                      const std::string& userArea = "") {
  EmulatedChipSpec spec;
  spec.chip = chip;
  spec.eeprom = MakeEeprom(chip, description, serial, userArea);
  return spec;
}

const std::string kSignature("Quorin7Box\0", 11);

// Something on the pins that reads back a chosen level on the inputs and records what it was given.
class PinProbe : public sim::PinDevice {
 public:
  void PinsWritten(std::uint8_t levels, std::uint8_t mask, sim::Clock::time_point) override {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back(levels & mask);
  }
  std::uint8_t PinsRead(sim::Clock::time_point) override { return inputs_.load(); }
  void Detached() override { detached_.store(true); }
  void SetInputs(std::uint8_t levels) { inputs_.store(levels); }
  std::vector<std::uint8_t> Seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  bool WasDetached() const { return detached_.load(); }

 private:
  std::mutex mutex_;
  std::vector<std::uint8_t> seen_;
  std::atomic<std::uint8_t> inputs_{0xFF};
  std::atomic<bool> detached_{false};
};

class EmulatedAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override { emulator_ = std::make_unique<FtdiEmulator>(); }

  std::unique_ptr<LibftdiLibrary> Library() {
    std::string error;
    auto library = LibftdiLibrary::Create(error);
    EXPECT_NE(library, nullptr) << error;
    return library;
  }

  // The descriptions of every listed adapter, through a table with room for `room` of them.
  static std::vector<std::string> List(AdapterLibrary& library, std::size_t room, DWORD& count) {
    std::vector<std::array<char, 64>> buffers(room + 1);
    for (auto& b : buffers) b.fill('#');
    std::vector<char*> table;
    for (std::size_t i = 0; i < room; ++i) table.push_back(buffers[i].data());
    table.push_back(nullptr);
    count = 12345;
    EXPECT_EQ(library.FT_ListDevices(table.data(), &count, FT_LIST_ALL | FT_OPEN_BY_DESCRIPTION), FT_OK);
    // The buffer behind the table's null entry is never written.
    EXPECT_EQ(buffers[room][0], '#');
    std::vector<std::string> names;
    for (std::size_t i = 0; i < room && i < count; ++i) names.emplace_back(buffers[i].data());
    return names;
  }

  std::unique_ptr<FtdiEmulator> emulator_;
};

TEST_F(EmulatedAdapterTest, ListsByPlaceWithTwoChannelChipsAsTwoEntriesAndNeverOverfillsTheTable) {
  emulator_->Plug(Chip(eeprom::Chip::BM, "DLP USB232M", "FT000001"));
  emulator_->Plug(Chip(eeprom::Chip::FT2232C, "DLP USB2232M", "FT000002"));
  emulator_->Plug(Chip(eeprom::Chip::BM, "Third", "FT000003"));
  emulator_->Plug(Chip(eeprom::Chip::BM, "Fourth", "FT000004"));
  EmulatedChipSpec blank;  // no EEPROM contents: the chip's own strings
  emulator_->Plug(blank);
  auto library = Library();

  DWORD count = 0;
  EXPECT_EQ(List(*library, 4, count),
            (std::vector<std::string>{"DLP USB232M", "DLP USB2232M A", "DLP USB2232M B", "Third"}));
  EXPECT_EQ(count, 6u);
  EXPECT_EQ(List(*library, 8, count), (std::vector<std::string>{"DLP USB232M", "DLP USB2232M A", "DLP USB2232M B",
                                                                "Third", "Fourth", "USB <-> Serial"}));

  DWORD number = 0;
  EXPECT_EQ(library->FT_ListDevices(&number, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
  EXPECT_EQ(number, 6u);
  char serial[16] = {};
  EXPECT_EQ(library->FT_ListDevices(reinterpret_cast<void*>(2), serial, FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER),
            FT_OK);
  EXPECT_STREQ(serial, "FT000002B");
  EXPECT_EQ(library->FT_ListDevices(reinterpret_cast<void*>(6), serial, FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION),
            FT_DEVICE_NOT_FOUND);

  // Listing reads strings only: the serial driver stays bound to adapters nobody opened.
  EXPECT_TRUE(emulator_->DriverBound(0, 0));
  EXPECT_TRUE(emulator_->DriverBound(1, 1));
}

TEST_F(EmulatedAdapterTest, OpensByListPositionWithTheRightChannelAndType) {
  emulator_->Plug(Chip(eeprom::Chip::BM, "DLP USB232M", "FT000001"));
  emulator_->Plug(Chip(eeprom::Chip::FT2232C, "DLP USB2232M", "FT000002"));
  auto library = Library();
  struct Case {
    int index;
    FT_DEVICE type;
    const char* serial;
    const char* description;
    int chip;
    int channel;
  };
  for (const Case& c : {Case{0, FT_DEVICE_BM, "FT000001", "DLP USB232M", 0, 0},
                        Case{1, FT_DEVICE_2232C, "FT000002A", "DLP USB2232M A", 1, 0},
                        Case{2, FT_DEVICE_2232C, "FT000002B", "DLP USB2232M B", 1, 1}}) {
    SCOPED_TRACE(c.index);
    FT_HANDLE handle = nullptr;
    ASSERT_EQ(library->FT_Open(c.index, &handle), FT_OK) << library->LastErrorText();
    FT_DEVICE type = 99;
    DWORD id = 0;
    char serial[16];
    char description[64];
    EXPECT_EQ(library->FT_GetDeviceInfo(handle, &type, &id, serial, description, nullptr), FT_OK);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(id >> 16, 0x0403u);
    EXPECT_STREQ(serial, c.serial);
    EXPECT_STREQ(description, c.description);
    // The bytes reach the channel that was opened, and only it.
    UCHAR byte = 0xA5;
    DWORD written = 0;
    EXPECT_EQ(library->FT_SetBitMode(handle, 0xFF, FT_BITMODE_ASYNC_BITBANG), FT_OK);
    EXPECT_EQ(library->FT_Write(handle, &byte, 1, &written), FT_OK);
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(emulator_->Channel(c.chip, c.channel).written.back(), 0xA5);
    EXPECT_FALSE(emulator_->DriverBound(c.chip, c.channel));
    EXPECT_EQ(library->FT_Close(handle), FT_OK);
    EXPECT_EQ(library->FT_Close(handle), FT_INVALID_HANDLE);
  }
  FT_HANDLE handle = nullptr;
  EXPECT_EQ(library->FT_Open(3, &handle), FT_DEVICE_NOT_FOUND);
  EXPECT_NE(library->LastErrorText().find("no adapter number 3"), std::string::npos);
}

TEST_F(EmulatedAdapterTest, AnAdapterHeldByAnotherProgramIsRefusedWithAClearText) {
  emulator_->Plug(Chip(eeprom::Chip::BM, "DLP USB232M", "FT000001"));
  auto first = Library();
  auto second = Library();  // another program: its own contexts and open files
  FT_HANDLE a = nullptr;
  FT_HANDLE b = nullptr;
  ASSERT_EQ(first->FT_Open(0, &a), FT_OK);
  EXPECT_EQ(second->FT_Open(0, &b), FT_DEVICE_NOT_OPENED);
  EXPECT_NE(second->LastErrorText().find("in use by another program"), std::string::npos) << second->LastErrorText();
  EXPECT_EQ(first->FT_Close(a), FT_OK);
  EXPECT_EQ(second->FT_Open(0, &b), FT_OK) << second->LastErrorText();
  EXPECT_EQ(second->FT_Close(b), FT_OK);
}

TEST_F(EmulatedAdapterTest, OpenAdapterAcceptsTheSignatureAndSetsUpBitBangTheVendorsWay) {
  struct Case {
    eeprom::Chip chip;
    std::string userArea;
    bool accepted;
    std::uint16_t baudIndex;
  };
  for (const Case& c : {Case{eeprom::Chip::BM, kSignature, true, 0x0000},
                        Case{eeprom::Chip::FT2232C, kSignature, true, 0x0001},
                        Case{eeprom::Chip::BM, "quorin7box", false, 0}}) {
    SCOPED_TRACE(c.userArea + (c.chip == eeprom::Chip::BM ? " BM" : " FT2232C"));
    emulator_.reset();  // one emulated bus at a time
    emulator_ = std::make_unique<FtdiEmulator>();
    const int chip = emulator_->Plug(Chip(c.chip, "Programmer", "FT000001", c.userArea));
    auto library = Library();
    FT_HANDLE handle = nullptr;
    ASSERT_EQ(library->FT_Open(0, &handle), FT_OK);
    UCHAR area[64] = {};
    DWORD read = 0;
    ASSERT_EQ(library->FT_EE_UARead(handle, area, sizeof area, &read), FT_OK);
    EXPECT_EQ(programmer::IsProgrammerSignature(area, sizeof area), c.accepted);
    if (c.accepted) {
      // The set-up of an accepted programmer, as the programmer performs it.
      EXPECT_EQ(library->FT_Purge(handle, FT_PURGE_RX | FT_PURGE_TX), FT_OK);
      EXPECT_EQ(library->FT_SetTimeouts(handle, 0, 0), FT_OK);
      EXPECT_EQ(library->FT_SetBitMode(handle, 0x9F, FT_BITMODE_ASYNC_BITBANG), FT_OK);
      EXPECT_EQ(library->FT_SetLatencyTimer(handle, 1), FT_OK);
      EXPECT_EQ(library->FT_SetUSBParameters(handle, 32768, 0), FT_OK);
      EXPECT_EQ(library->FT_SetBaudRate(handle, 921600), FT_OK);
      const auto channel = emulator_->Channel(chip, 0);
      EXPECT_TRUE(channel.bitbang);
      EXPECT_EQ(channel.mask, 0x9F);
      EXPECT_EQ(channel.latency, 1);
      // The divisor the vendor library sends for 921600 (3 MHz / 3.25), not libftdi's scaled one.
      ASSERT_FALSE(emulator_->BaudRequests(chip).empty());
      EXPECT_EQ(emulator_->BaudRequests(chip).back(), std::make_pair(std::uint16_t{0x8003}, c.baudIndex));
    }
    EXPECT_EQ(library->FT_Close(handle), FT_OK);
  }
}

TEST_F(EmulatedAdapterTest, PinWritesAreSingleTransfersInOrderAndReadsCombineOutputsWithInputs) {
  EmulatedChipSpec spec = Chip(eeprom::Chip::BM, "Programmer", "FT000001", kSignature);
  auto probe = std::make_shared<PinProbe>();
  spec.pins = {probe};
  const int chip = emulator_->Plug(spec);
  auto library = Library();
  FT_HANDLE handle = nullptr;
  ASSERT_EQ(library->FT_Open(0, &handle), FT_OK);
  ASSERT_EQ(library->FT_SetBitMode(handle, 0x9F, FT_BITMODE_ASYNC_BITBANG), FT_OK);
  ASSERT_EQ(library->FT_SetUSBParameters(handle, 32768, 0), FT_OK);
  const std::vector<std::uint8_t> bytes = {0xFF, 0xFD, 0xFC, 0x00, 0x04, 0x08, 0x0C, 0x1C};
  for (std::uint8_t b : bytes) {
    DWORD written = 0;
    ASSERT_EQ(library->FT_Write(handle, &b, 1, &written), FT_OK);
    EXPECT_EQ(written, 1u);
  }
  const auto record = emulator_->Channel(chip, 0);
  EXPECT_EQ(record.written, bytes);
  EXPECT_EQ(record.transferSizes, std::vector<std::size_t>(bytes.size(), 1));
  std::vector<std::uint8_t> driven;
  for (std::uint8_t b : bytes) driven.push_back(b & 0x9F);
  EXPECT_EQ(probe->Seen(), driven);

  struct Case {
    std::uint8_t inputs;
    std::uint8_t expected;  // last written 0x1C on the outputs, the board's D5/D6 on the inputs
  };
  for (const Case& c : {Case{0xFF, 0x7C}, Case{0xBF, 0x3C}, Case{0x00, 0x1C}}) {
    probe->SetInputs(c.inputs);
    UCHAR pins = 0;
    EXPECT_EQ(library->FT_GetBitMode(handle, &pins), FT_OK);
    EXPECT_EQ(pins, c.expected) << std::hex << int{c.inputs};
  }
  EXPECT_EQ(library->FT_SetBitMode(handle, 0xFF, FT_BITMODE_RESET), FT_OK);
  EXPECT_TRUE(probe->WasDetached());
  EXPECT_EQ(library->FT_Close(handle), FT_OK);
}

class EmulatedEepromTest : public EmulatedAdapterTest, public ::testing::WithParamInterface<eeprom::Chip> {};

TEST_P(EmulatedEepromTest, DescriptorReadProgramAndEraseGoThroughTheSharedCodec) {
  const eeprom::Chip chipKind = GetParam();
  const int chip = emulator_->Plug(Chip(chipKind, "DLP USB232M", "FT000001"));
  auto library = Library();
  FT_HANDLE handle = nullptr;
  ASSERT_EQ(library->FT_Open(0, &handle), FT_OK);

  char manufacturer[32] = {}, manufacturerId[16] = {}, description[64] = {}, serial[16] = {};
  FT_PROGRAM_DATA record{};
  record.Signature2 = 0xFFFFFFFF;
  record.Version = 1;
  record.Manufacturer = manufacturer;
  record.ManufacturerId = manufacturerId;
  record.Description = description;
  record.SerialNumber = serial;
  ASSERT_EQ(library->FT_EE_Read(handle, &record), FT_OK);
  EXPECT_STREQ(description, "DLP USB232M");
  EXPECT_STREQ(serial, "FT000001");
  EXPECT_EQ(record.MaxPower, 90);

  // Programming lays the words out exactly as the codec does, checksum word last, each word read back.
  std::strcpy(description, "Quorin7Box programmer");
  std::strcpy(serial, "QB000042");
  ASSERT_EQ(library->FT_EE_Program(handle, &record), FT_OK) << library->LastErrorText();
  eeprom::Image expected;
  ASSERT_EQ(eeprom::Encode(chipKind, eeprom::FromRecord(record), expected), FT_OK);
  EXPECT_EQ(emulator_->Eeprom(chip), expected);
  const auto order = emulator_->EepromWrites(chip);
  ASSERT_EQ(order.size(), expected.size());
  EXPECT_EQ(order.back(), expected.size() - 1);

  WORD word = 0;
  EXPECT_EQ(library->FT_ReadEE(handle, static_cast<DWORD>(expected.size() - 1), &word), FT_OK);
  EXPECT_EQ(word, expected.back());

  EXPECT_EQ(library->FT_EraseEE(handle), FT_OK);
  EXPECT_EQ(emulator_->Eeprom(chip), eeprom::Image(expected.size(), 0xFFFF));
  EXPECT_EQ(library->FT_EE_Read(handle, &record), FT_EEPROM_NOT_PROGRAMMED);

  // A write-protected EEPROM: the read-back tells, and the status says so.
  emulator_->ProtectEeprom(chip, true);
  EXPECT_EQ(library->FT_EE_Program(handle, &record), FT_EEPROM_WRITE_FAILED);
  EXPECT_NE(library->LastErrorText().find("reads back"), std::string::npos) << library->LastErrorText();
  EXPECT_EQ(library->FT_Close(handle), FT_OK);
}

TEST_P(EmulatedEepromTest, UserAreaRoundTripsAndRefusesMoreThanItHolds) {
  const eeprom::Chip chipKind = GetParam();
  const int chip = emulator_->Plug(Chip(chipKind, "DLP USB232M", "FT000001"));
  auto library = Library();
  FT_HANDLE handle = nullptr;
  ASSERT_EQ(library->FT_Open(0, &handle), FT_OK);
  eeprom::UserAreaPlace place;
  ASSERT_EQ(eeprom::FindUserArea(chipKind, emulator_->Eeprom(chip), place), FT_OK);
  DWORD size = 0;
  ASSERT_EQ(library->FT_EE_UASize(handle, &size), FT_OK);
  EXPECT_EQ(size, place.size);
  ASSERT_GT(size, 11u);

  std::vector<UCHAR> text(size, 0);
  std::memcpy(text.data(), "Quorin7Box", 10);
  ASSERT_EQ(library->FT_EE_UAWrite(handle, text.data(), size), FT_OK) << library->LastErrorText();
  EXPECT_TRUE(eeprom::ChecksumValid(emulator_->Eeprom(chip)));
  EXPECT_EQ(emulator_->EepromWrites(chip).back(), eeprom::WordCount(chipKind) - 1);
  std::vector<UCHAR> back(size + 1, 0xEE);
  DWORD read = 0;
  ASSERT_EQ(library->FT_EE_UARead(handle, back.data(), size, &read), FT_OK);
  EXPECT_EQ(read, size);
  EXPECT_TRUE(std::equal(text.begin(), text.end(), back.begin()));
  EXPECT_EQ(back[size], 0xEE);

  const auto writesBefore = emulator_->EepromWrites(chip).size();
  std::vector<UCHAR> tooLong(size + 1, 'x');
  EXPECT_EQ(library->FT_EE_UAWrite(handle, tooLong.data(), size + 1), FT_INVALID_PARAMETER);
  EXPECT_EQ(emulator_->EepromWrites(chip).size(), writesBefore);
  EXPECT_EQ(library->FT_Close(handle), FT_OK);
}

INSTANTIATE_TEST_SUITE_P(Chips, EmulatedEepromTest, ::testing::Values(eeprom::Chip::BM, eeprom::Chip::FT2232C),
                         [](const auto& info) { return info.param == eeprom::Chip::BM ? "BM" : "FT2232C"; });

TEST_F(EmulatedAdapterTest, UnpluggedAdapterMakesEveryCallFailPromptly) {
  EmulatedChipSpec spec = Chip(eeprom::Chip::BM, "Programmer", "FT000001", kSignature);
  const int chip = emulator_->Plug(spec);
  auto library = Library();
  FT_HANDLE handle = nullptr;
  ASSERT_EQ(library->FT_Open(0, &handle), FT_OK);
  ASSERT_EQ(library->FT_SetBitMode(handle, 0x9F, FT_BITMODE_ASYNC_BITBANG), FT_OK);
  std::atomic<bool> stop{false};
  std::atomic<int> okWrites{0};
  std::atomic<FT_STATUS> lastStatus{FT_OK};
  std::thread writer([&] {
    UCHAR b = 0;
    while (!stop.load()) {
      DWORD written = 0;
      const FT_STATUS s = library->FT_Write(handle, &b, 1, &written);
      lastStatus.store(s);
      if (s != FT_OK) break;
      ++okWrites;
      ++b;
    }
  });
  while (okWrites.load() < 50) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  emulator_->Unplug(chip);
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (lastStatus.load() == FT_OK && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  stop.store(true);
  writer.join();
  EXPECT_EQ(lastStatus.load(), FT_IO_ERROR);

  const auto start = Clock::now();
  UCHAR pins = 0;
  UCHAR b = 0xFF;
  DWORD written = 0;
  DWORD size = 0;
  EXPECT_EQ(library->FT_Write(handle, &b, 1, &written), FT_IO_ERROR);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(library->FT_GetBitMode(handle, &pins), FT_IO_ERROR);
  EXPECT_NE(library->FT_EE_UASize(handle, &size), FT_OK);
  EXPECT_NE(library->LastErrorText().find("unplugged"), std::string::npos) << library->LastErrorText();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(library->FT_Close(handle), FT_OK);
  DWORD count = 99;
  EXPECT_EQ(library->FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
  EXPECT_EQ(count, 0u);
}

TEST_F(EmulatedAdapterTest, WorkerCallsAndGuiCallsOnOneHandleDoNotRace) {
  EmulatedChipSpec spec = Chip(eeprom::Chip::BM, "Programmer", "FT000001", kSignature);
  auto probe = std::make_shared<PinProbe>();
  spec.pins = {probe};
  const int chip = emulator_->Plug(spec);
  auto library = Library();
  FT_HANDLE handle = nullptr;
  ASSERT_EQ(library->FT_Open(0, &handle), FT_OK);
  ASSERT_EQ(library->FT_SetBitMode(handle, 0x9F, FT_BITMODE_ASYNC_BITBANG), FT_OK);
  std::atomic<int> done{0};
  std::thread worker([&] {
    // The programming worker: writes and pin reads until its handle goes away under it.
    for (int i = 0; i < 100000; ++i) {
      UCHAR b = static_cast<UCHAR>(i);
      DWORD written = 0;
      UCHAR pins = 0;
      if (library->FT_Write(handle, &b, 1, &written) != FT_OK) break;
      if (library->FT_GetBitMode(handle, &pins) != FT_OK) break;
      ++done;
    }
  });
  while (done.load() < 20) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The GUI thread after a cancel: other calls, then release, while the worker still runs.
  EXPECT_EQ(library->FT_SetLatencyTimer(handle, 2), FT_OK);
  DWORD size = 0;
  EXPECT_EQ(library->FT_EE_UASize(handle, &size), FT_OK);
  EXPECT_EQ(library->FT_Purge(handle, FT_PURGE_RX | FT_PURGE_TX), FT_OK);
  EXPECT_EQ(library->FT_Close(handle), FT_OK);
  worker.join();
  const auto record = emulator_->Channel(chip, 0);
  EXPECT_EQ(record.transferSizes, std::vector<std::size_t>(record.written.size(), 1));
}

// The programmer's own routines drive a whole run through libftdi onto the programmer board.
class RecordingWindow : public programmer::MainWindowServices {
 public:
  void SetTitle(const std::string& t) override { title = t; }
  void ShowError(const std::string& t) override { errors.push_back(t); }
  void SetMenuItem(int, const std::string& text, bool) override { items.push_back(text); }
  bool IsOptionChecked(int) const override { return false; }
  void SetOptionChecked(int, bool) override {}
  std::optional<std::filesystem::path> ChooseFile(programmer::FileDialogKind, const std::filesystem::path&) override {
    return std::nullopt;
  }
  void RunProgressWindow() override {}
  void EndMainWindow(int) override {}
  std::string title;
  std::vector<std::string> errors;
  std::vector<std::string> items;
};

class RecordingProgress : public programmer::ProgressServices {
 public:
  void SetPhaseText(const std::string&) override {}
  void SetRange(int, int) override {}
  void SetStep(int) override {}
  void StepIt() override { ++steps; }
  void ShowError(const std::string& t) override { errors.push_back(t); }
  void RequestClose() override { closeRequested = true; }
  void WorkerEnded() override {}
  std::atomic<int> steps{0};
  std::vector<std::string> errors;
  std::atomic<bool> closeRequested{false};
};

class ProgrammingRunTest : public EmulatedAdapterTest {
 protected:
  void SetUp() override {
    EmulatedAdapterTest::SetUp();
    dir_ = std::filesystem::temp_directory_path() /
           ("q7-libftdi-run-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            std::to_string(Clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(dir_);
    std::string error;
    board_ = sim::CreateBoard(nlohmann::json{{"ack", "instant"}}, dir_, error);
    if (!board_) GTEST_SKIP() << "the programmer board is not available: " << error;
    EmulatedChipSpec spec = Chip(eeprom::Chip::BM, "DLP USB232M", "FT000001", kSignature);
    spec.pins = {board_};
    emulator_->Plug(spec);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path WriteImage(const std::string& name, std::size_t size, unsigned seed) {
    std::vector<char> bytes(size);
    std::mt19937 random(seed);
    for (char& b : bytes) b = static_cast<char>(random());
    std::ofstream(dir_ / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
    return dir_ / name;
  }

  std::filesystem::path dir_;
  std::shared_ptr<sim::PinDevice> board_;
};

TEST_F(ProgrammingRunTest, OneCompleteRunLeavesTheImagesInTheTarget) {
  auto library = Library();
  programmer::ProgrammerState state(*library);
  RecordingWindow window;
  ASSERT_TRUE(programmer::FindAdapters(state, window));
  ASSERT_EQ(state.link.DeviceCount, 1u);
  ASSERT_TRUE(programmer::OpenAdapter(state, window, 0));
  ASSERT_TRUE(state.link.ProgrammerOpen) << (window.errors.empty() ? "" : window.errors.front());
  state.images.ProgramFilePath = WriteImage("program.bin", 2048, 1);
  state.images.DataFilePath = WriteImage("data.bin", 64, 2);
  state.images.HaveProgramFile = true;
  state.images.HaveDataFile = true;
  RecordingProgress progress;
  state.ProgressWindowOpen = true;
  auto run = std::async(std::launch::async, [&] { return programmer::RunProgramming(state, progress); });
  if (run.wait_for(std::chrono::minutes(3)) != std::future_status::ready) {
    state.CancelRequested = true;
    run.wait();
    FAIL() << "the run did not end";
  }
  EXPECT_EQ(state.LastRunOutcome.load(), programmer::RunOutcome::Completed);
  EXPECT_TRUE(progress.errors.empty());
  EXPECT_TRUE(progress.closeRequested.load());
  programmer::ReleaseAdapter(state);

  auto* board = dynamic_cast<sim::ProgrammerBoard*>(board_.get());
  ASSERT_NE(board, nullptr);
  EXPECT_TRUE(board->Violations().empty()) << board->Violations().front();
  EXPECT_EQ(board->RunState(), "completed");
  const auto program = programmer::ReadImageFile(state.images.ProgramFilePath, programmer::ImageKind::Program);
  const auto memory = board->ProgramMemory();
  for (std::size_t k = 0; k < memory.size(); ++k) {
    ASSERT_EQ(memory[k], program.bytes[2 * k] | (program.bytes[2 * k + 1] << 8)) << "word " << k;
  }
  EXPECT_EQ(board->ConfigurationWord(), state.images.Config.Value());
  const auto data = programmer::ReadImageFile(state.images.DataFilePath, programmer::ImageKind::Data);
  const auto dataMemory = board->DataMemory();
  EXPECT_TRUE(std::equal(dataMemory.begin(), dataMemory.end(), data.bytes.begin()));
}

TEST_F(ProgrammingRunTest, UnplugInTheMiddleOfARunNeverReportsSuccess) {
  auto library = Library();
  programmer::ProgrammerState state(*library);
  RecordingWindow window;
  ASSERT_TRUE(programmer::FindAdapters(state, window));
  ASSERT_TRUE(programmer::OpenAdapter(state, window, 0));
  state.images.ProgramFilePath = WriteImage("program.bin", 2048, 3);
  state.images.HaveProgramFile = true;
  RecordingProgress progress;
  auto run = std::async(std::launch::async, [&] { return programmer::RunProgramming(state, progress); });
  // Unplug once a few hundred frames have gone out.
  while (emulator_->Channel(0, 0).written.size() < 8000 &&
         run.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
  }
  ASSERT_NE(run.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "the run ended before the unplug";
  emulator_->Unplug(0);
  // The waits of a run whose adapter has gone stay cancellable, and the calls under them fail at once.
  // Its calls now fail at once; the wait for the acknowledge keeps polling until the user cancels.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  state.CancelRequested = true;
  ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_NE(state.LastRunOutcome.load(), programmer::RunOutcome::Completed);
  EXPECT_FALSE(progress.closeRequested.load());
  auto* board = dynamic_cast<sim::ProgrammerBoard*>(board_.get());
  ASSERT_NE(board, nullptr);
  EXPECT_NE(board->RunState(), "completed");
  programmer::ReleaseAdapter(state);
}

}  // namespace
}  // namespace adapter::libftdi
