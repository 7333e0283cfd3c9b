// The FT232R, FT2232H, FT4232H, FT232H and FT-X through the libftdi backend on emulated chips: their
// listing, the FT232R's write rules, descriptor and User Area writes that keep the chip's own fields,
// bit-bang on every channel, and libftdi's own EEPROM decoder agreeing with our codec on what both read.
#include <ftdi.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "adapter/adapter_library.h"
#include "adapter/chips.h"
#include "adapter/eeprom/codec.h"
#include "adapter/libftdi/libftdi_library.h"
#include "adapter/sim/board.h"
#include "adapter/sim/board_model.h"
#include "tests/adapter/libftdi/ftdi_emulator.h"
#include "tests/adapter/real_images.h"
#include "tests/adapter/record_buffers.h"
#include "tests/adapter/sim/bench_fixture.h"
#include "tests/adapter/sim/core_run.h"

namespace adapter::libftdi {
namespace {

using adapter::testing::EmulatedChipSpec;
using adapter::testing::FtdiEmulator;
using adapter::testing::RecordBuffers;
using adapter::testing::VendorRequest;

// A programmed image of `chip` on `words` with every chip field set to something other than a fresh
// record's, so that a write that dropped one shows.
eeprom::Image ChipImage(eeprom::Chip chip, std::size_t words, const std::string& description) {
  eeprom::Descriptor d;
  FT_PROGRAM_DATA& r = d.record;
  r.Signature2 = 0xFFFFFFFF;
  r.Version = FindEepromRules(chip)->recordVersion;
  r.VendorId = 0x0403;
  r.ProductId = FindChip(chip)->productId;
  r.MaxPower = 200;
  r.SelfPowered = 1;
  r.PullDownEnable = r.PullDownEnableR = r.PullDownEnable7 = r.PullDownEnable8 = r.PullDownEnableH = 1;
  r.SerNumEnable = r.SerNumEnableR = r.SerNumEnable7 = r.SerNumEnable8 = r.SerNumEnableH = 1;
  // FT232R
  r.HighDriveIOs = r.RIsD2XX = r.InvertRTS = r.InvertDCD = 1;
  r.Cbus0 = 0x0A, r.Cbus1 = 0x01, r.Cbus2 = 0x06, r.Cbus3 = 0x0B, r.Cbus4 = 0x09;
  // FT2232H
  r.IFAIsFifo7 = 1, r.BIsVCP7 = 1, r.IFBIsFifoTar7 = 1, r.PowerSaveEnable = 1;
  r.ALDriveCurrent = 8, r.AHDriveCurrent = 16, r.AHSchmittInput = 1, r.BLDriveCurrent = 12, r.BLSlowSlew = 1;
  r.BHDriveCurrent = 4;
  // FT4232H
  r.AIsVCP8 = r.DIsVCP8 = r.BRIIsTXDEN = r.CRIIsTXDEN = 1;
  r.ADriveCurrent = 16, r.BDriveCurrent = 8, r.CDriveCurrent = 12, r.CSchmittInput = 1, r.DDriveCurrent = 4;
  // FT232H
  r.IsFifoH = r.IsVCPH = r.PowerSaveEnableH = r.FT1248LsbH = 1;
  r.ADDriveCurrentH = 12, r.ADSlowSlewH = 1;
  r.Cbus0H = 1, r.Cbus3H = 2, r.Cbus5H = 8, r.Cbus9H = 9;
  d.manufacturer = "Maker";
  d.description = description;
  d.serialNumber = "QB000001";
  eeprom::Image image(words, 0xFFFF);
  EXPECT_EQ(eeprom::EncodeOnto({chip, words}, d, image), FT_OK);
  return image;
}

// One emulated bus with one chip of each newer kind, in this listing order, and the backend on it.
class EmulatedChips : public ::testing::Test {
 protected:
  static constexpr int kR = 0, kH2 = 1, kH4 = 2, kH = 3, kX = 4, kUnknown = 5;  // chip numbers

