// The libftdi backend against emulated FTDI chips: real libftdi1 and libusb underneath, no hardware.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <random>
#include <thread>

#include "adapter/eeprom/part_probe.h"
#include "adapter/libftdi/libftdi_library.h"
#include "adapter/sim/board.h"
#include "adapter/sim/board_model.h"
#include "adapter/text/cp1251.h"
#include "programmer/core/ids.h"
#include "programmer/core/images.h"
#include "programmer/core/link.h"
#include "programmer/core/sequence.h"
#include "programmer/core/windows.h"
#include "tests/adapter/descriptors.h"
#include "tests/adapter/libftdi/ftdi_emulator.h"
#include "tests/adapter/record_buffers.h"

namespace adapter::libftdi {
namespace {

using adapter::testing::EmulatedChipSpec;
using adapter::testing::FileAccessOverrideDropped;
using adapter::testing::FtdiEmulator;
using adapter::testing::RecordBuffers;
using adapter::testing::TransferFault;
using Clock = std::chrono::steady_clock;

// Windows-1251 bytes of a UTF-8 text, as our configurator stores them.
std::string Cp(const char* utf8) { return *text::Utf8ToCp1251(utf8); }

using adapter::testing::ProgrammedDescriptor;

// An EEPROM image laid out for `layout`, optionally with the given bytes in its User Area.
eeprom::Image MakeEeprom(const eeprom::Layout& layout, const std::string& description,
                         const std::string& serial, const std::string& userArea = "") {
  eeprom::Image image;
  // EXPECT is used here rather than ASSERT because a fatal assertion compiles only in a function
  // returning void. A failed encoding is reported against the running test, and the image is
  // returned in whatever state it has.
  EXPECT_EQ(eeprom::Encode(layout, ProgrammedDescriptor(layout.chip, description, serial), image), FT_OK);
  // An empty string skips the write, so the User Area keeps what Encode left there. Callers that
  // need an accepted programmer pass kSignature.
  if (!userArea.empty()) {
    EXPECT_EQ(eeprom::WriteUserArea(layout, image, reinterpret_cast<const std::uint8_t*>(userArea.data()),
                                    static_cast<DWORD>(userArea.size())),
              FT_OK);
  }
  return image;
}

// A chip on its default part, programmed with a descriptor.
EmulatedChipSpec Chip(eeprom::Chip chip, const std::string& description, const std::string& serial,
                      const std::string& userArea = "") {
  EmulatedChipSpec spec;
  spec.chip = chip;
  // A bare chip converts to a Layout here, so the image has that chip's usual size. eepromWords is
  // left at the spec's own default. Tests that need another part size use Ft2232cOnPart or fill in
  // the spec themselves.
  spec.eeprom = MakeEeprom(chip, description, serial, userArea);
  return spec;
}

// An FT2232C on a part of `words` words: programmed with a descriptor, or blank.
EmulatedChipSpec Ft2232cOnPart(std::size_t words, bool blank, const std::string& userArea = "") {
  EmulatedChipSpec spec;
  spec.chip = eeprom::Chip::FT2232C;
  spec.eepromWords = words;
  // A blank part leaves spec.eeprom empty, and the emulator then treats it as holding no contents.
  // For a programmed part the layout carries the word count, so Encode sizes the image to the part
  // and the loop below can index up to `words`.
  if (!blank) spec.eeprom = MakeEeprom({eeprom::Chip::FT2232C, words}, "DLP USB2232M", "FT000002", userArea);
  // A 93C66's upper half lies outside the descriptor; whatever it holds must survive programming.
  if (!blank && words == eeprom::k93C66Words) {
    // Each upper word gets a value derived from its own address: word 0x80 holds 0xA580 and word
    // 0xFF holds 0xA5FF. A word that was overwritten, shifted or copied from another address
    // therefore shows up in a comparison.
    for (std::size_t k = eeprom::kMaxChecksummedWords; k < words; ++k)
      spec.eeprom[k] = static_cast<std::uint16_t>(0xA500 + k);
  }
  return spec;
}

// Every word of the part against the image meant, naming the first that differs.
::testing::AssertionResult SameWords(const eeprom::Image& actual, const eeprom::Image& expected) {
  // The sizes are compared first because the loop indexes both images by the length of `actual`. A
  // shorter expected image would otherwise be read past its end, and a longer one would pass on
  // its common part.
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure() << actual.size() << " words, " << expected.size() << " expected";
  }
  for (std::size_t k = 0; k < actual.size(); ++k) {
    if (actual[k] != expected[k]) {
      // std::hex stays in force for the rest of the stream, so the address and both values are
      // printed in hexadecimal, for example "word 0x3f is 0xffff, expected 0x1234".
      return ::testing::AssertionFailure()
             << "word 0x" << std::hex << k << " is 0x" << actual[k] << ", expected 0x" << expected[k];
    }
  }
  return ::testing::AssertionSuccess();
}

// The error texts are checked by fragments, so a test pins down the facts a message must carry and
// leaves the wording around them free. An empty fragment matches any text.
bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The length is given because the terminating zero belongs to the signature: ten characters plus
// the zero make 11 bytes. Built from the literal alone, the string would stop at the zero and hold
// 10.
const std::string kSignature("Quorin7Box\0", 11);

// Something on the pins that reads back a chosen level on the inputs and records what it was given.
class PinProbe : public sim::PinDevice {
 public:
  // Only the pins driven as outputs are recorded: with mask 0x9F, a written 0xFF is stored as
  // 0x9F. The lock lets one thread drive the pins while another asks for the record.
  void PinsWritten(std::uint8_t levels, std::uint8_t mask, sim::Clock::time_point) override {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back(levels & mask);
  }
  // The probe answers with the preset level of all eight pins, whatever was written to it. Merging
  // this with the driven outputs is left to the code that calls it, and that merge is what the pin
  // tests check.
  std::uint8_t PinsRead(sim::Clock::time_point) override { return inputs_.load(); }
  // The flag is set once and not cleared, so it tells that the probe was detached at some time,
  // not that it is detached now.
  void Detached() override { detached_.store(true); }
  void SetInputs(std::uint8_t levels) { inputs_.store(levels); }
  // A copy is returned under the lock, so the caller can compare it while further writes arrive.
  std::vector<std::uint8_t> Seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }
  bool WasDetached() const { return detached_.load(); }

 private:
  std::mutex mutex_;
  std::vector<std::uint8_t> seen_;
  // Inputs read high until a test calls SetInputs.
  std::atomic<std::uint8_t> inputs_{0xFF};
  std::atomic<bool> detached_{false};
};

// Each test gets an emulated bus of its own from SetUp. The libraries are locals of the test
// bodies, so they and their USB contexts are gone before the fixture destroys the emulator they
// talk to.
class EmulatedAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override { emulator_ = std::make_unique<FtdiEmulator>(); }

  // Every call creates a separate library with its own state, and tests that need a second program
  // simply call it twice. A failed creation is reported with the reason from `error`, but the null
  // pointer is still returned, since a value-returning function cannot hold an ASSERT.
  std::unique_ptr<LibftdiLibrary> Library(const LibftdiLibrary::Options& options = {}) {
    std::string error;
    auto library = LibftdiLibrary::Create(options, error);
    EXPECT_NE(library, nullptr) << error;
    return library;
  }

  // The descriptions of every listed adapter, through a table with room for `room` of them.
  static std::vector<std::string> List(AdapterLibrary& library, std::size_t room, DWORD& count) {
    // One buffer more than the table offers is allocated, and all are filled with '#'. The extra
    // one lies just behind the last usable entry, so a library that writes one name too many
    // changes its first character.
    std::vector<std::array<char, 64>> buffers(room + 1);
    for (auto& b : buffers) b.fill('#');
    std::vector<char*> table;
    for (std::size_t i = 0; i < room; ++i) table.push_back(buffers[i].data());
    // The null entry marks the end of the table. The call has no other argument that tells how
    // much room there is.
    table.push_back(nullptr);
    // A value no test bus can produce, so a call that returns FT_OK without setting the count is
    // noticed by the callers that compare it.
    count = 12345;
    EXPECT_EQ(library.FT_ListDevices(table.data(), &count, FT_LIST_ALL | FT_OPEN_BY_DESCRIPTION), FT_OK);
    // The buffer behind the table's null entry is never written.
    EXPECT_EQ(buffers[room][0], '#');
    std::vector<std::string> names;
    // Both limits are needed. With room for 4 and 6 entries found, only 4 buffers were filled;
    // with room for 8 and 6 found, the last two still hold '#' without a terminating zero.
    for (std::size_t i = 0; i < room && i < count; ++i) names.emplace_back(buffers[i].data());
    return names;
  }

  std::unique_ptr<FtdiEmulator> emulator_;
};

// Five chips give six entries, because the FT2232C appears once per channel with " A" and " B"
// added to its description. The first listing offers only four places and must fill exactly those
// while still reporting the full count of 6, which is how a caller learns that its table was too
// small.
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
  EXPECT_EQ(List(*library, 8, count),
            (std::vector<std::string>{"DLP USB232M", "DLP USB2232M A", "DLP USB2232M B", "Third", "Fourth",
                                      "USB <-> Serial"}));

  DWORD number = 0;
  EXPECT_EQ(library->FT_ListDevices(&number, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
  EXPECT_EQ(number, 6u);
  char serial[16] = {};
  // With FT_LIST_BY_INDEX the first argument is the list position itself carried in a pointer, not
  // an address. Position 2 is the second channel of the second chip, so the serial number comes
  // back with a "B" added.
  EXPECT_EQ(library->FT_ListDevices(reinterpret_cast<void*>(2), serial,
                                    FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER),
            FT_OK);
  EXPECT_STREQ(serial, "FT000002B");
  // The six entries have positions 0 to 5, so 6 is the first one past the end.
  EXPECT_EQ(
      library->FT_ListDevices(reinterpret_cast<void*>(6), serial, FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION),
      FT_DEVICE_NOT_FOUND);

  // Listing reads strings only: the serial driver stays bound to adapters nobody opened.
  EXPECT_TRUE(emulator_->DriverBound(0, 0));
  // The arguments are the chip in order of plugging and its channel, so this looks at channel B of
  // the FT2232C.
  EXPECT_TRUE(emulator_->DriverBound(1, 1));
}

// List positions and chips drift apart as soon as a two-channel chip is on the bus. Positions 1
// and 2 both lead to chip 1, on channels 0 and 1, and each case states that mapping along with the
// names and type the handle must report.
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
    // 99 stands for "not filled in", so a call that leaves the type alone fails the comparison
    // below.
    FT_DEVICE type = 99;
    DWORD id = 0;
    char serial[16];
    char description[64];
    EXPECT_EQ(library->FT_GetDeviceInfo(handle, &type, &id, serial, description, nullptr), FT_OK);
    EXPECT_EQ(type, c.type);
    // The device id carries the USB vendor id in its upper 16 bits and the product id in the lower
    // 16. Only FTDI's vendor id is compared here.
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
    // Opening takes the kernel's serial driver off the channel that is used, in contrast to
    // listing, which leaves it bound.
    EXPECT_FALSE(emulator_->DriverBound(c.chip, c.channel));
    EXPECT_EQ(library->FT_Close(handle), FT_OK);
    // The first close ends the handle's life, so a repeated close must be answered with a status
    // and not touch released state.
    EXPECT_EQ(library->FT_Close(handle), FT_INVALID_HANDLE);
  }
  FT_HANDLE handle = nullptr;
  // Two chips give three entries at positions 0 to 2. Position 3 is refused, and the text must
  // name the number that was asked for.
  EXPECT_EQ(library->FT_Open(3, &handle), FT_DEVICE_NOT_FOUND);
  EXPECT_TRUE(Contains(library->LastErrorText(), "Адаптера с номером 3 нет")) << library->LastErrorText();
}

