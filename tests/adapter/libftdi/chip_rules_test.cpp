// The rules of real FTDI chips that need no USB: types, listed names and baud-rate divisors.
#include "adapter/libftdi/chip_rules.h"

#include <gtest/gtest.h>

#include "adapter/libftdi/libftdi_library.h"

namespace adapter::libftdi {
namespace {

TEST(ChipRules, DeviceTypeFollowsBcdDeviceInTheVendorsNumbering) {
  struct Case {
    std::uint16_t bcd;
    bool serial;
    FT_DEVICE type;
  };
  for (const Case& c : {Case{0x0400, true, FT_DEVICE_BM}, Case{0x0400, false, FT_DEVICE_BM},
                        Case{0x0200, false, FT_DEVICE_BM}, Case{0x0200, true, FT_DEVICE_AM},
                        Case{0x0500, true, FT_DEVICE_2232C}, Case{0x0600, true, FT_DEVICE_232R},
                        Case{0x0700, true, FT_DEVICE_2232H}, Case{0x0800, true, FT_DEVICE_4232H},
                        Case{0x0900, true, FT_DEVICE_232H}, Case{0x1000, true, FT_DEVICE_X_SERIES},
                        Case{0x0300, true, FT_DEVICE_UNKNOWN}}) {
    EXPECT_EQ(DeviceTypeFromBcd(c.bcd, c.serial), c.type) << std::hex << c.bcd << " " << c.serial;
  }
}

TEST(ChipRules, TwoChannelChipsAreListedPerChannelAndNamesFitTheVendorsBuffers) {
  EXPECT_EQ(ChannelDescription("DLP USB232M", FT_DEVICE_BM, 0), "DLP USB232M");
  EXPECT_EQ(ChannelDescription("DLP USB2232M", FT_DEVICE_2232C, 1), "DLP USB2232M B");
  EXPECT_EQ(ChannelSerial("FT000002", FT_DEVICE_2232C, 0), "FT000002A");
  EXPECT_EQ(ChannelSerial("", FT_DEVICE_2232C, 0), "");
  EXPECT_EQ(ChannelCount(FT_DEVICE_4232H), 4);
  // 64 characters of description: the letter goes, the buffer keeps 63 and its zero.
  const std::string longest(64, 'x');
  EXPECT_EQ(ChannelDescription(longest, FT_DEVICE_BM, 0).size(), 63u);
  EXPECT_EQ(ChannelDescription(longest, FT_DEVICE_2232C, 1).size(), 63u);
  EXPECT_EQ(ChannelSerial(std::string(15, '1'), FT_DEVICE_2232C, 1).size(), 15u);
}

TEST(ChipRules, BaudDivisorIsTheOneTheVendorLibrarySends) {
  struct Case {
    FT_DEVICE type;
    ULONG rate;
    int channel;
    bool ok;
    std::uint16_t value;
    std::uint16_t index;
  };
  for (const Case& c : {
           Case{FT_DEVICE_BM, 921600, 0, true, 0x8003, 0x0000},     // 3 MHz / 3.25
           Case{FT_DEVICE_2232C, 921600, 0, true, 0x8003, 0x0001},  // channel A in wIndex
           Case{FT_DEVICE_2232C, 921600, 1, true, 0x8003, 0x0002},  // channel B
           Case{FT_DEVICE_BM, 9600, 0, true, 0x4138, 0x0000},       // 312.5
           Case{FT_DEVICE_BM, 115200, 0, true, 0x001A, 0x0000},     // 26
           Case{FT_DEVICE_BM, 3000000, 0, true, 0x0000, 0x0000},
           Case{FT_DEVICE_BM, 2000000, 0, true, 0x0001, 0x0000},
           Case{FT_DEVICE_BM, 300, 0, true, 0x2710, 0x0000},        // 10000
           Case{FT_DEVICE_BM, 0, 0, false, 0, 0},
           Case{FT_DEVICE_BM, 12000000, 0, false, 0, 0},            // beyond what the chip can make
           Case{FT_DEVICE_BM, 2500000, 0, false, 0, 0},             // between 2 and 3 MBd: 20 % off
       }) {
    std::uint16_t value = 0xEEEE;
    std::uint16_t index = 0xEEEE;
    SCOPED_TRACE(c.rate);
    ASSERT_EQ(EncodeBaudRate(c.type, c.rate, c.channel, value, index), c.ok);
    if (c.ok) {
      EXPECT_EQ(value, c.value);
      EXPECT_EQ(index, c.index);
    }
  }
}

TEST(ChipRules, UsualLinuxProblemsNameTheRemedy) {
  EXPECT_NE(NoPermissionText("0403:6001").find("packaging/udev/70-quorin7box-ftdi.rules"), std::string::npos);
  EXPECT_NE(NoPermissionText("0403:6001").find("udevadm"), std::string::npos);
  EXPECT_NE(DeviceBusyText("0403:6001").find("another program"), std::string::npos);
}

}  // namespace
}  // namespace adapter::libftdi
