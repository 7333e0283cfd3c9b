// The rules of real FTDI chips that need no USB: types, listed names, baud-rate divisors, string
// descriptors, and the texts for the usual problems.
#include "adapter/libftdi/chip_rules.h"

#include <gtest/gtest.h>
#include <libusb.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "adapter/libftdi/libftdi_library.h"

namespace adapter::libftdi {
namespace {

// Checks pure lookups and text builders by comparing their results with tables of expected values.
// Each test stands alone and shares no state with the others; only the last one touches the disk,
// in a temporary folder it removes. Most tables are walked in a loop that adds the current case to
// the failure message, so a broken row can be found from the output. The expected texts are
// matched by fragments, so wording around those fragments may change freely.
TEST(ChipRules, DeviceTypeFollowsBcdDeviceInTheVendorsNumbering) {
  struct Case {
    std::uint16_t bcd;
    // Decides the result only for 0x0200, which is an AM when set and a BM when not; 0x0400 is a
    // BM either way.
    bool serial;
    FT_DEVICE type;
  };
  for (const Case& c : {Case{0x0400, true, FT_DEVICE_BM}, Case{0x0400, false, FT_DEVICE_BM},
                        Case{0x0200, false, FT_DEVICE_BM}, Case{0x0200, true, FT_DEVICE_AM},
                        Case{0x0500, true, FT_DEVICE_2232C}, Case{0x0600, true, FT_DEVICE_232R},
                        Case{0x0700, true, FT_DEVICE_2232H}, Case{0x0800, true, FT_DEVICE_4232H},
                        Case{0x0900, true, FT_DEVICE_232H}, Case{0x1000, true, FT_DEVICE_X_SERIES},
                        Case{0x0300, true, FT_DEVICE_UNKNOWN}}) {
    // std::hex makes the message show the code as it is written in the table.
    EXPECT_EQ(DeviceTypeFromBcd(c.bcd, c.serial), c.type) << std::hex << c.bcd << " " << c.serial;
  }
}

TEST(ChipRules, TwoChannelChipsAreListedPerChannelAndNamesFitTheVendorsBuffers) {
  EXPECT_EQ(ChannelDescription("DLP USB232M", FT_DEVICE_BM, 0), "DLP USB232M");
  // The description gets a space and the channel letter, while the serial below gets the letter
  // alone. A single-channel chip keeps its name unchanged.
  EXPECT_EQ(ChannelDescription("DLP USB2232M", FT_DEVICE_2232C, 1), "DLP USB2232M B");
  EXPECT_EQ(ChannelSerial("FT000002", FT_DEVICE_2232C, 0), "FT000002A");
  // An empty serial stays empty; a bare "A" would look like a real serial number.
  EXPECT_EQ(ChannelSerial("", FT_DEVICE_2232C, 0), "");
  EXPECT_EQ(ChannelCount(FT_DEVICE_4232H), 4);
  // 64 characters of description: the letter goes, the buffer keeps 63 and its zero.
  const std::string longest(64, 'x');
  EXPECT_EQ(ChannelDescription(longest, FT_DEVICE_BM, 0).size(), 63u);
  EXPECT_EQ(ChannelDescription(longest, FT_DEVICE_2232C, 1).size(), 63u);
  // Fifteen characters plus the letter would make 16 and leave no room for the zero in a 16-byte
  // buffer, so the result stays at 15.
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
  // The low 14 bits of the value hold the whole part of 3 MHz / rate and the top two a code for
  // the fraction. For 9600 the divisor is 312.5: 312 is 0x138 and the half adds 0x4000, giving
  // 0x4138. For 921600 it is about 3.255, rounded to 3.25: 3 plus 0x8000 for the quarter. The
  // values 0 and 1 are special and stand for 3 and 2 MBd.
  for (const Case& c : {
           Case{FT_DEVICE_BM, 921600, 0, true, 0x8003, 0x0000},     // 3 MHz / 3.25
           Case{FT_DEVICE_2232C, 921600, 0, true, 0x8003, 0x0001},  // channel A in wIndex
           Case{FT_DEVICE_2232C, 921600, 1, true, 0x8003, 0x0002},  // channel B
           Case{FT_DEVICE_BM, 9600, 0, true, 0x4138, 0x0000},       // 312.5
           Case{FT_DEVICE_BM, 115200, 0, true, 0x001A, 0x0000},     // 26
           Case{FT_DEVICE_BM, 3000000, 0, true, 0x0000, 0x0000},
           Case{FT_DEVICE_BM, 2000000, 0, true, 0x0001, 0x0000},
           Case{FT_DEVICE_BM, 300, 0, true, 0x2710, 0x0000},  // 10000
           Case{FT_DEVICE_BM, 0, 0, false, 0, 0},
           Case{FT_DEVICE_BM, 12000000, 0, false, 0, 0},  // beyond what the chip can make
           Case{FT_DEVICE_BM, 2500000, 0, false, 0, 0},   // between 2 and 3 MBd: 20 % off
       }) {
    // Filled with a value no row expects, so an output left unwritten on success fails the
    // comparison.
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

TEST(ChipRules, StringDescriptorsGiveTheStoredBytesAndNeverReadPastWhatArrived) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> received;  // exactly what arrived: a read beyond it shows under ASan
    std::string text;
  };
  // The first byte is the claimed length including the two-byte header, the second the type, then
  // come 16-bit units, low byte first. The smaller of claimed and arrived length counts, and a
  // leftover odd byte is dropped: 7 claimed with 5 arrived leaves 3 bytes after the header, hence
  // one unit, "A". The units 0x1F, 0x04 make 0x041F, which does not fit a byte and becomes "?".
  const std::vector<Case> cases = {
      {"ASCII", {0x0A, 0x03, 'F', 0, 'T', 0, 'D', 0, 'I', 0}, "FTDI"},
      {"Windows-1251 bytes widened by the chip", {0x06, 0x03, 0xCF, 0x00, 0xF0, 0x00}, "\xCF\xF0"},
      {"a unit above 0xFF stays visible", {0x08, 0x03, 0x1F, 0x04, 'A', 0, 0xFF, 0x00}, "?A\xFF"},
      {"the descriptor claims more than arrived", {0x0A, 0x03, 'A', 0, 'B', 0}, "AB"},
      {"more arrived than the descriptor holds", {0x04, 0x03, 'A', 0, 'B', 0}, "A"},
      {"an odd byte at the end", {0x05, 0x03, 'A', 0, 'B'}, "A"},
      {"an odd length that arrived short", {0x07, 0x03, 'A', 0, 'B'}, "A"},
      {"a zero unit ends the text", {0x08, 0x03, 'A', 0, 0, 0, 'B', 0}, "A"},
      {"not a string descriptor", {0x04, 0x02, 'A', 0}, ""},
      {"the header alone", {0x02, 0x03}, ""},
      {"one byte", {0x02}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(StringFromDescriptor(c.received.data(), c.received.size()), c.text);
  }
  // With nothing received the pointer may be null, so the length has to be checked before the
  // first byte is read.
  EXPECT_EQ(StringFromDescriptor(nullptr, 0), "");
}

TEST(ChipRules, PortPathsAreNamedAsSysfsNamesThem) {
  const std::uint8_t ports[] = {1, 4, 2};
  // The calls below pass a start and a count: ports + 2 with 1 takes just the 2, while ports with
  // 2 takes 1 and 4.
  EXPECT_EQ(UsbPortPath(1, ports + 2, 1), "1-2");
  EXPECT_EQ(UsbPortPath(3, ports, 2), "3-1.4");
  EXPECT_EQ(UsbPortPath(2, ports, 3), "2-1.4.2");
}

TEST(ChipRules, UsualLinuxProblemsNameTheRemedy) {
  const std::string installed = "/usr/lib/udev/rules.d/70-quorin7box-ftdi.rules";
  const std::string withRule = NoPermissionText("0403:6001 (USB 1-2)", installed);
  EXPECT_NE(withRule.find(installed), std::string::npos) << withRule;
  EXPECT_NE(withRule.find("udevadm control --reload-rules"), std::string::npos) << withRule;
  EXPECT_NE(withRule.find("подключите адаптер"), std::string::npos) << withRule;
  // Once a rule is installed, copying it again would not help, so this text must leave the copy
  // command out.
  EXPECT_EQ(withRule.find("sudo cp"), std::string::npos) << withRule;

  // An empty path means that no installed rule was found, which switches the text to installing
  // one.
  const std::string withoutRule = NoPermissionText("0403:6001 (USB 1-2)", "");
  EXPECT_NE(withoutRule.find("sudo cp packaging/udev/70-quorin7box-ftdi.rules /etc/udev/rules.d/"),
            std::string::npos)
      << withoutRule;
  EXPECT_NE(withoutRule.find("не установлено правило udev 70-quorin7box-ftdi.rules"), std::string::npos)
      << withoutRule;
  EXPECT_NE(withoutRule.find("0403:6001 (USB 1-2)"), std::string::npos) << withoutRule;

  EXPECT_NE(DeviceBusyText("0403:6001").find("занят другой программой"), std::string::npos);

  // Unplugged, stalled and silent adapters are told apart.
  struct Case {
    int error;
    const char* says;
  };
  for (const Case& c :
       {Case{LIBUSB_ERROR_NO_DEVICE, "отключён от USB"}, Case{LIBUSB_ERROR_PIPE, "stall"},
        Case{LIBUSB_ERROR_TIMEOUT, "не ответил за 250 мс"}, Case{LIBUSB_ERROR_IO, "LIBUSB_ERROR_IO"}}) {
    const std::string text = TransferFailureText("записать в адаптер", c.error, 250);
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_NE(text.find("Не удалось записать в адаптер"), std::string::npos) << text;
    // Only a missing device may be called disconnected; otherwise the user would look for a cable
    // fault when the adapter is still there.
    if (c.error != LIBUSB_ERROR_NO_DEVICE) {
      EXPECT_EQ(text.find("отключён"), std::string::npos) << text;
    }
  }
}

TEST(ChipRules, TheInstalledRuleIsTheFirstCandidateThatExists) {
  // The process id keeps test runs going on at the same time out of each other's folders.
  const auto dir = std::filesystem::temp_directory_path() / ("q7-udev-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "a");
  const std::string present = (dir / "a" / "70-quorin7box-ftdi.rules").string();
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // lookup.
  std::ofstream(present) << "# rule\n";
  const std::string missing = (dir / "b" / "70-quorin7box-ftdi.rules").string();
  // The missing path comes first to show that the search goes on past it.
  EXPECT_EQ(FindInstalledUdevRule({missing, present}), present);
  EXPECT_EQ(FindInstalledUdevRule({missing}), "");
  // A folder of that name is not a rule.
  std::filesystem::create_directories(dir / "c" / "70-quorin7box-ftdi.rules");
  // The path exists but is a directory, so a plain existence check would wrongly accept it.
  EXPECT_EQ(FindInstalledUdevRule({(dir / "c" / "70-quorin7box-ftdi.rules").string()}), "");
  std::filesystem::remove_all(dir);
  // udev's own folders are always looked at.
  const auto defaults = DefaultUdevRuleCandidates();
  for (const char* folder : {"/etc/udev/rules.d/", "/usr/lib/udev/rules.d/", "/lib/udev/rules.d/"}) {
    // Folder and rule name are joined without a separator, so the folders above need their
    // trailing slash.
    EXPECT_NE(std::find(defaults.begin(), defaults.end(), std::string(folder) + kUdevRuleName),
              defaults.end())
        << folder;
  }
}

}  // namespace
}  // namespace adapter::libftdi