// The key of the adapter lock names the USB place: both channels of the FT2232C give the same key, the
// single-channel adapter another one; a handle that is not open gives none.
TEST_F(EmulatedAdapterTest, ThePhysicalAdapterKeyIsTheUsbPlaceSharedByBothChannels) {
  emulator_->Plug(Chip(eeprom::Chip::BM, "DLP USB232M", "FT000001"));
  emulator_->Plug(Chip(eeprom::Chip::FT2232C, "DLP USB2232M", "FT000002"));
  auto library = Library();
  std::vector<std::string> keys;
  for (int index = 0; index < 3; ++index) {
    FT_HANDLE handle = nullptr;
    ASSERT_EQ(library->FT_Open(index, &handle), FT_OK) << library->LastErrorText();
    keys.push_back(library->PhysicalAdapterKey(handle));
    EXPECT_EQ(library->FT_Close(handle), FT_OK);
    // The handle value is still in the variable after the close, but it no longer names an open
    // adapter, so the key is empty rather than the one remembered from before.
    EXPECT_EQ(library->PhysicalAdapterKey(handle), "");
  }
  // rfind with start position 0 can match only at the very beginning, so a result of 0 means the
  // key starts with "usb:".
  EXPECT_EQ(keys[0].rfind("usb:", 0), 0u) << keys[0];
  EXPECT_EQ(keys[1].rfind("usb:", 0), 0u) << keys[1];
  EXPECT_NE(keys[0], keys[1]);
  // Equal keys let a lock taken through one channel also cover the other, while the inequality
  // above keeps two separate adapters from blocking each other.
  EXPECT_EQ(keys[1], keys[2]);
}

TEST_F(EmulatedAdapterTest, AnAdapterHeldByAnotherProgramIsRefusedWithAClearText) {
  emulator_->Plug(Chip(eeprom::Chip::BM, "DLP USB232M", "FT000001"));
  auto first = Library();
  auto second = Library();  // another program: its own contexts and open files
  FT_HANDLE a = nullptr;
  FT_HANDLE b = nullptr;
  ASSERT_EQ(first->FT_Open(0, &a), FT_OK);
  EXPECT_EQ(second->FT_Open(0, &b), FT_DEVICE_NOT_OPENED);
  EXPECT_TRUE(Contains(second->LastErrorText(), "занят другой программой")) << second->LastErrorText();
  EXPECT_EQ(first->FT_Close(a), FT_OK);
  // The refusal leaves nothing behind in the second library: once the first has closed, the same
  // object opens the adapter without being created again.
  EXPECT_EQ(second->FT_Open(0, &b), FT_OK) << second->LastErrorText();
  EXPECT_EQ(second->FT_Close(b), FT_OK);
}

// The set-up is replayed here call by call against the library, so every step's status and its
// effect on the chip can be checked on its own. The three cases cover both chip types with the
// signature, and a text in lower-case letters that must not be taken for it.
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
    // The old emulator has to be destroyed before the new one is made. Assigning the new one
    // directly would construct it while the old one still exists.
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
      // Mask 0x9F leaves out bits 0x60, so D5 and D6 are inputs and the other six pins are
      // outputs.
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
      // In FTDI's divisor encoding the low 14 bits hold the whole part and the next bits the
      // fraction. 3.25 is therefore 0x0003 with 0x8000 for the quarter, giving 0x8003 and about
      // 923077 baud, within 0.2 % of 921600. On the FT2232C the index also carries the channel, 1
      // for channel A, while the BM sends 0.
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
  // Each byte goes out in a call of its own. The transfer record below must then show eight
  // transfers of one byte, so that no pin change waits in a buffer or is merged with the next one.
  for (std::uint8_t b : bytes) {
    DWORD written = 0;
    ASSERT_EQ(library->FT_Write(handle, &b, 1, &written), FT_OK);
    EXPECT_EQ(written, 1u);
  }
  const auto record = emulator_->Channel(chip, 0);
  EXPECT_EQ(record.written, bytes);
  // With parentheses this is a vector of bytes.size() elements that each equal 1. In braces it
  // would be a list of two values.
  EXPECT_EQ(record.transferSizes, std::vector<std::size_t>(bytes.size(), 1));
  std::vector<std::uint8_t> driven;
  for (std::uint8_t b : bytes) driven.push_back(b & 0x9F);
  // Since the two lists must be equal, this also shows that setting the mode and the USB
  // parameters gave the probe no write of its own.
  EXPECT_EQ(probe->Seen(), driven);

  struct Case {
    std::uint8_t inputs;
    std::uint8_t expected;  // last written 0x1C on the outputs, the board's D5/D6 on the inputs
  };
  // The expected value is the written 0x1C on the outputs plus the probe's bits under 0x60. Inputs
  // 0xFF add 0x60 and give 0x7C, 0xBF adds 0x20 and gives 0x3C, and 0x00 adds nothing and leaves
  // 0x1C.
  for (const Case& c : {Case{0xFF, 0x7C}, Case{0xBF, 0x3C}, Case{0x00, 0x1C}}) {
    probe->SetInputs(c.inputs);
    UCHAR pins = 0;
    EXPECT_EQ(library->FT_GetBitMode(handle, &pins), FT_OK);
    EXPECT_EQ(pins, c.expected) << std::hex << int{c.inputs};
  }
  // The reset ends bit-bang mode, and with it the pins' connection to the device attached to them.
  // This is checked before the close, so the detaching comes from the reset itself.
  EXPECT_EQ(library->FT_SetBitMode(handle, 0xFF, FT_BITMODE_RESET), FT_OK);
  EXPECT_TRUE(probe->WasDetached());
  EXPECT_EQ(library->FT_Close(handle), FT_OK);
}

// The tests of this suite run once for each chip type listed in the instantiation below, on that
// chip's default part.
class EmulatedEepromTest : public EmulatedAdapterTest, public ::testing::WithParamInterface<eeprom::Chip> {};

// The codec serves as the reference: the test takes the record the library read, changes two
// names, encodes it independently and compares the result with the words in the emulated part. It
// then erases the part and expects the blank state to be reported as such.
TEST_P(EmulatedEepromTest, DescriptorReadProgramAndEraseGoThroughTheSharedCodec) {
  const eeprom::Chip chipKind = GetParam();
  const int chip = emulator_->Plug(Chip(chipKind, "DLP USB232M", "FT000001"));
  auto library = Library();
  FT_HANDLE handle = nullptr;
  ASSERT_EQ(library->FT_Open(0, &handle), FT_OK);

  RecordBuffers buffers;
  // The record holds pointers to the character arrays in `buffers`. Reading fills those arrays,
  // and changing them later changes what the record passes to the library, so `buffers` must
  // outlive every use of the record.
  FT_PROGRAM_DATA& record = buffers.record;
  ASSERT_EQ(library->FT_EE_Read(handle, &record), FT_OK);
  EXPECT_STREQ(buffers.description, "DLP USB232M");
  EXPECT_STREQ(buffers.serial, "FT000001");
  EXPECT_EQ(record.MaxPower, 90);

  // Programming lays the words out exactly as the codec does, writing only the words that change, the
  // checksum word last.
  const eeprom::Image before = emulator_->Eeprom(chip);
  std::strcpy(buffers.description, "Quorin7Box programmer");
  std::strcpy(buffers.serial, "QB000042");
  ASSERT_EQ(library->FT_EE_Program(handle, &record), FT_OK) << library->LastErrorText();
  // A successful call leaves no text behind, so a caller can tell a current error detail from an
  // old one.
  EXPECT_EQ(library->LastErrorText(), "");
  eeprom::Image expected;
  ASSERT_EQ(eeprom::Encode(chipKind, eeprom::FromRecord(record), expected), FT_OK);
  EXPECT_TRUE(SameWords(emulator_->Eeprom(chip), expected));
  std::vector<std::uint16_t> changed;
  for (std::size_t k = 0; k < expected.size(); ++k) {
    // The checksum word is left out here and appended after the loop. This gives the expected
    // order of writes: changed words by rising address, then the checksum.
    if (before[k] != expected[k] && k != expected.size() - 1)
      changed.push_back(static_cast<std::uint16_t>(k));
  }
  changed.push_back(static_cast<std::uint16_t>(expected.size() - 1));
  // The emulator's list covers the time since the chip was plugged in, so equality also proves
  // that opening and reading the descriptor wrote nothing.
  EXPECT_EQ(emulator_->EepromWrites(chip), changed);

  WORD word = 0;
  EXPECT_EQ(library->FT_ReadEE(handle, static_cast<DWORD>(expected.size() - 1), &word), FT_OK);
  EXPECT_EQ(word, expected.back());

  EXPECT_EQ(library->FT_EraseEE(handle), FT_OK) << library->LastErrorText();
  // Erased words read as all ones. Such an image carries no descriptor, which is why the read that
  // follows must answer FT_EEPROM_NOT_PROGRAMMED rather than deliver a record.
  EXPECT_EQ(emulator_->Eeprom(chip), eeprom::Image(expected.size(), 0xFFFF));
  EXPECT_EQ(library->FT_EE_Read(handle, &record), FT_EEPROM_NOT_PROGRAMMED);
  EXPECT_TRUE(Contains(library->LastErrorText(), "EEPROM чистая")) << library->LastErrorText();
  EXPECT_EQ(library->FT_Close(handle), FT_OK);
}

TEST_P(EmulatedEepromTest, UserAreaRoundTripsAndRefusesMoreThanItHolds) {
  const eeprom::Chip chipKind = GetParam();
  const int chip = emulator_->Plug(Chip(chipKind, "DLP USB232M", "FT000001"));
  auto library = Library();
  FT_HANDLE handle = nullptr;
  ASSERT_EQ(library->FT_Open(0, &handle), FT_OK);
  eeprom::UserAreaPlace place;
  // The expected size is worked out by the codec from the words now in the part, because the room
  // left for the User Area depends on the strings the descriptor occupies.
  ASSERT_EQ(eeprom::FindUserArea(chipKind, emulator_->Eeprom(chip), place), FT_OK);
  DWORD size = 0;
  ASSERT_EQ(library->FT_EE_UASize(handle, &size), FT_OK);
  EXPECT_EQ(size, place.size);
  // The area must have room for more than the 11 signature bytes, or the round trip below would
  // say nothing about its use by the programmer.
  ASSERT_GT(size, 11u);

  // The text is padded with zeros to the full size, so the write fills the User Area to its last
  // byte.
  std::vector<UCHAR> text(size, 0);
  std::memcpy(text.data(), "Quorin7Box", 10);
  ASSERT_EQ(library->FT_EE_UAWrite(handle, text.data(), size), FT_OK) << library->LastErrorText();
  EXPECT_TRUE(eeprom::ChecksumValid(emulator_->Eeprom(chip)));
  // The checksum word is the last one of the image and must be written last. A write that breaks
  // off earlier then leaves a checksum that does not match, instead of a half-changed image that
  // looks valid.
  EXPECT_EQ(emulator_->EepromWrites(chip).back(), eeprom::WordCount(chipKind) - 1);
  // One byte more than the area is provided and preset to 0xEE. If the read stores more than
  // `size` bytes, the check on back[size] fails.
  std::vector<UCHAR> back(size + 1, 0xEE);
  DWORD read = 0;
  ASSERT_EQ(library->FT_EE_UARead(handle, back.data(), size, &read), FT_OK);
  EXPECT_EQ(read, size);
  EXPECT_TRUE(std::equal(text.begin(), text.end(), back.begin()));
  EXPECT_EQ(back[size], 0xEE);

  const auto writesBefore = emulator_->EepromWrites(chip).size();
  std::vector<UCHAR> tooLong(size + 1, 'x');
  // One byte too many has to be refused as a whole. The unchanged count of writes shows that the
  // length was checked before anything was stored, not after the part was filled.
  EXPECT_EQ(library->FT_EE_UAWrite(handle, tooLong.data(), size + 1), FT_INVALID_PARAMETER);
  EXPECT_EQ(emulator_->EepromWrites(chip).size(), writesBefore);
  EXPECT_EQ(library->FT_Close(handle), FT_OK);
}