  void SetUp() override {
    auto plug = [&](eeprom::Chip chip, std::size_t words, eeprom::Image image, std::uint16_t bcd = 0) {
      EmulatedChipSpec spec;
      spec.chip = chip;
      spec.eepromWords = words;
      spec.eeprom = std::move(image);
      spec.bcdDevice = bcd;
      emulator_.Plug(spec);
    };
    plug(eeprom::Chip::FT232R, 0, ChipImage(eeprom::Chip::FT232R, 64, "R adapter"));
    plug(eeprom::Chip::FT2232H, 64, adapter::testing::WordsOf(adapter::testing::kRealFt2232h93c46));
    plug(eeprom::Chip::FT4232H, 128, ChipImage(eeprom::Chip::FT4232H, 128, "Quad"));
    plug(eeprom::Chip::FT232H, 256, ChipImage(eeprom::Chip::FT232H, 256, "Single"));
    plug(eeprom::Chip::FTX, 0, {});
    // A chip whose bcdDevice the table does not know (an FT2232HA reports 0x3500).
    plug(eeprom::Chip::BM, 0, {}, 0x3500);
    std::string error;
    library_ = LibftdiLibrary::Create(error);  // after the emulator, or it sees no devices
    ASSERT_NE(library_, nullptr) << error;
  }
  void TearDown() override { library_.reset(); }

  FT_HANDLE Open(int position) {
    FT_HANDLE h = nullptr;
    EXPECT_EQ(library_->FT_Open(position, &h), FT_OK) << library_->LastErrorText();
    return h;
  }

  FtdiEmulator emulator_;
  std::unique_ptr<LibftdiLibrary> library_;
};

// Listing positions: R 0, 2232H 1-2, 4232H 3-6, 232H 7, FT-X 8, the unknown chip 9.
constexpr int kPositionR = 0, kPosition2232hA = 1, kPosition4232hA = 3, kPosition232h = 7, kPositionX = 8;

TEST_F(EmulatedChips, EachChipIsListedByItsTypeAndChannelsAndAnUnknownOneAsUnknown) {
  struct Entry {
    const char* description;
    FT_DEVICE type;
  };
  const std::vector<Entry> entries = {
      {"R adapter", FT_DEVICE_232R},
      {"MiniTiouner-Express A", FT_DEVICE_2232H},
      {"MiniTiouner-Express B", FT_DEVICE_2232H},
      {"Quad A", FT_DEVICE_4232H},
      {"Quad B", FT_DEVICE_4232H},
      {"Quad C", FT_DEVICE_4232H},
      {"Quad D", FT_DEVICE_4232H},
      {"Single", FT_DEVICE_232H},
      {"", FT_DEVICE_X_SERIES},
      {"USB <-> Serial", FT_DEVICE_UNKNOWN},
  };
  DWORD count = 0;
  ASSERT_EQ(library_->FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
  ASSERT_EQ(count, entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    FT_HANDLE h = Open(static_cast<int>(i));
    FT_DEVICE type = 99;
    char serial[kSerialNumberBufferSize] = {}, description[kDescriptionBufferSize] = {};
    ASSERT_EQ(library_->FT_GetDeviceInfo(h, &type, nullptr, serial, description, nullptr), FT_OK);
    EXPECT_EQ(type, entries[i].type);
    EXPECT_STREQ(description, entries[i].description);
    EXPECT_EQ(library_->FT_Close(h), FT_OK);
  }
  EXPECT_EQ(TypeName(FT_DEVICE_UNKNOWN), "UNKNOWN");
}

// The FT232R takes its words at latency 0x77 only, in aligned pairs, and has no erase: the backend sets
// the latency for the writes and back afterwards, writes whole pairs, and refuses the erase unsent.
TEST_F(EmulatedChips, TheFt232rIsWrittenAtItsLatencyInWholePairsAndNeverErased) {
  FT_HANDLE h = Open(kPositionR);
  ASSERT_EQ(library_->FT_SetLatencyTimer(h, 2), FT_OK);
  const std::string signature("Quorin7Box\0", 11);
  ASSERT_EQ(library_->FT_EE_UAWrite(h, reinterpret_cast<UCHAR*>(const_cast<char*>(signature.data())),
                                    static_cast<DWORD>(signature.size())),
            FT_OK)
      << library_->LastErrorText();
  EXPECT_EQ(emulator_.EepromTransfers(kR).ignoredWrites, 0u);
  UCHAR back[16] = {};
  DWORD got = 0;
  ASSERT_EQ(library_->FT_EE_UARead(h, back, sizeof back, &got), FT_OK);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), signature.size()), signature);

