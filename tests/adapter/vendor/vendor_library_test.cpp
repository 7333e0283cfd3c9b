// The vendor binding, loaded at run time from a stand-in library that answers with the simulated bench.
#include "adapter/vendor/vendor_library.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "adapter/sim/demo_bench.h"

namespace adapter::vendor {
namespace {

class VendorLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests running in parallel apart; a folder left behind by
    // an earlier process with the same id is removed before the bench is created.
    dir_ = std::filesystem::temp_directory_path() /
           ("q7-d2xx-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::string error;
    ASSERT_TRUE(sim::CreateDemoBench(dir_, {}, error)) << error;
    // Set before any forwarded call: the shim reads this variable on each one and opens another
    // bench when the value differs, so a library still loaded from the previous test moves to this
    // folder.
    setenv("Q7_D2XX_BENCH", dir_.c_str(), 1);
    library_ = LoadVendorLibrary(Q7_D2XX_BENCH_SHIM, error);
    ASSERT_NE(library_, nullptr) << error;
  }
  void TearDown() override {
    // The binding is dropped first, while the bench folder it answers from still exists.
    library_.reset();
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
  std::unique_ptr<AdapterLibrary> library_;
};

TEST_F(VendorLibraryTest, ListsThroughTheLoadedLibraryWithinTheCallersTable) {
  // The shim answers this constant itself, without consulting the bench.
  EXPECT_EQ(library_->LibraryVersion(), std::optional<DWORD>(0x00030206));
  char a[64], b[64], guard[64];
  std::memset(guard, '#', sizeof guard);
  // Room for two names, then the null that ends the table. With three adapters attached the count
  // still says 3, but the third name has no slot, and the buffer behind the null must keep its
  // fill.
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
  // 0x9F makes D0-D4 and D7 outputs, so only those are compared: 0xFD & 0x9F = 0x9D. D5 and D6 are
  // inputs and may read either way.
  EXPECT_EQ(pins & 0x9F, 0x9D);

  char manufacturer[32] = {}, manufacturerId[16] = {}, description[64] = {}, serial[16] = {};
  // The caller supplies the header values and the four string buffers before the read, which fills
  // the buffers in place.
  FT_PROGRAM_DATA record{};
  record.Signature2 = 0xFFFFFFFF;
  record.Version = 1;
  record.Manufacturer = manufacturer;
  record.ManufacturerId = manufacturerId;
  record.Description = description;
  record.SerialNumber = serial;
  ASSERT_EQ(library_->FT_EE_Read(handle, &record), FT_OK);
  // The EEPROM holds the name without the channel letter that the listing shows as "DLP USB2232M
  // A".
  EXPECT_STREQ(description, "DLP USB2232M");
  EXPECT_EQ(record.Description, description);  // our pointers come back as they went
  std::strcpy(description, "Renamed");
  ASSERT_EQ(library_->FT_EE_Program(handle, &record), FT_OK);
  // Cleared so that "Renamed" can only come from the EEPROM, not from what strcpy left in the
  // buffer.
  std::memset(description, 0, sizeof description);
  ASSERT_EQ(library_->FT_EE_Read(handle, &record), FT_OK);
  EXPECT_STREQ(description, "Renamed");

  // Asked after the descriptor write, since the User Area's size depends on the length of the
  // descriptor's strings.
  DWORD size = 0;
  ASSERT_EQ(library_->FT_EE_UASize(handle, &size), FT_OK);
  ASSERT_GE(size, 11u);
  // Ten characters and a terminating zero, hence the minimum of 11 above; the zero is stored too.
  UCHAR text[11] = {'Q', 'u', 'o', 'r', 'i', 'n', '7', 'B', 'o', 'x', 0};
  ASSERT_EQ(library_->FT_EE_UAWrite(handle, text, sizeof text), FT_OK);
  UCHAR back[64] = {};
  DWORD read = 0;
  ASSERT_EQ(library_->FT_EE_UARead(handle, back, sizeof back, &read), FT_OK);
  EXPECT_STREQ(reinterpret_cast<char*>(back), "Quorin7Box");
  WORD word = 0;
  EXPECT_EQ(library_->FT_ReadEE(handle, 1, &word), FT_OK);
  // Word 1 of the EEPROM is the USB vendor ID.
  EXPECT_EQ(word, 0x0403);
  EXPECT_EQ(library_->FT_Close(handle), FT_OK);
}

TEST(VendorLibraryLoading, MissingLibraryOrFunctionGivesAMessageNotACrash) {
  std::string error;
  EXPECT_EQ(LoadVendorLibrary("/nonexistent/libftd2xx.so", error), nullptr);
  EXPECT_NE(error.find("could not be loaded"), std::string::npos) << error;
  EXPECT_NE(error.find("--d2xx=PATH"), std::string::npos) << error;
  // Emptied so the next checks cannot pass on the first failure's text.
  error.clear();
  EXPECT_EQ(LoadVendorLibrary(Q7_D2XX_PARTIAL_SHIM, error), nullptr);
  // Two missing functions are expected in one message, so the lookup must not stop at the first.
  // The comma in the last search matches FT_Open as a whole name in the list, not as the start of
  // a longer one.
  EXPECT_NE(error.find("FT_ListDevices"), std::string::npos) << error;
  EXPECT_NE(error.find("FT_GetLibraryVersion"), std::string::npos) << error;
  EXPECT_EQ(error.find("FT_Open,"), std::string::npos) << error;
}

}  // namespace
}  // namespace adapter::vendor