// The generator turns each parameter into a readable suffix, so a failure names the chip instead
// of a running number.
INSTANTIATE_TEST_SUITE_P(Chips, EmulatedEepromTest,
                         ::testing::Values(eeprom::Chip::BM, eeprom::Chip::FT2232C),
                         [](const auto& info) { return info.param == eeprom::Chip::BM ? "BM" : "FT2232C"; });

// A thread keeps writing while the chip is pulled, so the removal can hit a transfer on its way
// and not just an idle handle. Afterwards each kind of call is tried once more and has to fail by
// itself within a short time.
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
      // The first failure ends the thread, so `lastStatus` keeps the status the removal caused and
      // is not overwritten by a later call.
      if (s != FT_OK) break;
      ++okWrites;
      ++b;
    }
  });
  while (okWrites.load() < 50) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The loop above has waited for 50 successful writes, so the chip disappears from a stream that
  // is really running.
  emulator_->Unplug(chip);
  // The deadline turns a library that goes on reporting success into a failed comparison below,
  // instead of a test that never ends.
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (lastStatus.load() == FT_OK && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Needed when the deadline passed without an error: the thread would otherwise keep writing and
  // join would not return.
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
  // Only "not OK" is demanded here, together with the text about the lost USB connection, so the
  // exact status of an EEPROM call on a missing adapter stays open.
  EXPECT_NE(library->FT_EE_UASize(handle, &size), FT_OK);
  EXPECT_TRUE(Contains(library->LastErrorText(), "отключён от USB")) << library->LastErrorText();
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
  // Closing succeeds although the device is gone, so a caller can release its handle in the usual
  // way after any error.
  EXPECT_EQ(library->FT_Close(handle), FT_OK);
  DWORD count = 99;
  EXPECT_EQ(library->FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
  EXPECT_EQ(count, 0u);
}

// Two threads use one handle without a lock of their own, so the ordering has to come from the
// library. The test ends with the case a cancel produces: the handle is closed by one thread while
// the other is still issuing calls on it.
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
      // A failed call is the normal way out of this loop. Once the other thread has closed the
      // handle, the next call is refused and the worker ends.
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
  // The handle is closed without stopping the worker first. The close must succeed and leave the
  // worker with failing calls rather than with a handle that has been freed under it.
  EXPECT_EQ(library->FT_Close(handle), FT_OK);
  worker.join();
  const auto record = emulator_->Channel(chip, 0);
  // How many bytes got through depends on timing, so only their shape is checked: there are as
  // many transfers as bytes, each of size 1, which means that the calls of the other thread split
  // or merged none of them.
  EXPECT_EQ(record.transferSizes, std::vector<std::size_t>(record.written.size(), 1));
}

// The programmer's own routines drive a whole run through libftdi onto the programmer board.
class RecordingWindow : public programmer::MainWindowServices {
 public:
  void SetTitle(const std::string& t) override { title = t; }
  void ShowError(const std::string& t) override { errors.push_back(t); }
  // Both overloads add to `errors`, but only this one adds to `details`, so entries at the same
  // index of the two lists need not belong together.
  void ShowError(const std::string& t, const std::string& detail) override {
    errors.push_back(t);
    details.push_back(detail);
  }
  // The item number is dropped and the texts are kept in order of arrival, so an index into
  // `items` is the position of the call, not the menu id.
  void SetMenuItem(int, const std::string& text, bool) override { items.push_back(text); }
  bool IsOptionChecked(int) const override { return false; }
  void SetOptionChecked(int, bool) override {}
  std::optional<std::filesystem::path> ChooseFile(programmer::FileDialogKind,
                                                  const std::filesystem::path&) override {
    // No file is chosen through the window. The tests put the image paths straight into the
    // programmer state.
    return std::nullopt;
  }
  // Nothing is started here because the tests call RunProgramming themselves, on a thread of their
  // own.
  void RunProgressWindow() override {}
  void EndMainWindow(int) override {}
  std::string title;
  std::vector<std::string> errors;
  std::vector<std::string> details;
  std::vector<std::string> items;
};

// Collects what a run reports while it works on another thread. The step counter and the close
// flag are atomic; `errors` is an ordinary vector, so it should be read only after the run's
// future is ready.
class RecordingProgress : public programmer::ProgressServices {
 public:
  void SetPhaseText(const std::string&) override {}
  void SetRange(int, int) override {}
  void SetStep(int) override {}
  void StepIt() override { ++steps; }
  void ShowError(const std::string& t) override { errors.push_back(t); }
  void ShowError(const std::string& t, const std::string&) override { errors.push_back(t); }
  void RequestClose() override { closeRequested = true; }
  void WorkerEnded() override {}
  std::atomic<int> steps{0};
  std::vector<std::string> errors;
  std::atomic<bool> closeRequested{false};
};