  // The latency goes to 0x77 before the first word write and back to the program's 2 ms after them.
  const std::vector<VendorRequest> requests = emulator_.VendorRequests(kR);
  std::vector<std::uint16_t> latencies;
  std::vector<std::uint16_t> writes;
  bool writeBeforeLatency = false;
  for (const VendorRequest& r : requests) {
    if (r.request == 0x09) latencies.push_back(r.value);
    if (r.request == 0x91) {
      writeBeforeLatency = writeBeforeLatency || latencies.size() < 2;
      writes.push_back(r.index);
    }
  }
  EXPECT_EQ(latencies, (std::vector<std::uint16_t>{2, 0x77, 2}));
  EXPECT_FALSE(writeBeforeLatency);
  ASSERT_FALSE(writes.empty());
  for (std::size_t i = 0; i < writes.size(); i += 2) {
    ASSERT_LT(i + 1, writes.size());
    EXPECT_EQ(writes[i] % 2, 0) << "pair " << i / 2;
    EXPECT_EQ(writes[i + 1], writes[i] + 1);
  }
  EXPECT_EQ(writes.back(), 63);
  EXPECT_EQ(emulator_.Channel(kR, 0).latency, 2);

  // A lone even word is only latched by the chip: nothing changes until its odd partner is written.
  const eeprom::Image before = emulator_.Eeprom(kR);
  ASSERT_EQ(library_->FT_WriteEE(h, 0x30, 0x1234), FT_OK);
  EXPECT_EQ(emulator_.Eeprom(kR)[0x30], before[0x30]);
  ASSERT_EQ(library_->FT_WriteEE(h, 0x31, 0x5678), FT_OK);
  EXPECT_EQ(emulator_.Eeprom(kR)[0x30], 0x1234);
  EXPECT_EQ(emulator_.Eeprom(kR)[0x31], 0x5678);

  const std::size_t erases = emulator_.EepromTransfers(kR).erases;
  EXPECT_EQ(library_->FT_EraseEE(h), FT_NOT_SUPPORTED);
  EXPECT_EQ(library_->LastErrorText(), kNoEraseCommandText);
  EXPECT_EQ(emulator_.EepromTransfers(kR).erases, erases);
  EXPECT_EQ(library_->FT_Close(h), FT_OK);
}

