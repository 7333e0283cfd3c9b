// The vendor binding, loaded at run time from a stand-in library that answers with the simulated bench.
#include "adapter/d2xx/vendor_library.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "adapter/sim/demo_bench.h"
#include "tests/scoped_env.h"

namespace adapter::vendor {
namespace {

class VendorLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { Load(Q7_D2XX_BENCH_SHIM); }
  // A fresh demo bench behind the stand-in library at `shim`, loaded through the binding.
  void Load(const char* shim) {
    library_.reset();
    dir_ = std::filesystem::temp_directory_path() /
           ("q7-d2xx-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::string error;
    ASSERT_TRUE(sim::CreateDemoBench(dir_, {}, error)) << error;
    benchVariable_.Set(dir_.string());
    library_ = LoadVendorLibrary(shim, error);
    ASSERT_NE(library_, nullptr) << error;
  }
  void TearDown() override {
    library_.reset();
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
  testing_support::ScopedEnv benchVariable_{"Q7_D2XX_BENCH", std::nullopt};
  std::unique_ptr<AdapterLibrary> library_;
};

TEST_F(VendorLibraryTest, ListsThroughTheLoadedLibraryWithinTheCallersTable) {
  EXPECT_EQ(library_->LibraryVersion(), std::optional<DWORD>(0x00030206));
  char a[64], b[64], guard[64];
  std::memset(guard, '#', sizeof guard);
  char* table[] = {a, b, nullptr, guard};
  DWORD count = 0;
  ASSERT_EQ(library_->FT_ListDevices(table, &count, FT_LIST_ALL | FT_OPEN_BY_DESCRIPTION), FT_OK);
  EXPECT_EQ(count, 3u);
  EXPECT_STREQ(a, "DLP USB232M");
  EXPECT_STREQ(b, "DLP USB2232M A");
  EXPECT_EQ(guard[0], '#');
  DWORD number = 0;
  EXPECT_EQ(library_->FT_ListDevices(&number, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
  EXPECT_EQ(number, 3u);
}

TEST_F(VendorLibraryTest, OpensDrivesPinsAndKeepsTheEepromThroughTheRecordBuffer) {
  FT_HANDLE handle = nullptr;
  ASSERT_EQ(library_->FT_Open(1, &handle), FT_OK);
  FT_DEVICE type = 99;
  ASSERT_EQ(library_->FT_GetDeviceInfo(handle, &type, nullptr, nullptr, nullptr, nullptr), FT_OK);
  EXPECT_EQ(type, FT_DEVICE_2232C);
  UCHAR byte = 0xFD;
  DWORD written = 0;
  EXPECT_EQ(library_->FT_SetBitMode(handle, 0x9F, FT_BITMODE_ASYNC_BITBANG), FT_OK);
  EXPECT_EQ(library_->FT_Write(handle, &byte, 1, &written), FT_OK);
  EXPECT_EQ(written, 1u);
  UCHAR pins = 0;
  EXPECT_EQ(library_->FT_GetBitMode(handle, &pins), FT_OK);
  EXPECT_EQ(pins & 0x9F, 0x9D);

  char manufacturer[kManufacturerBufferSize + 1] = {}, manufacturerId[kManufacturerIdBufferSize + 1] = {},
                                              description[kDescriptionBufferSize + 1] = {},
                                              serial[kSerialNumberBufferSize + 1] = {};
  FT_PROGRAM_DATA record{};
  record.Signature2 = 0xFFFFFFFF;
  record.Version = 1;
  record.Manufacturer = manufacturer;
  record.ManufacturerId = manufacturerId;
  record.Description = description;
  record.SerialNumber = serial;
  ASSERT_EQ(library_->FT_EE_Read(handle, &record), FT_OK);
  EXPECT_STREQ(description, "DLP USB2232M");
  EXPECT_EQ(record.Description, description);  // our pointers come back as they went
  std::strcpy(description, "Renamed");
  ASSERT_EQ(library_->FT_EE_Program(handle, &record), FT_OK);
  std::memset(description, 0, sizeof description);
  ASSERT_EQ(library_->FT_EE_Read(handle, &record), FT_OK);
  EXPECT_STREQ(description, "Renamed");

  DWORD size = 0;
  ASSERT_EQ(library_->FT_EE_UASize(handle, &size), FT_OK);
  ASSERT_GE(size, 11u);
  UCHAR text[11] = {'Q', 'u', 'o', 'r', 'i', 'n', '7', 'B', 'o', 'x', 0};
  ASSERT_EQ(library_->FT_EE_UAWrite(handle, text, sizeof text), FT_OK);
  UCHAR back[64] = {};
  DWORD read = 0;
  ASSERT_EQ(library_->FT_EE_UARead(handle, back, sizeof back, &read), FT_OK);
  EXPECT_STREQ(reinterpret_cast<char*>(back), "Quorin7Box");
  WORD word = 0;
  EXPECT_EQ(library_->FT_ReadEE(handle, 1, &word), FT_OK);
  EXPECT_EQ(word, 0x0403);
  EXPECT_EQ(library_->FT_Close(handle), FT_OK);
}

// The number is the library's own: the Windows library's 2.x/3.x, the Linux library's 1.4.x, or nothing from
// a library without FT_GetLibraryVersion, which still binds and works.
TEST_F(VendorLibraryTest, ReportsTheVersionRowAsTheLibraryNumbersItAndBindsWithoutOne) {
  struct Case {
    const char* shim;
    std::optional<DWORD> version;
  };
  const Case cases[] = {{Q7_D2XX_BENCH_SHIM, 0x00030206},
                        {Q7_D2XX_LINUX_SHIM, 0x00010404},
                        {Q7_D2XX_NOVERSION_SHIM, std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shim);
    Load(c.shim);
    ASSERT_NE(library_, nullptr);
    EXPECT_EQ(library_->LibraryVersion(), c.version);
    DWORD number = 0;
    EXPECT_EQ(library_->FT_ListDevices(&number, nullptr, FT_LIST_NUMBER_ONLY), FT_OK);
    EXPECT_EQ(number, 3u);
  }
}

// A library whose record runs past BIsVCP writes its newer fields into the binding's own buffer: the
// caller's record and whatever lies behind it stay as they were, every field up to BIsVCP comes back, and
// the library always finds the newer fields zeroed (it refuses the call otherwise).
TEST_F(VendorLibraryTest, ALibraryWritingPastBIsVcpHarmsNothing) {
  Load(Q7_D2XX_LINUX_SHIM);
  FT_HANDLE handle = nullptr;
  ASSERT_EQ(library_->FT_Open(1, &handle), FT_OK);  // the FT2232C: the record's every field is used
  struct {
    FT_PROGRAM_DATA record;
    unsigned char behind[kRecordBufferSize];
  } caller;
  std::memset(&caller, 0, sizeof caller);
  std::memset(caller.behind, 0x5C, sizeof caller.behind);
  char manufacturer[kManufacturerBufferSize + 1] = {}, manufacturerId[kManufacturerIdBufferSize + 1] = {},
                                              description[kDescriptionBufferSize + 1] = {},
                                              serial[kSerialNumberBufferSize + 1] = {};
  FT_PROGRAM_DATA& record = caller.record;
  auto prepare = [&] {
    record = FT_PROGRAM_DATA{};
    record.Signature2 = 0xFFFFFFFF;
    record.Version = 1;
    record.Manufacturer = manufacturer;
    record.ManufacturerId = manufacturerId;
    record.Description = description;
    record.SerialNumber = serial;
  };
  prepare();
  ASSERT_EQ(library_->FT_EE_Read(handle, &record), FT_OK);
  EXPECT_STREQ(description, "DLP USB2232M");
  EXPECT_EQ(record.Description, description);
  EXPECT_EQ(record.VendorId, 0x0403);
  EXPECT_EQ(record.BIsVCP, 1);  // the demo adapter's channel B uses the VCP driver
  for (unsigned char b : caller.behind) ASSERT_EQ(b, 0x5C) << "the library wrote past the caller's record";

  // Twice, so that the fill of one call is never handed to the next one.
  for (UCHAR vcp : {0, 1}) {
    SCOPED_TRACE(static_cast<int>(vcp));
    record.BIsVCP = vcp;
    std::strcpy(description, "Longer record");
    ASSERT_EQ(library_->FT_EE_Program(handle, &record), FT_OK);
    prepare();
    ASSERT_EQ(library_->FT_EE_Read(handle, &record), FT_OK);
    EXPECT_STREQ(description, "Longer record");
    EXPECT_EQ(record.BIsVCP, vcp);
    EXPECT_EQ(record.Signature2, 0xFFFFFFFFu);
    for (unsigned char b : caller.behind) ASSERT_EQ(b, 0x5C);
  }
  EXPECT_EQ(library_->FT_EE_Read(handle, nullptr), FT_INVALID_PARAMETER);
  EXPECT_EQ(library_->FT_Close(handle), FT_OK);
}

// On a chip with a record block of its own the library is asked with the chip's version; the caller gets
// back the blocks its own version has, and nothing beyond them is written into its record.
TEST_F(VendorLibraryTest, TheChipsRecordVersionIsPassedAndTheCallerGetsTheBlocksItsVersionHas) {
  library_.reset();
  std::filesystem::remove_all(dir_);
  std::string error;
  ASSERT_TRUE(sim::CreateDemoBench(dir_, {.everyChip = true}, error)) << error;
  library_ = LoadVendorLibrary(Q7_D2XX_BENCH_SHIM, error);
  ASSERT_NE(library_, nullptr) << error;
  constexpr int kFt232r = 4;  // BM, AM, FT2232C A and B, then the FT232R
  FT_HANDLE handle = nullptr;
  ASSERT_EQ(library_->FT_Open(kFt232r, &handle), FT_OK);
  FT_DEVICE type = 0;
  ASSERT_EQ(library_->FT_GetDeviceInfo(handle, &type, nullptr, nullptr, nullptr, nullptr), FT_OK);
  ASSERT_EQ(type, FT_DEVICE_232R);
  char manufacturer[kManufacturerBufferSize + 1] = {}, manufacturerId[kManufacturerIdBufferSize + 1] = {},
                                              description[kDescriptionBufferSize + 1] = {},
                                              serial[kSerialNumberBufferSize + 1] = {};
  for (const DWORD version : {kRecordVersion2232C, kRecordVersion232R}) {
    SCOPED_TRACE(version);
    FT_PROGRAM_DATA record{};
    std::memset(&record, 0xEE, sizeof record);
    record.Signature1 = 0;
    record.Signature2 = 0xFFFFFFFF;
    record.Version = version;
    record.Manufacturer = manufacturer;
    record.ManufacturerId = manufacturerId;
    record.Description = description;
    record.SerialNumber = serial;
    ASSERT_EQ(library_->FT_EE_Read(handle, &record), FT_OK);
    EXPECT_EQ(record.Version, version);
    EXPECT_STREQ(description, "Quorin7Box 232R");
    // The FT232R's factory CBUS0 (TXLED#) only where the caller's record has the block.
    EXPECT_EQ(record.Cbus0, version >= kRecordVersion232R ? 3 : 0xEE);
    EXPECT_EQ(record.SerNumEnableR, version >= kRecordVersion232R ? 1 : 0xEE);
    EXPECT_EQ(record.PullDownEnable7, 0xEE) << "the FT2232H's block is beyond every version asked";
  }
  EXPECT_EQ(library_->FT_Close(handle), FT_OK);
}

TEST(VendorLibraryLoading, MissingLibraryOrFunctionGivesAMessageNotACrash) {
  std::string error;
  EXPECT_EQ(LoadVendorLibrary("/nonexistent/libftd2xx.so", error), nullptr);
  EXPECT_NE(error.find("could not be loaded"), std::string::npos) << error;
  EXPECT_NE(error.find("--d2xx=PATH"), std::string::npos) << error;
  error.clear();
  EXPECT_EQ(LoadVendorLibrary(Q7_D2XX_PARTIAL_SHIM, error), nullptr);
  EXPECT_NE(error.find("FT_ListDevices"), std::string::npos) << error;
  EXPECT_EQ(error.find("FT_GetLibraryVersion"), std::string::npos) << "optional, never named: " << error;
  EXPECT_EQ(error.find("FT_Open,"), std::string::npos) << error;
}

}  // namespace
}  // namespace adapter::vendor