// Adds a simulated programmer board to the emulated bus. The board hangs on the pins of a BM chip
// whose User Area holds the signature, so the programmer's own code finds, accepts and drives it
// as it would a real one.
class ProgrammingRunTest : public EmulatedAdapterTest {
 protected:
  void SetUp() override {
    // The base fixture has to come first, since it creates the emulator the chip is plugged into
    // below.
    EmulatedAdapterTest::SetUp();
    // The clock reading in the name gives each test its own directory, so files left by another
    // run are not picked up and the removal in TearDown touches only this one.
    dir_ = std::filesystem::temp_directory_path() /
           ("q7-libftdi-run-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            std::to_string(Clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(dir_);
    std::string error;
    board_ = sim::CreateBoard(nlohmann::json{{"ack", "instant"}}, dir_, error);
    // A board that cannot be made is a failure: the run below is the point of this test.
    ASSERT_NE(board_, nullptr) << "the programmer board cannot be created: " << error;
    EmulatedChipSpec spec = Chip(eeprom::Chip::BM, "DLP USB232M", "FT000001", kSignature);
    // The chip and the fixture share ownership of the board, so its memories can still be examined
    // after the adapter has been released.
    spec.pins = {board_};
    emulator_->Plug(spec);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::filesystem::path WriteImage(const std::string& name, std::size_t size, unsigned seed) {
    std::vector<char> bytes(size);
    // mt19937 yields the same sequence for the same seed everywhere, so a failing image can be
    // made again. The cast keeps the low eight bits of each number.
    std::mt19937 random(seed);
    for (char& b : bytes) b = static_cast<char>(random());
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before its path is handed out.
    std::ofstream(dir_ / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
    return dir_ / name;
  }

  std::filesystem::path dir_;
  std::shared_ptr<sim::PinDevice> board_;
};

// The whole path is exercised: the adapter is found and opened, both images are programmed, and
// the simulated target's memories are compared with the files. The run goes through a separate
// thread so the test can put a limit on its time.
TEST_F(ProgrammingRunTest, OneCompleteRunLeavesTheImagesInTheTarget) {
  auto library = Library();
  programmer::ProgrammerState state(*library);
  RecordingWindow window;
  ASSERT_TRUE(programmer::FindAdapters(state, window));
  ASSERT_EQ(state.link.DeviceCount, 1u);
  ASSERT_TRUE(programmer::OpenAdapter(state, window, 0));
  // The return value of OpenAdapter does not tell whether the adapter was accepted: the permission
  // test below gets true with ProgrammerOpen false. Both are therefore checked, and the first
  // error the window was shown explains a failure.
  ASSERT_TRUE(state.link.ProgrammerOpen) << (window.errors.empty() ? "" : window.errors.front());
  // 2048 bytes make 1024 program words of two bytes each. The two files use different seeds, so
  // program and data contents cannot be mistaken for each other.
  state.images.ProgramFilePath = WriteImage("program.bin", 2048, 1);
  state.images.DataFilePath = WriteImage("data.bin", 64, 2);
  state.images.HaveProgramFile = true;
  state.images.HaveDataFile = true;
  RecordingProgress progress;
  state.ProgressWindowOpen = true;
  auto run = std::async(std::launch::async, [&] { return programmer::RunProgramming(state, progress); });
  if (run.wait_for(std::chrono::minutes(3)) != std::future_status::ready) {
    // The run has to end before the test returns, because its lambda holds references to `state`
    // and `progress`, and the destructor of a future from std::async waits for its thread.
    // Cancelling first keeps that wait short.
    state.CancelRequested = true;
    run.wait();
    FAIL() << "the run did not end";
  }
  EXPECT_EQ(state.LastRunOutcome.load(), programmer::RunOutcome::Completed);
  EXPECT_TRUE(progress.errors.empty());
  EXPECT_TRUE(progress.closeRequested.load());
  programmer::ReleaseAdapter(state);

  // The fixture knows the board only as a pin device. The cast gives access to the functions that
  // show its memories and its view of the run.
  auto* board = dynamic_cast<sim::ProgrammerBoard*>(board_.get());
  ASSERT_NE(board, nullptr);
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty list.
  EXPECT_TRUE(board->Violations().empty()) << board->Violations().front();
  EXPECT_EQ(board->RunState(), "completed");
  const auto program =
      programmer::ReadImageFile(state.images.ProgramFilePath, programmer::ImageKind::Program);
  const auto memory = board->ProgramMemory();
  for (std::size_t k = 0; k < memory.size(); ++k) {
    // The file stores each word with its low byte first: bytes 0x34, 0x12 at offsets 2k and 2k+1
    // make the word 0x1234.
    ASSERT_EQ(memory[k], program.bytes[2 * k] | (program.bytes[2 * k + 1] << 8)) << "word " << k;
  }
  EXPECT_EQ(board->ConfigurationWord(), state.images.Config.Value());
  const auto data = programmer::ReadImageFile(state.images.DataFilePath, programmer::ImageKind::Data);
  const auto dataMemory = board->DataMemory();
  // The comparison runs over the length of the target's data memory, so the file must supply at
  // least that many bytes.
  EXPECT_TRUE(std::equal(dataMemory.begin(), dataMemory.end(), data.bytes.begin()));
}

// The adapter is pulled while frames are going out. What matters is that neither the outcome, nor
// the request to close the progress window, nor the board's own state suggests a completed run.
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
  // The loop above stops at 8000 bytes or when the run is over, with each wait of 5 ms serving as
  // its pause. If the run had finished, pulling the chip would prove nothing, so the test stops
  // here.
  ASSERT_NE(run.wait_for(std::chrono::seconds(0)), std::future_status::ready)
      << "the run ended before the unplug";
  emulator_->Unplug(0);
  // The waits of a run whose adapter has gone stay cancellable, and the calls under them fail at once.
  // Its calls now fail at once; the wait for the acknowledge keeps polling until the user cancels.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // The user's cancel is what ends the run. The ten seconds allowed below bound the time the
  // programmer may need to notice it with no adapter answering.
  state.CancelRequested = true;
  ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_NE(state.LastRunOutcome.load(), programmer::RunOutcome::Completed);
  EXPECT_FALSE(progress.closeRequested.load());
  auto* board = dynamic_cast<sim::ProgrammerBoard*>(board_.get());
  ASSERT_NE(board, nullptr);
  EXPECT_NE(board->RunState(), "completed");
  // Releasing must also work on an adapter that is no longer there.
  programmer::ReleaseAdapter(state);
}

// Two emulated chips programmed at once from two threads through one library, each run with its own
// programmer state: both complete, and each target holds its own images.
TEST_F(EmulatedAdapterTest, TwoAdaptersAreProgrammedAtOnceThroughOneLibrary) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() /
      ("q7-libftdi-two-runs-" + std::to_string(Clock::now().time_since_epoch().count()));
  struct Target {
    std::shared_ptr<sim::PinDevice> board;
    std::filesystem::path program, data;
  };
  std::vector<Target> targets(2);
  for (int i = 0; i < 2; ++i) {
    // Each board gets a directory of its own, so the two simulated targets cannot share files.
    const std::filesystem::path boardDir = dir / ("board-" + std::to_string(i));
    std::filesystem::create_directories(boardDir);
    std::string error;
    targets[i].board = sim::CreateBoard(nlohmann::json{{"ack", "instant"}}, boardDir, error);
    ASSERT_NE(targets[i].board, nullptr) << error;
    // Descriptions and serial numbers end in 1 and 2, which keeps the two adapters distinguishable
    // although the chip type and signature are the same.
    EmulatedChipSpec spec = Chip(eeprom::Chip::BM, "DLP USB232M " + std::to_string(i + 1),
                                 "FT00000" + std::to_string(i + 1), kSignature);
    spec.pins = {targets[i].board};
    emulator_->Plug(spec);
    auto write = [&](const char* name, std::size_t size, unsigned seed) {
      std::vector<char> bytes(size);
      std::mt19937 random(seed);
      for (char& b : bytes) b = static_cast<char>(random());
      std::ofstream(dir / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
      return dir / name;
    };
    // The seeds 10, 11, 20 and 21 give four different files. If the runs mixed up their adapters
    // or paths, a target would end up with contents that fail the comparison.
    targets[i].program = write(i == 0 ? "program-1.bin" : "program-2.bin", 2048, 10 + i);
    targets[i].data = write(i == 0 ? "data-1.bin" : "data-2.bin", 64, 20 + i);
  }

  auto library = Library();
  std::vector<std::unique_ptr<programmer::ProgrammerState>> states;
  RecordingWindow window;
  for (int i = 0; i < 2; ++i) {
    // The states are held through pointers, so each one stays at its address while the vector
    // grows.
    states.push_back(std::make_unique<programmer::ProgrammerState>(*library));
    programmer::ProgrammerState& state = *states.back();
    ASSERT_TRUE(programmer::FindAdapters(state, window));
    // On the second pass the first adapter is already open through the same library, and it must
    // still be counted.
    ASSERT_EQ(state.link.DeviceCount, 2u);
    ASSERT_TRUE(programmer::OpenAdapter(state, window, i));
    ASSERT_TRUE(state.link.ProgrammerOpen) << (window.errors.empty() ? "" : window.errors.front());
    state.images.ProgramFilePath = targets[i].program;
    state.images.DataFilePath = targets[i].data;
    state.images.HaveProgramFile = true;
    state.images.HaveDataFile = true;
    state.ProgressWindowOpen = true;
  }
  RecordingProgress progress[2];
  std::vector<std::future<int>> runs;
  for (int i = 0; i < 2; ++i) {
    // `i` is captured by value because the thread reads it later, when the loop variable has moved
    // on or is gone. The states and progress objects are captured by reference and outlive the
    // runs.
    runs.push_back(std::async(std::launch::async,
                              [&, i] { return programmer::RunProgramming(*states[i], progress[i]); }));
  }
  for (int i = 0; i < 2; ++i) {
    if (runs[i].wait_for(std::chrono::minutes(3)) != std::future_status::ready) {
      // All runs are cancelled before any is waited for. Waiting first could hang on a run that
      // has not been told to stop, and the threads must end before the states they use are
      // destroyed.
      for (auto& state : states) state->CancelRequested = true;
      for (auto& run : runs) run.wait();
      FAIL() << "run " << i << " did not end";
    }
  }
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    programmer::ProgrammerState& state = *states[i];
    EXPECT_EQ(state.LastRunOutcome.load(), programmer::RunOutcome::Completed);
    EXPECT_TRUE(progress[i].errors.empty()) << progress[i].errors.front();
    // The board is examined after the release, so what is compared is what stays in the target
    // once the adapter has let go of its pins.
    programmer::ReleaseAdapter(state);
    auto* board = dynamic_cast<sim::ProgrammerBoard*>(targets[i].board.get());
    ASSERT_NE(board, nullptr);
    EXPECT_TRUE(board->Violations().empty()) << board->Violations().front();
    EXPECT_EQ(board->RunState(), "completed");
    const auto program = programmer::ReadImageFile(targets[i].program, programmer::ImageKind::Program);
    const auto memory = board->ProgramMemory();
    for (std::size_t k = 0; k < memory.size(); ++k) {
      ASSERT_EQ(memory[k], program.bytes[2 * k] | (program.bytes[2 * k + 1] << 8)) << "word " << k;
    }
    EXPECT_EQ(board->ConfigurationWord(), state.images.Config.Value());
    const auto data = programmer::ReadImageFile(targets[i].data, programmer::ImageKind::Data);
    const auto dataMemory = board->DataMemory();
    EXPECT_TRUE(std::equal(dataMemory.begin(), dataMemory.end(), data.bytes.begin()));
  }
  std::filesystem::remove_all(dir);
}

// --- names as the chip sends them -------------------------------------------------------------------

TEST_F(EmulatedAdapterTest, CyrillicNamesAreListedAsTheBytesOurConfiguratorStored) {
  const std::string description = Cp("Программатор КР1878ВЕ1");
  const std::string serial = Cp("ПР000001");
  const std::string dual = Cp("Двухканальный");
  const std::string dualSerial = Cp("ДК000002");
  emulator_->Plug(Chip(eeprom::Chip::BM, description, serial, kSignature));
  emulator_->Plug(Chip(eeprom::Chip::FT2232C, dual, dualSerial));
  auto library = Library();

  // The expected names are built on the encoded bytes, with the channel letter added in ASCII
  // behind them: " A" after a description and "A" directly after a serial number.
  const std::vector<std::string> descriptions = {description, dual + " A", dual + " B"};
  const std::vector<std::string> serials = {serial, dualSerial + "A", dualSerial + "B"};
  DWORD count = 0;
  EXPECT_EQ(List(*library, 4, count), descriptions);
  EXPECT_EQ(count, 3u);
  std::array<std::array<char, 16>, 3> serialBuffers{};
  // Three buffers and the closing null make a table that fits the three entries exactly.
  char* serialTable[] = {serialBuffers[0].data(), serialBuffers[1].data(), serialBuffers[2].data(), nullptr};
  ASSERT_EQ(library->FT_ListDevices(serialTable, &count, FT_LIST_ALL | FT_OPEN_BY_SERIAL_NUMBER), FT_OK);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::string(serialBuffers[i].data()), serials[i]);
    char byIndex[64] = {};
    // The same entry is asked for by index and then through an open handle. All three ways must
    // give the same bytes, so a name picked from one list can be found again by another call.
    ASSERT_EQ(library->FT_ListDevices(reinterpret_cast<void*>(i), byIndex,
                                      FT_LIST_BY_INDEX | FT_OPEN_BY_DESCRIPTION),
              FT_OK);
    EXPECT_EQ(std::string(byIndex), descriptions[i]);
    ASSERT_EQ(library->FT_ListDevices(reinterpret_cast<void*>(i), byIndex,
                                      FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER),
              FT_OK);
    EXPECT_EQ(std::string(byIndex), serials[i]);
    FT_HANDLE handle = nullptr;
    ASSERT_EQ(library->FT_Open(static_cast<int>(i), &handle), FT_OK) << library->LastErrorText();
    char infoSerial[16] = {};
    char infoDescription[64] = {};
    // A null pointer is passed for each value that is not wanted; the other values are still
    // delivered.
    ASSERT_EQ(library->FT_GetDeviceInfo(handle, nullptr, nullptr, infoSerial, infoDescription, nullptr),
              FT_OK);
    EXPECT_EQ(std::string(infoDescription), descriptions[i]);
    EXPECT_EQ(std::string(infoSerial), serials[i]);
    EXPECT_EQ(library->FT_Close(handle), FT_OK);
  }
  // The programmer's menu and title show them as the person typed them.
  programmer::ProgrammerState state(*library);
  RecordingWindow window;
  ASSERT_TRUE(programmer::FindAdapters(state, window));
  ASSERT_EQ(window.items.size(), 3u);
  // Menu texts are UTF-8, unlike the bytes the library returns, so the expected strings are
  // written as plain literals here and not passed through Cp.
  EXPECT_EQ(window.items[0], "Программатор КР1878ВЕ1");
  EXPECT_EQ(window.items[1], "Двухканальный A");
  ASSERT_TRUE(programmer::DispatchCommand(state, window, programmer::IDM_DEVICE1));
  ASSERT_TRUE(state.link.ProgrammerOpen);
  EXPECT_TRUE(Contains(window.title, "Программатор КР1878ВЕ1")) << window.title;
  programmer::ReleaseAdapter(state);

  // The emulated kernel shows the same units in sysfs, as UTF-8 (a byte 0xCF as U+00CF).
  std::ifstream product(emulator_->SysfsPath(0) + "/product");
  std::string shown;
  std::getline(product, shown);
  // Each stored byte appears as the code point of the same number: 0xCF becomes U+00CF, which is
  // C3 8F in UTF-8. The literal is cut into pieces because a hex escape takes in every hex digit
  // that follows, so "\x90" joined to "1878" would be read as one overlong escape.
  EXPECT_EQ(shown,
            "\xC3\x8F\xC3\xB0\xC3\xAE\xC3\xA3\xC3\xB0\xC3\xA0\xC3\xAC\xC3\xAC\xC3\xA0\xC3\xB2\xC3\xAE\xC3\xB0"
            " \xC3\x8A\xC3\x90"
            "1878\xC3\x82\xC3\x85"
            "1");
}

// --- every EEPROM part --------------------------------------------------------------------------------

struct PartCase {
  std::size_t words;
  bool blank;  // programmed from scratch
};

// Runs the same test on an FT2232C with 64, 128 and 256 words, once already programmed and once
// blank.
class EmulatedPartTest : public EmulatedAdapterTest, public ::testing::WithParamInterface<PartCase> {};