// A descriptor write from the configurator's version 1 record keeps every field of the chip's own block as
// read, and a User Area write keeps the descriptor: on each chip whose EEPROM is laid out.
TEST_F(EmulatedChips, DescriptorAndUserAreaWritesKeepTheChipsOwnFields) {
  struct Case {
    int position;
    int chip;
    eeprom::Chip kind;
  };
  for (const Case& c :
       {Case{kPositionR, kR, eeprom::Chip::FT232R}, Case{kPosition2232hA + 1, kH2, eeprom::Chip::FT2232H},
        Case{kPosition4232hA + 3, kH4, eeprom::Chip::FT4232H},
        Case{kPosition232h, kH, eeprom::Chip::FT232H}}) {
    SCOPED_TRACE(FindChip(c.kind)->name);
    FT_HANDLE h = Open(c.position);
    const eeprom::Image before = emulator_.Eeprom(c.chip);
    RecordBuffers full;
    full.record.Version = FindEepromRules(c.kind)->recordVersion;
    ASSERT_EQ(library_->FT_EE_Read(h, &full.record), FT_OK) << library_->LastErrorText();

    RecordBuffers older;  // version 1
    ASSERT_EQ(library_->FT_EE_Read(h, &older.record), FT_OK);
    std::strcpy(older.description, "Renamed");
    ASSERT_EQ(library_->FT_EE_Program(h, &older.record), FT_OK) << library_->LastErrorText();
    const char signature[] = "Quorin7Box";
    ASSERT_EQ(library_->FT_EE_UAWrite(h, reinterpret_cast<UCHAR*>(const_cast<char*>(signature)), 10), FT_OK)
        << library_->LastErrorText();

    RecordBuffers after;
    after.record.Version = full.record.Version;
    ASSERT_EQ(library_->FT_EE_Read(h, &after.record), FT_OK);
    EXPECT_STREQ(after.description, "Renamed");
    // Every numeric field but the string pointers is as before.
    FT_PROGRAM_DATA a = full.record, b = after.record;
    a.Manufacturer = a.ManufacturerId = a.Description = a.SerialNumber = nullptr;
    b.Manufacturer = b.ManufacturerId = b.Description = b.SerialNumber = nullptr;
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    // The header in front of the strings is as before, byte for byte, but for the string slots.
    const eeprom::Image now = emulator_.Eeprom(c.chip);
    for (std::size_t k = 0; k < 7; ++k) EXPECT_EQ(now[k], before[k]) << "word " << k;
    for (std::size_t k = 10; k < FindEepromRules(c.kind)->headerEnd / 2; ++k)
      EXPECT_EQ(now[k], before[k]) << "word " << k;
    EXPECT_EQ(library_->FT_Close(h), FT_OK);
  }
}

// Asynchronous bit-bang on every channel of every chip with D0-D7: the pins written read back, through
// each channel's own wIndex and endpoints; the FT-X is refused with its text.
TEST_F(EmulatedChips, EveryChannelWithD0ToD7DoesBitBangAndTheFtxIsRefused) {
  struct Case {
    int position;
    int chip;
    int channel;
  };
  for (const Case& c :
       {Case{kPositionR, kR, 0}, Case{kPosition2232hA, kH2, 0}, Case{kPosition2232hA + 1, kH2, 1},
        Case{kPosition4232hA, kH4, 0}, Case{kPosition4232hA + 1, kH4, 1}, Case{kPosition4232hA + 2, kH4, 2},
        Case{kPosition4232hA + 3, kH4, 3}, Case{kPosition232h, kH, 0}}) {
    SCOPED_TRACE(c.position);
    FT_HANDLE h = Open(c.position);
    ASSERT_EQ(library_->FT_SetBitMode(h, 0xFF, FT_BITMODE_ASYNC_BITBANG), FT_OK);
    UCHAR byte = static_cast<UCHAR>(0x3C + c.position);
    DWORD written = 0;
    ASSERT_EQ(library_->FT_Write(h, &byte, 1, &written), FT_OK);
    UCHAR pins = 0;
    ASSERT_EQ(library_->FT_GetBitMode(h, &pins), FT_OK);
    EXPECT_EQ(pins, byte);
    const auto record = emulator_.Channel(c.chip, c.channel);
    EXPECT_TRUE(record.bitbang);
    ASSERT_FALSE(record.written.empty());
    EXPECT_EQ(record.written.back(), byte);
    EXPECT_EQ(library_->FT_Close(h), FT_OK);
  }
  FT_HANDLE x = Open(kPositionX);
  EXPECT_EQ(library_->FT_SetBitMode(x, 0xFF, FT_BITMODE_ASYNC_BITBANG), FT_NOT_SUPPORTED);
  EXPECT_EQ(library_->LastErrorText(), kFtxNoBitBangText);
  DWORD size = 0;
  EXPECT_EQ(library_->FT_EE_UASize(x, &size), FT_NOT_SUPPORTED);
  EXPECT_EQ(library_->LastErrorText(), EepromRefusalText(FT_DEVICE_X_SERIES));
  EXPECT_EQ(library_->FT_Close(x), FT_OK);
}