// An FT2232C on each part: its descriptor read and programmed, its User Area written, the image valid word
// by word, and the adapter accepted by the programmer afterwards.
TEST_P(EmulatedPartTest, Ft2232cReadsWritesAndBecomesAProgrammer) {
  const PartCase c = GetParam();
  const eeprom::Layout layout(eeprom::Chip::FT2232C, c.words);
  const int chip = emulator_->Plug(Ft2232cOnPart(c.words, c.blank));
  auto library = Library();
  FT_HANDLE handle = nullptr;
  ASSERT_EQ(library->FT_Open(0, &handle), FT_OK) << library->LastErrorText();

  RecordBuffers buffers;
  FT_PROGRAM_DATA& record = buffers.record;
  if (c.blank) {
    // Nothing to read; the record is filled in by hand, as the configurator does for a new adapter.
    EXPECT_EQ(library->FT_EE_Read(handle, &record), FT_EEPROM_NOT_PROGRAMMED);
    EXPECT_FALSE(library->LastErrorText().empty());
    const eeprom::Descriptor fresh = ProgrammedDescriptor(eeprom::Chip::FT2232C, "", "FT000002");
    // The assignment also copies the string pointers of `fresh`, which is destroyed at the end of
    // this block. They are redirected to the arrays in `buffers` right away, and the strings are
    // then filled in there.
    record = fresh.record;
    record.Manufacturer = buffers.manufacturer;
    record.ManufacturerId = buffers.manufacturerId;
    record.Description = buffers.description;
    record.SerialNumber = buffers.serial;
    std::strcpy(buffers.manufacturer, "FTDI");
    std::strcpy(buffers.serial, "FT000002");
  } else {
    ASSERT_EQ(library->FT_EE_Read(handle, &record), FT_OK) << library->LastErrorText();
    EXPECT_STREQ(buffers.description, "DLP USB2232M");
    EXPECT_STREQ(buffers.serial, "FT000002");
  }

  const std::string description = Cp("Программатор");
  std::strcpy(buffers.description, description.c_str());
  // Taken after the reading and before the programming, so it holds what the words beyond the
  // descriptor must still contain afterwards.
  const eeprom::Image before = emulator_->Eeprom(chip);
  ASSERT_EQ(library->FT_EE_Program(handle, &record), FT_OK) << library->LastErrorText();
  eeprom::Image expected;
  ASSERT_EQ(eeprom::Encode(layout, eeprom::FromRecord(record), expected), FT_OK);
  // The descriptor's words are the codec's; the words beyond the checksummed ones keep what they held.
  std::copy(before.begin() + static_cast<std::ptrdiff_t>(layout.ChecksummedWords()), before.end(),
            expected.begin() + static_cast<std::ptrdiff_t>(layout.ChecksummedWords()));
  EXPECT_TRUE(SameWords(emulator_->Eeprom(chip), expected));

  // The call takes a pointer to non-const bytes, hence the cast. size() counts the zero at the end
  // of the signature, so all 11 bytes are written.
  ASSERT_EQ(library->FT_EE_UAWrite(handle, reinterpret_cast<UCHAR*>(const_cast<char*>(kSignature.data())),
                                   static_cast<DWORD>(kSignature.size())),
            FT_OK)
      << library->LastErrorText();
  // The same change is applied to the expected image by the codec, which also brings its checksum
  // up to date. The following comparison thus covers the User Area, the checksum and everything
  // that should have stayed.
  ASSERT_EQ(eeprom::WriteUserArea(layout, expected, reinterpret_cast<const std::uint8_t*>(kSignature.data()),
                                  static_cast<DWORD>(kSignature.size())),
            FT_OK);
  EXPECT_TRUE(SameWords(emulator_->Eeprom(chip), expected));
  EXPECT_TRUE(eeprom::ChecksumValid(layout, emulator_->Eeprom(chip)));

  // A fresh set of buffers makes sure that the description compared below came from the chip and
  // not from the record that was just programmed.
  RecordBuffers back;
  ASSERT_EQ(library->FT_EE_Read(handle, &back.record), FT_OK) << library->LastErrorText();
  EXPECT_EQ(std::string(back.description), description);
  EXPECT_EQ(library->FT_Close(handle), FT_OK);

  // The programmer core takes it: the signature is found, channel A goes into bit-bang.
  programmer::ProgrammerState state(*library);
  RecordingWindow window;
  ASSERT_TRUE(programmer::FindAdapters(state, window));
  // One chip is plugged in, but its two channels count as two devices. Position 0, opened next, is
  // channel A.
  ASSERT_EQ(state.link.DeviceCount, 2u);
  ASSERT_TRUE(programmer::OpenAdapter(state, window, 0));
  EXPECT_TRUE(state.link.ProgrammerOpen) << (window.errors.empty() ? "" : window.errors.front());
  EXPECT_TRUE(emulator_->Channel(chip, 0).bitbang);
  programmer::ReleaseAdapter(state);

  // Erasing leaves the whole part blank, checked over its size.
  ASSERT_EQ(library->FT_Open(0, &handle), FT_OK);
  const auto readsBefore = emulator_->EepromTransfers(chip).reads;
  EXPECT_EQ(library->FT_EraseEE(handle), FT_OK) << library->LastErrorText();
  EXPECT_EQ(emulator_->Eeprom(chip), eeprom::Image(c.words, 0xFFFF));
  // The lower bound allows for reads that determine the part's size in addition to the check of
  // every word.
  EXPECT_GE(emulator_->EepromTransfers(chip).reads - readsBefore, c.words);
  EXPECT_EQ(library->FT_Close(handle), FT_OK);
}

INSTANTIATE_TEST_SUITE_P(Parts, EmulatedPartTest,
                         ::testing::Values(PartCase{64, false}, PartCase{128, false}, PartCase{256, false},
                                           PartCase{64, true}, PartCase{128, true}, PartCase{256, true}),
                         [](const auto& info) {
                           return std::string(eeprom::PartName(info.param.words)) +
                                  (info.param.blank ? "Blank" : "");
                         });

// The transfers of one descriptor write and one User Area write: the size probe (once the handle knows the
// size: the part's words), one write per changed word (the checksum word last) and one read-back of the
// whole image; on a part whose words repeat, two reads more that tell its size from the first word written;
// nothing else.
struct CostCase {
  eeprom::Chip chip;
  std::size_t partWords;
};

// Each case pairs a chip type with a part size, so the count of transfers is checked where the
// image fills the part and where the part is larger or smaller than usual.
class EmulatedTransferCountTest : public EmulatedAdapterTest,
                                  public ::testing::WithParamInterface<CostCase> {};

// The expected number of reads is not written down as a constant. It is obtained by running the
// same probe on a copy of the image and counting, and the real transfers are then compared with
// it.
TEST_P(EmulatedTransferCountTest, ProgrammingCostsTheProbeTheChangedWordsAndOneReadBack) {
  const CostCase c = GetParam();
  const eeprom::Layout layout = eeprom::LayoutForPart(c.chip, c.partWords);
  EmulatedChipSpec spec;
  spec.chip = c.chip;
  spec.eepromWords = c.partWords;
  spec.eeprom = MakeEeprom(layout, "DLP USB232M", "FT000001", kSignature);
  const int chip = emulator_->Plug(spec);
  auto library = Library();
  FT_HANDLE handle = nullptr;
  ASSERT_EQ(library->FT_Open(0, &handle), FT_OK);

  // What the probe reads on this image, counted on a copy with the part's wrap-around, and the reads of
  // the first word written when they leave the size in doubt. After the first write the handle knows the
  // size (a probe that proves it tells it even sooner: then it reads what the part's words are anyway).
  bool sizeKnown = false;
  auto probeReads = [&](const eeprom::Image& part) -> std::size_t {
    // With the size known, a call starts by reading the part's words once. Together with the
    // read-back this makes two passes, for example 128 reads on a part of 64 words.
    if (sizeKnown) return layout.words;
    sizeKnown = true;
    eeprom::PartProbe probe;
    eeprom::ProbePart(
        c.chip,
        [&](unsigned address, std::uint16_t& word) {
          // Part sizes are powers of two, so masking with size - 1 repeats the words the way a
          // small part does when addressed beyond its end: on 64 words, address 70 yields word 6.
          word = part[address & (part.size() - 1)];
          return static_cast<FT_STATUS>(FT_OK);
        },
        probe);
    return probe.reads + (probe.SizeInDoubt() ? 2 : 0);
  };
  // All counters are compared as differences around one operation, so the reads made earlier on
  // the handle do not enter the sums.
  auto check = [&](const char* what, const std::function<FT_STATUS()>& operation) {
    SCOPED_TRACE(what);
    const eeprom::Image before = emulator_->Eeprom(chip);
    const auto counts = emulator_->EepromTransfers(chip);
    const auto writesBefore = emulator_->EepromWrites(chip).size();
    ASSERT_EQ(operation(), FT_OK) << library->LastErrorText();
    const eeprom::Image after = emulator_->Eeprom(chip);
    std::size_t changed = 0;
    for (std::size_t k = 0; k < layout.words; ++k) changed += before[k] != after[k] ? 1 : 0;
    const auto now = emulator_->EepromTransfers(chip);
    // Equality excludes both kinds of waste: rewriting words that already hold the right value,
    // and writing a word twice.
    EXPECT_EQ(now.writes - counts.writes, changed);
    EXPECT_EQ(now.reads - counts.reads, probeReads(before) + layout.words);
    EXPECT_EQ(now.erases, counts.erases);
    const auto writes = emulator_->EepromWrites(chip);
    // back() below needs at least one new write. An operation that changed nothing would stop here
    // instead of being judged by the last write of an earlier one.
    ASSERT_GT(writes.size(), writesBefore);
    EXPECT_EQ(writes.back(), layout.ChecksummedWords() - 1);
  };
  RecordBuffers buffers;
  ASSERT_EQ(library->FT_EE_Read(handle, &buffers.record), FT_OK);
  std::strcpy(buffers.description, "Quorin7Box");
  check("descriptor", [&] { return library->FT_EE_Program(handle, &buffers.record); });
  check("User Area", [&] {
    return library->FT_EE_UAWrite(handle, reinterpret_cast<UCHAR*>(const_cast<char*>(kSignature.data())),
                                  static_cast<DWORD>(kSignature.size()));
  });
  EXPECT_EQ(library->FT_Close(handle), FT_OK);
}

INSTANTIATE_TEST_SUITE_P(Parts, EmulatedTransferCountTest,
                         ::testing::Values(CostCase{eeprom::Chip::BM, 64}, CostCase{eeprom::Chip::BM, 128},
                                           CostCase{eeprom::Chip::FT2232C, 64},
                                           CostCase{eeprom::Chip::FT2232C, 128},
                                           CostCase{eeprom::Chip::FT2232C, 256}),
                         [](const auto& info) {
                           return std::string(info.param.chip == eeprom::Chip::BM ? "BM_" : "FT2232C_") +
                                  eeprom::PartName(info.param.partWords);
                         });

// --- what a handle keeps of its EEPROM between calls ------------------------------------------------

// The EEPROM reads `call` makes on `chip`.
std::size_t ReadsOf(const FtdiEmulator& emulator, int chip, const std::function<void()>& call) {
  // The counter belongs to the chip, not to a handle, so everything that reads the chip while
  // `call` runs is included.
  const std::size_t before = emulator.EepromTransfers(chip).reads;
  call();
  return emulator.EepromTransfers(chip).reads - before;
}

// The part's size is told once per handle; without reuse every call reads the part's words again.
TEST_F(EmulatedAdapterTest, AHandleTellsThePartSizeOnceAndWithoutReuseReadsTheWordsForEachCall) {
  // A 93C46 whose image names it: a bigger part holding it more than once would read the same, so every
  // probe reads all 256 addresses until the first word written tells the size.
  const int chip = emulator_->Plug(Ft2232cOnPart(eeprom::k93C46Words, false));
  auto library = Library();
  FT_HANDLE handle = nullptr;
  ASSERT_EQ(library->FT_Open(0, &handle), FT_OK);
  RecordBuffers buffers;
  auto read = [&] {
    EXPECT_EQ(library->FT_EE_Read(handle, &buffers.record), FT_OK) << library->LastErrorText();
  };
  // The first two reads cost 256 words each although the part has only 64, because neither of them
  // settles the size. The write further down does, and the two reads after it cost 64 each.
  EXPECT_EQ(ReadsOf(*emulator_, chip, read), eeprom::k93C66Words);
  EXPECT_EQ(ReadsOf(*emulator_, chip, read), eeprom::k93C66Words);
  ASSERT_EQ(library->FT_EE_UAWrite(handle, reinterpret_cast<UCHAR*>(const_cast<char*>(kSignature.data())),
                                   static_cast<DWORD>(kSignature.size())),
            FT_OK)
      << library->LastErrorText();
  EXPECT_EQ(ReadsOf(*emulator_, chip, read), eeprom::k93C46Words);
  EXPECT_EQ(ReadsOf(*emulator_, chip, read), eeprom::k93C46Words);
  // A new handle knows nothing of the part.
  EXPECT_EQ(library->FT_Close(handle), FT_OK);
  ASSERT_EQ(library->FT_Open(0, &handle), FT_OK);
  EXPECT_EQ(ReadsOf(*emulator_, chip, read), eeprom::k93C66Words);
  EXPECT_EQ(library->FT_Close(handle), FT_OK);
}

// With reuse on, the calls of one sequence read the part once, raw word reads included; a write still ends
// with a read-back of the whole part from the chip; with reuse off again the part is read again.
TEST_F(EmulatedAdapterTest, WithReuseOnASequenceReadsThePartOnceAndAWriteStillReadsItAllBack) {
  const int chip = emulator_->Plug(Ft2232cOnPart(eeprom::k93C66Words, false));
  auto library = Library();
  FT_HANDLE handle = nullptr;
  ASSERT_EQ(library->FT_Open(0, &handle), FT_OK);
  // Reuse is a setting of this one handle and is off until it is asked for.
  library->ReuseEepromWords(handle, true);
  RecordBuffers buffers;
  DWORD size = 0;
  std::vector<UCHAR> area(256, 0);
  DWORD got = 0;
  const eeprom::Image part = emulator_->Eeprom(chip);
  // The single pass of 256 reads has to serve the descriptor, the User Area's size and contents,
  // and 512 single words.
  EXPECT_EQ(ReadsOf(*emulator_, chip,
                    [&] {
                      EXPECT_EQ(library->FT_EE_Read(handle, &buffers.record), FT_OK);
                      EXPECT_EQ(library->FT_EE_UASize(handle, &size), FT_OK);
                      EXPECT_EQ(library->FT_EE_UARead(handle, area.data(), size, &got), FT_OK);
                      // Addresses run to twice the part's size to show that held words wrap as the
                      // part does: address 300 returns word 44.
                      for (DWORD k = 0; k < 2 * eeprom::k93C66Words; ++k) {
                        WORD word = 0;
                        EXPECT_EQ(library->FT_ReadEE(handle, k, &word), FT_OK);
                        EXPECT_EQ(word, part[k % eeprom::k93C66Words]) << k;
                      }
                    }),
            eeprom::k93C66Words);

  const auto writes = emulator_->EepromTransfers(chip).writes;
  // 256 reads mean one pass only. The words from before the write come from what the handle holds,
  // so the whole pass is the read-back from the chip.
  EXPECT_EQ(ReadsOf(*emulator_, chip,
                    [&] {
                      EXPECT_EQ(library->FT_EE_UAWrite(
                                    handle, reinterpret_cast<UCHAR*>(const_cast<char*>(kSignature.data())),
                                    static_cast<DWORD>(kSignature.size())),
                                FT_OK);
                    }),
            eeprom::k93C66Words);
  std::size_t changed = 0;
  for (std::size_t k = 0; k < part.size(); ++k) changed += part[k] != emulator_->Eeprom(chip)[k] ? 1 : 0;
  EXPECT_EQ(emulator_->EepromTransfers(chip).writes - writes, changed);
  // What the read-back read is what the part holds now.
  EXPECT_EQ(ReadsOf(*emulator_, chip,
                    [&] {
                      // No read is allowed here, yet the new text must come back: the read-back
                      // has replaced the words held before the write.
                      EXPECT_EQ(library->FT_EE_UARead(handle, area.data(), size, &got), FT_OK);
                      EXPECT_EQ(std::string(reinterpret_cast<char*>(area.data()), kSignature.size()),
                                kSignature);
                    }),
            0u);
  library->ReuseEepromWords(handle, false);
  EXPECT_EQ(
      ReadsOf(*emulator_, chip, [&] { EXPECT_EQ(library->FT_EE_Read(handle, &buffers.record), FT_OK); }),
      eeprom::k93C66Words);
  EXPECT_EQ(library->FT_Close(handle), FT_OK);
}

// Words held are never answered once the part may hold others: after a write through the other channel's
// handle, and (reuse off) between two calls while another program writes.
TEST_F(EmulatedAdapterTest, WordsHeldAreForgottenOnceAnotherHandleOrProgramMayHaveWritten) {
  emulator_->Plug(Ft2232cOnPart(eeprom::k93C56Words, false, "before"));
  auto library = Library();
  FT_HANDLE a = nullptr;
  FT_HANDLE b = nullptr;
  ASSERT_EQ(library->FT_Open(0, &a), FT_OK);
  ASSERT_EQ(library->FT_Open(1, &b), FT_OK);
  auto userArea = [&](FT_HANDLE handle) {
    std::vector<UCHAR> bytes(64, 0);
    DWORD got = 0;
    // The length of 6 fits all three texts used in this test: "before", "B side" and "others" have
    // six characters each.
    EXPECT_EQ(library->FT_EE_UARead(handle, bytes.data(), 6, &got), FT_OK) << library->LastErrorText();
    return std::string(bytes.begin(), bytes.begin() + got);
  };
  // The text is taken by value because the call wants non-const bytes, which the local copy can
  // supply without a cast that removes const.
  auto write = [](AdapterLibrary& on, FT_HANDLE handle, std::string text) {
    EXPECT_EQ(
        on.FT_EE_UAWrite(handle, reinterpret_cast<UCHAR*>(text.data()), static_cast<DWORD>(text.size())),
        FT_OK)
        << on.LastErrorText();
  };
  library->ReuseEepromWords(a, true);
  EXPECT_EQ(userArea(a), "before");
  // Both handles belong to one library and one chip, so the library can see that this write makes
  // the words held for `a` outdated.
  write(*library, b, "B side");
  EXPECT_EQ(userArea(a), "B side");
  EXPECT_EQ(library->FT_Close(b), FT_OK);

  // From here on another program writes, which this library has no way of noticing. Correct
  // answers therefore depend on every call reading the part again.
  library->ReuseEepromWords(a, false);
  EXPECT_EQ(userArea(a), "B side");
  auto other = Library();  // another program, on channel B
  // This open succeeds because `b` was closed above. Channel A stays open in the first library the
  // whole time, and the two programs share the chip by channel.
  ASSERT_EQ(other->FT_Open(1, &b), FT_OK) << other->LastErrorText();
  write(*other, b, "others");
  EXPECT_EQ(other->FT_Close(b), FT_OK);
  EXPECT_EQ(userArea(a), "others");
  EXPECT_EQ(library->FT_Close(a), FT_OK);
}

// An erase leaves nothing of the old words to answer from, and keeps the size the handle knows: the blank
// part, whose words no longer tell its size, is programmed without a marker written beyond it.
TEST_F(EmulatedAdapterTest, AfterAnEraseTheOldWordsAreGoneAndTheKnownSizeProgramsTheBlankPart) {
  const int chip = emulator_->Plug(Ft2232cOnPart(eeprom::k93C46Words, false, kSignature));
  auto library = Library();
  FT_HANDLE handle = nullptr;
  ASSERT_EQ(library->FT_Open(0, &handle), FT_OK);
  library->ReuseEepromWords(handle, true);
  RecordBuffers buffers;
  ASSERT_EQ(library->FT_EE_Read(handle, &buffers.record), FT_OK);
  std::strcpy(buffers.description, "Programmer");
  ASSERT_EQ(library->FT_EE_Program(handle, &buffers.record), FT_OK) << library->LastErrorText();  // tells 64
  ASSERT_EQ(library->FT_EraseEE(handle), FT_OK) << library->LastErrorText();
  RecordBuffers after;
  EXPECT_EQ(library->FT_EE_Read(handle, &after.record), FT_EEPROM_NOT_PROGRAMMED);
  DWORD size = 0;
  EXPECT_EQ(library->FT_EE_UASize(handle, &size), FT_EEPROM_NOT_PROGRAMMED);

  // The position in the write log separates the programming of the blank part from the writes made
  // before the erase.
  const std::size_t writesBefore = emulator_->EepromWrites(chip).size();
  ASSERT_EQ(library->FT_EE_Program(handle, &buffers.record), FT_OK) << library->LastErrorText();
  const auto writes = emulator_->EepromWrites(chip);
  // All addresses must lie within the 64 words of the part. An address of 64 or more would be a
  // write meant to find out the size, which the handle already knows.
  for (std::size_t i = writesBefore; i < writes.size(); ++i) EXPECT_LT(writes[i], eeprom::k93C46Words);
  eeprom::Descriptor read;
  EXPECT_EQ(eeprom::Decode({eeprom::Chip::FT2232C, eeprom::k93C46Words}, emulator_->Eeprom(chip), read),
            FT_OK);
  EXPECT_EQ(read.description, "Programmer");
  EXPECT_EQ(library->FT_Close(handle), FT_OK);
}

// A wrong idea of the part's size can never end in success.
TEST_F(EmulatedAdapterTest, APartThatLooksBiggerThanItIsIsCaughtByTheWholeImageReadBack) {
  // A 93C46 that fools the probe into taking it for a 93C56: every write above word 63 wraps onto the
  // words below and reads back as written; only the whole image shows it.
  EmulatedChipSpec spec = Ft2232cOnPart(64, false, kSignature);
  // The emulated part answers reads as if it had 128 words, while writes reach only the 64 that
  // exist. The upper half is filled with a fixed pattern that differs from the lower words, so it
  // does not look like a repetition.
  spec.eepromReadWords = 128;
  spec.phantomWords = eeprom::Image(64, 0x1234);
  const int chip = emulator_->Plug(spec);
  auto library = Library();
  FT_HANDLE handle = nullptr;
  ASSERT_EQ(library->FT_Open(0, &handle), FT_OK);

  RecordBuffers buffers;
  const eeprom::Descriptor d = ProgrammedDescriptor(eeprom::Chip::FT2232C, "Programmer", "FT000009");
  buffers.record = d.record;
  // The record points into the strings of `d`, which lives until the end of the test. const is
  // cast away because the record's members are plain char pointers, although programming only
  // passes the strings in.
  buffers.record.Manufacturer = const_cast<char*>(d.manufacturer.c_str());
  buffers.record.Description = const_cast<char*>(d.description.c_str());
  buffers.record.SerialNumber = const_cast<char*>(d.serialNumber.c_str());
  EXPECT_EQ(library->FT_EE_Program(handle, &buffers.record), FT_EEPROM_WRITE_FAILED);
  const std::string detail = library->LastErrorText();
  // The text has to name the part the library believed in, the word that came back different and
  // the conclusion that the size was judged wrongly, so the person is not left with a bare write
  // error.
  EXPECT_TRUE(Contains(detail, "93C56")) << detail;
  EXPECT_TRUE(Contains(detail, "слово 0x")) << detail;
  EXPECT_TRUE(Contains(detail, "объём определён неверно")) << detail;
  // The size the first write seemed to tell is forgotten with the failed read-back: the part is probed
  // again.
  RecordBuffers probed;
  // The status of this read is left aside; only its cost counts. 256 reads show that the probe has
  // started from nothing again.
  EXPECT_EQ(ReadsOf(*emulator_, chip, [&] { library->FT_EE_Read(handle, &probed.record); }),
            eeprom::k93C66Words);
  // Nothing else on this part reports success either.
  UCHAR area[64];
  DWORD read = 0;
  EXPECT_NE(library->FT_EE_UAWrite(handle, area, 11), FT_OK);
  EXPECT_NE(library->FT_EE_UARead(handle, area, sizeof area, &read), FT_OK);
  EXPECT_NE(library->FT_EE_Read(handle, &buffers.record), FT_OK);
  EXPECT_EQ(library->FT_Close(handle), FT_OK);
  // Judged by its true size of 64 words, the part holds an invalid image: the words that wrapped
  // around have overwritten others. This is why the failure must be reported.
  EXPECT_FALSE(eeprom::ChecksumValid({eeprom::Chip::FT2232C, 64}, emulator_->Eeprom(chip)));
}