// libftdi's own decoder, reading each chip as it reads a real one (open, ftdi_read_eeprom,
// ftdi_eeprom_decode), agrees with our codec on every field both decode.
TEST_F(EmulatedChips, LibftdisOwnDecoderAgreesWithOurCodec) {
  struct Case {
    int position;
    eeprom::Chip kind;
    int chip;  // the emulator's chip number: its USB address is the number + 2 on bus 1
  };
  for (const Case& c :
       {Case{kPositionR, eeprom::Chip::FT232R, kR}, Case{kPosition2232hA, eeprom::Chip::FT2232H, kH2},
        Case{kPosition4232hA, eeprom::Chip::FT4232H, kH4}, Case{kPosition232h, eeprom::Chip::FT232H, kH}}) {
    SCOPED_TRACE(FindChip(c.kind)->name);
    RecordBuffers ours;
    ours.record.Version = FindEepromRules(c.kind)->recordVersion;
    {
      FT_HANDLE h = Open(c.position);
      ASSERT_EQ(library_->FT_EE_Read(h, &ours.record), FT_OK) << library_->LastErrorText();
      ASSERT_EQ(library_->FT_Close(h), FT_OK);
    }
    const FT_PROGRAM_DATA& r = ours.record;

    ftdi_context* ctx = ftdi_new();
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(ftdi_usb_open_bus_addr(ctx, 1, static_cast<std::uint8_t>(c.chip + 2)), 0)
        << ftdi_get_error_string(ctx);
    ASSERT_EQ(ftdi_read_eeprom(ctx), 0) << ftdi_get_error_string(ctx);
    ASSERT_EQ(ftdi_eeprom_decode(ctx, 0), 0) << ftdi_get_error_string(ctx);
    auto value = [&](ftdi_eeprom_value name) {
      int v = -1;
      EXPECT_EQ(ftdi_get_eeprom_value(ctx, name, &v), 0) << name;
      return v;
    };
    char manufacturer[64] = {}, product[64] = {}, serial[64] = {};
    ASSERT_EQ(ftdi_eeprom_get_strings(ctx, manufacturer, sizeof manufacturer, product, sizeof product, serial,
                                      sizeof serial),
              0);
    EXPECT_STREQ(manufacturer, ours.manufacturer);
    EXPECT_STREQ(product, ours.description);
    EXPECT_STREQ(serial, ours.serial);
    EXPECT_EQ(value(VENDOR_ID), r.VendorId);
    EXPECT_EQ(value(PRODUCT_ID), r.ProductId);
    EXPECT_EQ(value(SELF_POWERED) != 0, r.SelfPowered != 0);
    EXPECT_EQ(value(REMOTE_WAKEUP) != 0, r.RemoteWakeup != 0);
    EXPECT_EQ(value(MAX_POWER), r.MaxPower);
    EXPECT_EQ(value(USE_SERIAL) != 0, r.SerNumEnable != 0);
    EXPECT_EQ(value(SUSPEND_PULL_DOWNS) != 0, r.PullDownEnable != 0);
    auto drive = [](UCHAR milliamps) { return milliamps / 4 - 1; };
    auto mode = [](UCHAR fifo, UCHAR cpu, UCHAR fast) { return fifo ? 1 : cpu ? 4 : fast ? 2 : 0; };
    switch (c.kind) {
      case eeprom::Chip::FT232R:
        EXPECT_EQ(value(CBUS_FUNCTION_0), r.Cbus0);
        EXPECT_EQ(value(CBUS_FUNCTION_1), r.Cbus1);
        EXPECT_EQ(value(CBUS_FUNCTION_2), r.Cbus2);
        EXPECT_EQ(value(CBUS_FUNCTION_3), r.Cbus3);
        EXPECT_EQ(value(CBUS_FUNCTION_4), r.Cbus4);
        EXPECT_EQ(value(INVERT), r.InvertTXD | r.InvertRXD << 1 | r.InvertRTS << 2 | r.InvertCTS << 3 |
                                     r.InvertDTR << 4 | r.InvertDSR << 5 | r.InvertDCD << 6 |
                                     r.InvertRI << 7);
        EXPECT_EQ(value(HIGH_CURRENT) != 0, r.HighDriveIOs != 0);
        EXPECT_EQ(value(EXTERNAL_OSCILLATOR) != 0, r.UseExtOsc != 0);
        // libftdi reads the driver bit as we do: set is the D2XX driver, which it reports as "not VCP".
        EXPECT_EQ(value(CHANNEL_A_DRIVER) != 0, r.RIsD2XX == 0);
        break;
      case eeprom::Chip::FT2232H:
        EXPECT_EQ(value(CHANNEL_A_TYPE), mode(r.IFAIsFifo7, r.IFAIsFifoTar7, r.IFAIsFastSer7));
        EXPECT_EQ(value(CHANNEL_B_TYPE), mode(r.IFBIsFifo7, r.IFBIsFifoTar7, r.IFBIsFastSer7));
        EXPECT_EQ(value(CHANNEL_A_DRIVER) != 0, r.AIsVCP7 != 0);
        EXPECT_EQ(value(CHANNEL_B_DRIVER) != 0, r.BIsVCP7 != 0);
        EXPECT_EQ(value(SUSPEND_DBUS7) != 0, r.PowerSaveEnable != 0);
        EXPECT_EQ(value(GROUP0_DRIVE), drive(r.ALDriveCurrent));
        EXPECT_EQ(value(GROUP1_DRIVE), drive(r.AHDriveCurrent));
        EXPECT_EQ(value(GROUP2_DRIVE), drive(r.BLDriveCurrent));
        EXPECT_EQ(value(GROUP3_DRIVE), drive(r.BHDriveCurrent));
        EXPECT_EQ(value(GROUP1_SCHMITT) != 0, r.AHSchmittInput != 0);
        EXPECT_EQ(value(GROUP2_SLEW) != 0, r.BLSlowSlew != 0);
        break;
      case eeprom::Chip::FT4232H:
        EXPECT_EQ(value(CHANNEL_A_DRIVER) != 0, r.AIsVCP8 != 0);
        EXPECT_EQ(value(CHANNEL_B_DRIVER) != 0, r.BIsVCP8 != 0);
        EXPECT_EQ(value(CHANNEL_C_DRIVER) != 0, r.CIsVCP8 != 0);
        EXPECT_EQ(value(CHANNEL_D_DRIVER) != 0, r.DIsVCP8 != 0);
        EXPECT_EQ(value(CHANNEL_A_RS485) != 0, r.ARIIsTXDEN != 0);
        EXPECT_EQ(value(CHANNEL_B_RS485) != 0, r.BRIIsTXDEN != 0);
        EXPECT_EQ(value(CHANNEL_C_RS485) != 0, r.CRIIsTXDEN != 0);
        EXPECT_EQ(value(CHANNEL_D_RS485) != 0, r.DRIIsTXDEN != 0);
        EXPECT_EQ(value(GROUP0_DRIVE), drive(r.ADriveCurrent));
        EXPECT_EQ(value(GROUP1_DRIVE), drive(r.BDriveCurrent));
        EXPECT_EQ(value(GROUP2_DRIVE), drive(r.CDriveCurrent));
        EXPECT_EQ(value(GROUP3_DRIVE), drive(r.DDriveCurrent));
        EXPECT_EQ(value(GROUP2_SCHMITT) != 0, r.CSchmittInput != 0);
        break;
      case eeprom::Chip::FT232H:
        EXPECT_EQ(value(CHANNEL_A_TYPE), r.IsFT1248H ? 8 : mode(r.IsFifoH, r.IsFifoTarH, r.IsFastSerH));
        EXPECT_EQ(value(CHANNEL_A_DRIVER) != 0, r.IsVCPH != 0);
        EXPECT_EQ(value(POWER_SAVE) != 0, r.PowerSaveEnableH != 0);
        EXPECT_EQ(value(DATA_ORDER) != 0, r.FT1248LsbH != 0);
        EXPECT_EQ(value(CLOCK_POLARITY) != 0, r.FT1248CpolH != 0);
        EXPECT_EQ(value(FLOW_CONTROL) != 0, r.FT1248FlowControlH != 0);
        EXPECT_EQ(value(CBUS_FUNCTION_0), r.Cbus0H);
        EXPECT_EQ(value(CBUS_FUNCTION_3), r.Cbus3H);
        EXPECT_EQ(value(CBUS_FUNCTION_5), r.Cbus5H);
        EXPECT_EQ(value(CBUS_FUNCTION_9), r.Cbus9H);
        // Both read ADBUS from the low nibble of byte 0x0C. For ACBUS they differ by design: we read the
        // high nibble of 0x0C (as the FT2232H keeps channel A's groups), libftdi the low nibble of 0x0D.
        EXPECT_EQ(value(GROUP0_DRIVE), drive(r.ADDriveCurrentH));
        EXPECT_EQ(value(GROUP0_SLEW) != 0, r.ADSlowSlewH != 0);
        break;
      default:
        break;
    }
    ftdi_usb_close(ctx);
    ftdi_free(ctx);
  }
}