// A 93C66 whose first 128 words are blank but whose upper half holds data: the upper half proves the part
// without a marker written anywhere, and programming the descriptor keeps every word of it.
TEST_F(EmulatedAdapterTest, A93C66BlankBelowButNotAboveIsProgrammedAndKeepsItsUpperHalf) {
  EmulatedChipSpec spec;
  spec.chip = eeprom::Chip::FT2232C;
  spec.eepromWords = eeprom::k93C66Words;
  // The whole part is set to erased words first, and the loop then gives the upper half values
  // that follow from their addresses, as in Ft2232cOnPart.
  spec.eeprom.assign(eeprom::k93C66Words, 0xFFFF);
  for (std::size_t k = eeprom::kMaxChecksummedWords; k < eeprom::k93C66Words; ++k)
    spec.eeprom[k] = static_cast<std::uint16_t>(0xA500 + k);
  const int chip = emulator_->Plug(spec);
  auto library = Library();
  FT_HANDLE handle = nullptr;
  ASSERT_EQ(library->FT_Open(0, &handle), FT_OK);

  const eeprom::Descriptor d = ProgrammedDescriptor(eeprom::Chip::FT2232C, "Programmer", "FT000009");
  RecordBuffers buffers;
  buffers.record = d.record;
  buffers.record.Manufacturer = const_cast<char*>(d.manufacturer.c_str());
  buffers.record.Description = const_cast<char*>(d.description.c_str());
  buffers.record.SerialNumber = const_cast<char*>(d.serialNumber.c_str());
  EXPECT_EQ(library->FT_EE_Program(handle, &buffers.record), FT_OK) << library->LastErrorText();
  // The descriptor lives in the first 128 words. A write at 128 or above would have hit the data
  // to be kept.
  for (const std::uint16_t address : emulator_->EepromWrites(chip)) EXPECT_LT(address, 128u);
  // The expected image starts from the original contents, and EncodeOnto lays the descriptor over
  // them. That keeps the upper half as part of the expectation, so one comparison covers both
  // halves.
  eeprom::Image expected = spec.eeprom;
  ASSERT_EQ(eeprom::EncodeOnto({eeprom::Chip::FT2232C, eeprom::k93C66Words}, d, expected), FT_OK);
  EXPECT_TRUE(SameWords(emulator_->Eeprom(chip), expected));
  RecordBuffers back;
  EXPECT_EQ(library->FT_EE_Read(handle, &back.record), FT_OK) << library->LastErrorText();
  EXPECT_STREQ(back.description, "Programmer");
  EXPECT_EQ(library->FT_Close(handle), FT_OK);
}

TEST_F(EmulatedAdapterTest, APartOfUnknownSizeIsNeverWrittenAndItsReadsSayWhy) {
  // A 93C46 on an FT2232C holding a BM's image: words 64-127 mirror 0-63, and the image names no part.
  EmulatedChipSpec spec;
  spec.chip = eeprom::Chip::FT2232C;
  spec.eepromWords = 64;
  spec.eeprom = MakeEeprom(eeprom::Chip::BM, "DLP USB232M", "FT000001", kSignature);
  const int chip = emulator_->Plug(spec);
  const eeprom::Image original = emulator_->Eeprom(chip);
  auto library = Library();
  FT_HANDLE handle = nullptr;
  ASSERT_EQ(library->FT_Open(0, &handle), FT_OK);

  RecordBuffers buffers;
  UCHAR area[64] = {};
  DWORD count = 0;
  struct Case {
    const char* what;
    std::function<FT_STATUS()> call;
    FT_STATUS status;
  };
  // The reading calls and the writing calls fail with different statuses, but all five must give
  // the same explanation: the size is unknown because the words repeat.
  const Case cases[] = {
      {"FT_EE_Read", [&] { return library->FT_EE_Read(handle, &buffers.record); }, FT_EEPROM_NOT_PROGRAMMED},
      {"FT_EE_UARead", [&] { return library->FT_EE_UARead(handle, area, sizeof area, &count); },
       FT_EEPROM_NOT_PROGRAMMED},
      {"FT_EE_UASize", [&] { return library->FT_EE_UASize(handle, &count); }, FT_EEPROM_NOT_PROGRAMMED},
      {"FT_EE_Program", [&] { return library->FT_EE_Program(handle, &buffers.record); }, FT_OTHER_ERROR},
      {"FT_EE_UAWrite", [&] { return library->FT_EE_UAWrite(handle, area, 11); }, FT_OTHER_ERROR},
  };
  // The lambdas above capture by reference, so the record passed to FT_EE_Program later contains
  // these texts although they are set after the table is built.
  std::strcpy(buffers.manufacturer, "FTDI");
  std::strcpy(buffers.description, "Programmer");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.status);
    const std::string detail = library->LastErrorText();
    EXPECT_TRUE(Contains(detail, "Объём EEPROM не определён")) << detail;
    EXPECT_TRUE(Contains(detail, "повторяют")) << detail;
  }
  // Not even a trial write to find out the size is allowed here, since on a part of unknown size
  // it could destroy a word in use.
  EXPECT_EQ(emulator_->EepromTransfers(chip).writes, 0u);
  EXPECT_EQ(emulator_->Eeprom(chip), original);
  EXPECT_EQ(library->FT_Close(handle), FT_OK);
}

TEST_F(EmulatedAdapterTest, AWriteProtectedPartNeverReportsSuccessAndSaysWhichWordsDiffer) {
  const int chip = emulator_->Plug(Ft2232cOnPart(64, false, kSignature));
  // The part is protected after it has been filled. Reads work as before and writes are accepted
  // without effect, so a failure can be discovered only by reading back.
  emulator_->ProtectEeprom(chip, true);
  const eeprom::Image original = emulator_->Eeprom(chip);
  auto library = Library();
  FT_HANDLE handle = nullptr;
  ASSERT_EQ(library->FT_Open(0, &handle), FT_OK);
  RecordBuffers buffers;
  ASSERT_EQ(library->FT_EE_Read(handle, &buffers.record), FT_OK);
  std::strcpy(buffers.description, "Programmer");
  // Six letters are given and the remaining five bytes are zero.
  UCHAR area[11] = {'q', 'u', 'o', 'r', 'i', 'n'};
  struct Case {
    const char* what;
    std::function<FT_STATUS()> call;
    FT_STATUS status;
    const char* says;
  };
  const Case cases[] = {
      {"FT_EE_Program", [&] { return library->FT_EE_Program(handle, &buffers.record); },
       FT_EEPROM_WRITE_FAILED, "После записи EEPROM (93C46, 64 слова)"},
      {"FT_EE_UAWrite", [&] { return library->FT_EE_UAWrite(handle, area, sizeof area); },
       FT_EEPROM_WRITE_FAILED, "После записи EEPROM (93C46, 64 слова)"},
      {"FT_EraseEE", [&] { return library->FT_EraseEE(handle); }, FT_EEPROM_ERASE_FAILED,
       "После очистки EEPROM (93C46, 64 слова)"},
  };
  // Each message must name the part and its size, show a value that was read, and mention write
  // protection as the likely cause.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.status);
    const std::string detail = library->LastErrorText();
    EXPECT_TRUE(Contains(detail, c.says)) << detail;
    EXPECT_TRUE(Contains(detail, "прочитано 0x")) << detail;
    EXPECT_TRUE(Contains(detail, "защищена от записи")) << detail;
  }
  // A raw word written is read back from the chip, also while the handle reuses the words it has read.
  library->ReuseEepromWords(handle, true);
  WORD word = 0;
  ASSERT_EQ(library->FT_ReadEE(handle, 5, &word), FT_OK);
  // Inverting every bit guarantees a value that differs from the stored one. The cast is needed
  // because ~ promotes the word to int. A raw write reports FT_OK even though nothing was stored,
  // so a caller must read the word back to know.
  EXPECT_EQ(library->FT_WriteEE(handle, 5, static_cast<WORD>(~word)), FT_OK);
  WORD back = 0;
  EXPECT_EQ(library->FT_ReadEE(handle, 5, &back), FT_OK);
  // The old value has to come back. The handle had this word in its store and was then given a new
  // one, and it may answer with neither without asking the chip.
  EXPECT_EQ(back, word);
  EXPECT_EQ(emulator_->Eeprom(chip), original);
  EXPECT_EQ(library->FT_Close(handle), FT_OK);
}

// --- the AM chip --------------------------------------------------------------------------------------

TEST_F(EmulatedAdapterTest, TheAmChipAnswersNotSupportedForBitBangAndLatencyWithoutTouchingTheBus) {
  const int chip = emulator_->Plug(Chip(eeprom::Chip::AM, "USB <-> Serial AM", "FT000007"));
  auto library = Library();
  FT_HANDLE handle = nullptr;
  ASSERT_EQ(library->FT_Open(0, &handle), FT_OK) << library->LastErrorText();
  FT_DEVICE type = 99;
  ASSERT_EQ(library->FT_GetDeviceInfo(handle, &type, nullptr, nullptr, nullptr, nullptr), FT_OK);
  EXPECT_EQ(type, FT_DEVICE_AM);

  // The count is taken after opening and identifying the chip, so only requests made by the calls
  // below can change it.
  const auto requests = emulator_->VendorRequests(chip).size();
  EXPECT_EQ(library->FT_SetBitMode(handle, 0x9F, FT_BITMODE_ASYNC_BITBANG), FT_NOT_SUPPORTED);
  EXPECT_TRUE(Contains(library->LastErrorText(), "нет режима bit-bang")) << library->LastErrorText();
  EXPECT_EQ(library->FT_SetLatencyTimer(handle, 1), FT_NOT_SUPPORTED);
  EXPECT_TRUE(Contains(library->LastErrorText(), "нет таймера задержки")) << library->LastErrorText();
  // Leaving bit-bang is done already on a chip that has none.
  EXPECT_EQ(library->FT_SetBitMode(handle, 0, FT_BITMODE_RESET), FT_OK);
  EXPECT_EQ(library->LastErrorText(), "");
  // Refusing and doing nothing must both be settled within the library. An unchanged count shows
  // that no vendor request went out for the refused mode, the latency timer or the reset.
  EXPECT_EQ(emulator_->VendorRequests(chip).size(), requests);

  // Its EEPROM is read as any other: the first 64 words.
  RecordBuffers buffers;
  ASSERT_EQ(library->FT_EE_Read(handle, &buffers.record), FT_OK) << library->LastErrorText();
  EXPECT_STREQ(buffers.description, "USB <-> Serial AM");
  EXPECT_EQ(library->FT_Close(handle), FT_OK);
}

// --- errors that reach the person ---------------------------------------------------------------------