// One complete run through the programmer core on the FT4232H's channel D: its own interface, endpoints
// 0x08/0x87 and wIndex 4 all the way, the other channels untouched.
TEST(EmulatedChipRun, ACompleteRunOnTheFt4232hsChannelDLeavesTheImagesInTheTarget) {
  sim::testing::TempDir dir;
  std::string error;
  std::shared_ptr<sim::PinDevice> board =
      sim::CreateBoard(nlohmann::json{{"ack", "instant"}}, dir.path(), error);
  ASSERT_NE(board, nullptr) << error;
  FtdiEmulator emulator;
  EmulatedChipSpec spec;
  spec.chip = eeprom::Chip::FT4232H;
  spec.eepromWords = 128;
  spec.eeprom = ChipImage(eeprom::Chip::FT4232H, 128, "Quad");
  const std::string signature("Quorin7Box\0", 11);
  ASSERT_EQ(eeprom::WriteUserArea({eeprom::Chip::FT4232H, 128}, spec.eeprom,
                                  reinterpret_cast<const std::uint8_t*>(signature.data()),
                                  static_cast<DWORD>(signature.size())),
            FT_OK);
  spec.pins.assign(4, nullptr);
  spec.pins[3] = board;
  emulator.Plug(spec);
  auto library = LibftdiLibrary::Create(error);
  ASSERT_NE(library, nullptr) << error;

  std::vector<std::uint8_t> program(2048), data(64);
  for (std::size_t i = 0; i < program.size(); ++i) program[i] = static_cast<std::uint8_t>(i * 13 + 5);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(0xC0 + i);
  std::ofstream(dir.path() / "program.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(program.data()), static_cast<std::streamsize>(program.size()));
  std::ofstream(dir.path() / "data.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  {
    sim::testing::CoreRun run(*library, dir.path() / "program.bin", dir.path() / "data.bin");
    ASSERT_TRUE(run.Open(3)) << run.Errors();
    EXPECT_EQ(run.Run(), programmer::RunOutcome::Completed) << run.Errors();
    run.Release();
  }
  auto* programmer = dynamic_cast<sim::ProgrammerBoard*>(board.get());
  ASSERT_NE(programmer, nullptr);
  EXPECT_TRUE(programmer->Violations().empty()) << programmer->Violations().front();
  EXPECT_EQ(programmer->RunState(), "completed");
  for (int channel = 0; channel < 3; ++channel) EXPECT_TRUE(emulator.Channel(0, channel).written.empty());
  bool channelD = false;
  for (const VendorRequest& r : emulator.VendorRequests(0))
    channelD = channelD || (r.request == 0x0B && r.index == 4);
  EXPECT_TRUE(channelD) << "bit mode set with wIndex 4";
}

}  // namespace
}  // namespace adapter::libftdi