TEST_F(EmulatedAdapterTest, AnAdapterWithoutPermissionIsListedWithItsReasonAndOpeningItTellsTheFix) {
  emulator_->Plug(Chip(eeprom::Chip::BM, "DLP USB232M", "FT000001"));
  EmulatedChipSpec locked = Chip(eeprom::Chip::BM, "Programmer", "FT000002", kSignature);
  locked.noPermission = true;
  const int lockedChip = emulator_->Plug(locked);
  // The texts expected below contain the port "1-2" literally, so the place the emulator gave the
  // second chip is confirmed first.
  ASSERT_EQ(emulator_->PortPath(lockedChip), "1-2");

  const auto dir = std::filesystem::temp_directory_path() /
                   ("q7-libftdi-udev-" + std::to_string(Clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(dir);
  const std::string installed = (dir / kUdevRuleName).string();
  std::ofstream(installed) << "# installed\n";
  // The directory "elsewhere" is not created, so this path leads to no file and stands for a
  // system without the rule.
  const std::string missing = (dir / "elsewhere" / kUdevRuleName).string();

  FileAccessOverrideDropped asUser;  // root would open a mode 000 node all the same
  // The change of rights lasts as long as `asUser`, that is, until the end of the test. If it
  // cannot be made, a missing permission cannot be tested, hence the ASSERT.
  ASSERT_TRUE(asUser.Dropped());
  struct Case {
    const char* what;
    std::vector<std::string> candidates;
    std::vector<std::string> says;
  };
  for (const Case& c :
       {Case{"rule installed", {missing, installed}, {installed, "udevadm control --reload-rules"}},
        Case{"no rule",
             {missing},
             {"sudo cp packaging/udev/70-quorin7box-ftdi.rules /etc/udev/rules.d/",
              "не установлено правило udev 70-quorin7box-ftdi.rules"}}}) {
    SCOPED_TRACE(c.what);
    LibftdiLibrary::Options options;
    options.udevRuleCandidates = c.candidates;
    auto library = Library(options);
    DWORD count = 0;
    // An adapter that may not be opened cannot give its strings, but it keeps its place in the
    // list. Its entry names the reason, the vendor and product ids and the port, so a person can
    // see which adapter is meant.
    EXPECT_EQ(List(*library, 4, count),
              (std::vector<std::string>{"DLP USB232M", Cp("нет доступа: 0403:6001, 1-2")}));
    // The preset '#' shows that the library really stored an empty serial number and did not just
    // leave the buffer alone.
    char serial[16] = {'#'};
    ASSERT_EQ(library->FT_ListDevices(reinterpret_cast<void*>(1), serial,
                                      FT_LIST_BY_INDEX | FT_OPEN_BY_SERIAL_NUMBER),
              FT_OK);
    EXPECT_STREQ(serial, "");
    EXPECT_EQ(library->LastErrorText(), "");

    FT_HANDLE handle = nullptr;
    EXPECT_EQ(library->FT_Open(1, &handle), FT_DEVICE_NOT_OPENED);
    const std::string detail = library->LastErrorText();
    EXPECT_TRUE(Contains(detail, "Нет прав на USB-адаптер 0403:6001 (USB 1-2)")) << detail;
    // The advice depends on whether a rule file was found. With one installed, the text names it
    // and tells how to reload the rules; without one, it gives the command that installs it.
    for (const std::string& part : c.says) EXPECT_TRUE(Contains(detail, part)) << detail;
    // The adapter beside it opens as ever.
    ASSERT_EQ(library->FT_Open(0, &handle), FT_OK) << library->LastErrorText();
    EXPECT_EQ(library->FT_Close(handle), FT_OK);
    // The programmer's box about the failed open carries the fix.
    programmer::ProgrammerState state(*library);
    RecordingWindow window;
    ASSERT_TRUE(programmer::FindAdapters(state, window));
    // true only means that the choice was carried out. That the adapter was not accepted is seen
    // from ProgrammerOpen and from the detail shown to the user.
    ASSERT_TRUE(programmer::OpenAdapter(state, window, 1));
    EXPECT_FALSE(state.link.ProgrammerOpen);
    ASSERT_FALSE(window.details.empty());
    EXPECT_TRUE(Contains(window.details.back(), c.says.front())) << window.details.back();
  }
  std::filesystem::remove_all(dir);
}

TEST_F(EmulatedAdapterTest, AStalledOrSilentAdapterIsDescribedAsSuchNotAsUnplugged) {
  const int chip = emulator_->Plug(Chip(eeprom::Chip::BM, "Programmer", "FT000001", kSignature));
  LibftdiLibrary::Options options;
  // The short timeout keeps the case of the silent adapter brief, and the same 200 must appear in
  // the error text.
  options.usbTimeoutMs = 200;
  auto library = Library(options);
  FT_HANDLE handle = nullptr;
  ASSERT_EQ(library->FT_Open(0, &handle), FT_OK);
  ASSERT_EQ(library->FT_SetBitMode(handle, 0x9F, FT_BITMODE_ASYNC_BITBANG), FT_OK);
  struct Case {
    TransferFault fault;
    const char* says;
  };
  for (const Case& c :
       {Case{TransferFault::Stall, "stall"}, Case{TransferFault::Hold, "не ответил за 200 мс"}}) {
    SCOPED_TRACE(c.says);
    emulator_->SetTransferFault(chip, c.fault);
    UCHAR byte = 0x55;
    // The preset 99 has to become 0: after a failed write the caller must be told that nothing
    // went out.
    DWORD written = 99;
    EXPECT_EQ(library->FT_Write(handle, &byte, 1, &written), FT_IO_ERROR);
    EXPECT_EQ(written, 0u);
    std::string detail = library->LastErrorText();
    EXPECT_TRUE(Contains(detail, "Не удалось записать в адаптер")) << detail;
    EXPECT_TRUE(Contains(detail, c.says)) << detail;
    EXPECT_FALSE(Contains(detail, "отключён")) << detail;
    UCHAR pins = 0;
    EXPECT_EQ(library->FT_GetBitMode(handle, &pins), FT_IO_ERROR);
    detail = library->LastErrorText();
    EXPECT_TRUE(Contains(detail, c.says)) << detail;
    EXPECT_FALSE(Contains(detail, "отключён")) << detail;
    // Once the adapter answers again, so does the handle.
    emulator_->SetTransferFault(chip, TransferFault::None);
    // The handle was not given up after the failures. The write succeeds without reopening the
    // adapter, and its success clears the stored text.
    EXPECT_EQ(library->FT_Write(handle, &byte, 1, &written), FT_OK);
    EXPECT_EQ(library->LastErrorText(), "");
  }
  // The held transfers were given up by the host, not left behind.
  EXPECT_EQ(emulator_->AbandonedTransfers(chip), 2u);
  EXPECT_EQ(library->FT_Close(handle), FT_OK);
}

TEST_F(EmulatedAdapterTest, EachThreadReadsTheDetailOfItsOwnLastCall) {
  emulator_->Plug(Chip(eeprom::Chip::BM, "DLP USB232M", "FT000001"));
  auto library = Library();
  FT_HANDLE handle = nullptr;
  EXPECT_EQ(library->FT_Open(5, &handle), FT_DEVICE_NOT_FOUND);
  std::string other;
  std::string otherAfterItsCall;
  // The thread is joined in the same statement, so its two strings are complete when they are read
  // below and need no lock.
  std::thread([&] {
    other = library->LastErrorText();
    FT_HANDLE h = nullptr;
    library->FT_Open(7, &h);
    otherAfterItsCall = library->LastErrorText();
  }).join();
  // The new thread finds no text although a call on the main thread has just failed, and the
  // failure on position 7 must in turn leave the main thread's text about position 5 alone.
  EXPECT_EQ(other, "");
  EXPECT_TRUE(Contains(otherAfterItsCall, "номером 7")) << otherAfterItsCall;
  EXPECT_TRUE(Contains(library->LastErrorText(), "номером 5")) << library->LastErrorText();
  // The thread's next call clears it.
  DWORD count = 0;
  EXPECT_EQ(library->FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
  EXPECT_EQ(library->LastErrorText(), "");
}

// --- channel B beside channel A -----------------------------------------------------------------------

TEST_F(EmulatedAdapterTest, OpeningAndUsingChannelBLeavesChannelAAlone) {
  const int chip = emulator_->Plug(Chip(eeprom::Chip::FT2232C, "DLP USB2232M", "FT000002", kSignature));
  auto library = Library();
  FT_HANDLE a = nullptr;
  ASSERT_EQ(library->FT_Open(0, &a), FT_OK);
  ASSERT_EQ(library->FT_SetBitMode(a, 0x9F, FT_BITMODE_ASYNC_BITBANG), FT_OK);
  ASSERT_EQ(library->FT_SetLatencyTimer(a, 1), FT_OK);
  ASSERT_EQ(library->FT_SetBaudRate(a, 921600), FT_OK);
  // A copy of channel A's settings and data, taken before channel B is opened, to be compared
  // field by field at the end.
  const adapter::testing::ChannelRecord channelA = emulator_->Channel(chip, 0);
  ASSERT_TRUE(channelA.baud.has_value());
  // The length of the request log marks the point from which every entry must come from the calls
  // on channel B.
  const std::size_t mark = emulator_->VendorRequests(chip).size();

  FT_HANDLE b = nullptr;
  ASSERT_EQ(library->FT_Open(1, &b), FT_OK) << library->LastErrorText();
  UCHAR byte = 0x0F;
  DWORD written = 0;
  UCHAR pins = 0;
  EXPECT_EQ(library->FT_SetBitMode(b, 0x0F, FT_BITMODE_ASYNC_BITBANG), FT_OK);
  EXPECT_EQ(library->FT_SetLatencyTimer(b, 5), FT_OK);
  EXPECT_EQ(library->FT_SetBaudRate(b, 115200), FT_OK);
  EXPECT_EQ(library->FT_Purge(b, FT_PURGE_RX | FT_PURGE_TX), FT_OK);
  EXPECT_EQ(library->FT_Write(b, &byte, 1, &written), FT_OK);
  EXPECT_EQ(library->FT_GetBitMode(b, &pins), FT_OK);
  EXPECT_EQ(library->FT_Close(b), FT_OK);

  const auto log = emulator_->VendorRequests(chip);
  ASSERT_GT(log.size(), mark);
  // The low byte of wIndex selects the channel: 1 for A and 2 for B. Every request since the mark,
  // including those sent by opening and closing, must carry 2, since one with another value would
  // have acted on channel A or on the chip as a whole.
  for (std::size_t i = mark; i < log.size(); ++i) {
    EXPECT_EQ(log[i].index & 0xFF, 2) << "request 0x" << std::hex << int{log[i].request} << " wValue 0x"
                                      << log[i].value << " wIndex 0x" << log[i].index;
  }
  const auto afterA = emulator_->Channel(chip, 0);
  EXPECT_EQ(afterA.bitbang, channelA.bitbang);
  EXPECT_EQ(afterA.mask, channelA.mask);
  EXPECT_EQ(afterA.latency, channelA.latency);
  EXPECT_EQ(afterA.baud, channelA.baud);
  EXPECT_EQ(afterA.written, channelA.written);
  // This is read after `b` has been closed, so it also shows that closing leaves the mode, mask
  // and latency as they were set.
  const auto channelB = emulator_->Channel(chip, 1);
  EXPECT_TRUE(channelB.bitbang);
  EXPECT_EQ(channelB.mask, 0x0F);
  EXPECT_EQ(channelB.latency, 5);
  EXPECT_EQ(channelB.written, std::vector<std::uint8_t>{0x0F});
  // Channel A goes on as it was.
  byte = 0x80;
  EXPECT_EQ(library->FT_Write(a, &byte, 1, &written), FT_OK);
  EXPECT_EQ(emulator_->Channel(chip, 0).written.back(), 0x80);
  EXPECT_EQ(library->FT_Close(a), FT_OK);
}

}  // namespace
}  // namespace adapter::libftdi
