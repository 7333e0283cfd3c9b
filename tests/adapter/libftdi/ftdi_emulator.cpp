/*
 * Emulates FTDI USB chips at the level of usbfs ioctls inside a umockdev testbed, so that a real
 * USB library can open and drive them. Plug turns a spec into a ChipState, lets the chip read its
 * own EEPROM for its strings, attaches an ioctl handler and then announces the device through a
 * sysfs record. From then on HandleIoctl plays both kernel and chip: a submitted URB runs at once
 * against the ChipState and waits in its client's queue until it is reaped. The test-side getters
 * and setters work on the same ChipState under mutex_. Unplug only marks a chip as gone, so its
 * number and its records stay usable until the emulator is destroyed.
 */
#include "tests/adapter/libftdi/ftdi_emulator.h"

#include <errno.h>
#include <linux/capability.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <stdexcept>

#include "adapter/eeprom/part_probe.h"

namespace adapter::testing {

namespace {

constexpr std::uint16_t kVendorId = 0x0403;
// The FT-X's MTP memory: 2 KiB, of which words 0x40-0x4F are the factory area. The emulator keeps its
// first 0x40 words as the part and the factory words behind them; the words above read blank.
constexpr std::size_t kFtxUserWords = 0x40;

// The strings hold one byte per character as stored in the EEPROM. These defaults stay in force
// when the EEPROM does not decode; an empty serial then means that the chip offers no serial
// string at all.
struct UsbStrings {
  std::string manufacturer = "FTDI";
  std::string product;
  std::string serial;
};

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  char pair[3];
  for (std::uint8_t b : bytes) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    text += pair;
  }
  return text;
}

// A string attribute as the kernel shows it in sysfs: the descriptor's UTF-16 units in UTF-8. Our
// chips send one unit per stored byte, so a Windows-1251 byte 0xC0 shows as U+00C0.
std::string SysfsText(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // Codes 0x80 to 0xFF take two UTF-8 bytes: 0xC0 gives 0xC0 | 3 = 0xC3 and then 0x80 | 0 =
      // 0x80, which is U+00C0.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Attribute values in a umockdev record take C escapes (octal, as GLib's g_strcompress reads them).
std::string Escape(const std::string& text) {
  std::string out;
  char code[8];
  for (unsigned char c : text) {
    if (c < 0x20 || c >= 0x7F || c == '\\') {
      // The code has a fixed width of three digits, so a digit that follows in the text cannot be
      // read as part of it: byte 0xC3 followed by '1' becomes \3031.
      std::snprintf(code, sizeof code, "\\%03o", c);
      out += code;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// USB descriptors are little-endian: 0x0403 is appended as 03 04.
void Put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

}  // namespace

// The ioctl handlers keep a raw pointer to this object, so it must stay at one address: chips_
// owns it through a unique_ptr and does not drop it on Unplug. Once the chip is plugged in, the
// changing fields are touched under the owner's mutex_, because ioctls and the test's own calls
// may come from different threads.
struct FtdiEmulator::ChipState {
  FtdiEmulator* owner = nullptr;
  int number = 0;
  eeprom::Chip chip = eeprom::Chip::BM;
  std::uint16_t productId = 0x6001;
  std::uint16_t bcdDevice = 0x0400;
  int interfaces = 1;
  eeprom::Image eeprom;  // the whole part
  // Reads wrap after this many words until the first write, which lets a small part look like a
  // larger one. It is used as a mask (readWords - 1) and must therefore be a power of two, not
  // below eeprom.size().
  std::size_t readWords = 0;
  // What reads return between the part's real size and readWords, repeated as often as needed;
  // when empty, those addresses read 0xFFFF.
  eeprom::Image phantom;
  bool written = false;  // ends the phantom words
  bool eepromProtected = false;
  // The word address of each write request in order of arrival, including writes that the chip
  // then ignores or that protection blocks.
  std::vector<std::uint16_t> eepromWrites;
  EepromCounts eepromCounts;
  std::vector<VendorRequest> vendorRequests;
  TransferFault fault = TransferFault::None;
  struct Held {
    UMockdevIoctlClient* client;
    UMockdevIoctlData* urb;
  };
  // URBs caught by TransferFault::Hold. Each entry owns one reference, which passes to the
  // reapable queue on a discard, or is released when the client vanishes or the emulator is
  // destroyed.
  std::vector<Held> held;
  std::size_t abandoned = 0;
  UsbStrings strings;
  std::vector<std::uint8_t> deviceDescriptor;
  std::vector<std::uint8_t> configDescriptor;
  std::string syspath;
  std::string portPath;
  std::string devnode;
  UMockdevIoctlBase* handler = nullptr;
  bool unplugged = false;
  // Whether a kernel driver holds the interface. It starts out true, so a client has to disconnect
  // the driver before its claim succeeds.
  bool bound[4] = {true, true, true, true};
  std::map<unsigned, UMockdevIoctlClient*> claims;
  // Finished URBs per open file, oldest first. A queue owns one reference to each URB in it, so
  // whoever removes an entry must release that reference.
  std::map<UMockdevIoctlClient*, std::deque<UMockdevIoctlData*>> reapable;
  std::vector<std::shared_ptr<sim::PinDevice>> pins;
  ChannelRecord channels[4];
  // The last byte written to each channel in bit-bang mode; a pin read takes the output bits from
  // here.
  std::uint8_t driven[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  std::vector<std::pair<std::uint16_t, std::uint16_t>> baud;
  // An internal memory (FT232R, FT-X) has one size and no wrap: the factory words follow the user words.
  bool internal = false;
  eeprom::Image factory;  // words eeprom.size() .. eeprom.size() + factory.size() - 1, read-only
  bool pairedWrites = false;
  std::uint8_t writeLatency = 0;  // the latency the chip takes word writes at; 0: any
  std::optional<std::uint16_t> latched;
  std::size_t ignoredWrites = 0;

  std::uint16_t ReadWord(unsigned address) const {
    // An internal memory does not wrap. With 64 user words, address 0x43 is factory[3], and an
    // address behind the factory words reads as blank.
    if (internal) {
      if (address < eeprom.size()) return eeprom[address];
      if (address - eeprom.size() < factory.size()) return factory[address - eeprom.size()];
      return 0xFFFF;
    }
    // Take a 64-word part with readWords 128. Before any write, address 70 stays 70 and comes from
    // the phantom words at index 6. After a write the mask is 63, and the same address reads
    // eeprom[6]. This change is how a size probe can be misled first and corrected by a write.
    const std::size_t k = address & ((written ? eeprom.size() : readWords) - 1);
    if (k < eeprom.size()) return eeprom[k];
    return phantom.empty() ? 0xFFFF : phantom[(k - eeprom.size()) % phantom.size()];
  }
  void WriteWord(unsigned address, std::uint16_t word) {
    // Set before the checks below, so even a write that is ignored or blocked by protection ends
    // the phantom words.
    written = true;
    if (writeLatency != 0 && channels[0].latency != writeLatency) {
      ++ignoredWrites;  // the FT232R ignores writes at any other latency
      return;
    }
    if (internal && address >= eeprom.size()) {
      ++ignoredWrites;  // the factory area and beyond are read-only
      return;
    }
    if (pairedWrites) {
      // An even word is only latched; the odd word stores the latched word into its even partner.
      if (address % 2 == 0) {
        latched = word;
        return;
      }
      // The address is odd here, so address - 1 is the even partner. Writing 0x10 and then 0x11
      // changes nothing at the first request and stores both words at the second. An odd write
      // with no latched word stores only itself, and the latch is emptied even when protection
      // stops the store.
      if (latched && !eepromProtected) eeprom[address - 1] = *latched;
      latched.reset();
    }
    // An external part decodes only as many address bits as it has: on 64 words, address 0x45
    // lands in word 5. Protection drops the word silently, and the request still succeeds.
    if (!eepromProtected) eeprom[address & (eeprom.size() - 1)] = word;
  }
};

namespace {

// Zero words selects the chip's default size, and an FT-X has one size whatever is asked for.
// Other values must be a real part size, since ReadWord and WriteWord use the size as a bit mask.
std::size_t PartWords(eeprom::Chip chip, std::size_t words) {
  if (chip == eeprom::Chip::FTX) return kFtxUserWords;
  if (words == 0) return eeprom::WordCount(chip);
  if (words != eeprom::k93C46Words && words != eeprom::k93C56Words && words != eeprom::k93C66Words) {
    throw std::invalid_argument("an EEPROM part has 64, 128 or 256 words");
  }
  return words;
}

}  // namespace

FtdiEmulator::FtdiEmulator() {
  testbed_ = umockdev_testbed_new();
  if (testbed_ == nullptr) throw std::runtime_error("umockdev testbed cannot be created");
}

// The order matters: devices go first, then the handlers, and only then the URBs those handlers
// could still have queued; the testbed goes last because the earlier steps use it. An unplugged
// chip has lost its device already but still has its handler, which is detached here.
FtdiEmulator::~FtdiEmulator() {
  for (auto& chip : chips_) {
    if (!chip->unplugged) {
      umockdev_testbed_remove_device(testbed_, chip->syspath.c_str());
    }
    if (chip->handler != nullptr) {
      umockdev_testbed_detach_ioctl(testbed_, chip->devnode.c_str(), nullptr);
      g_object_unref(chip->handler);
    }
  }
  // No handler runs any more; the lock orders this after the last one that touched the queues.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& chip : chips_) {
      for (auto& [client, queue] : chip->reapable) {
        for (UMockdevIoctlData* urb : queue) g_object_unref(urb);
      }
      chip->reapable.clear();
      for (auto& held : chip->held) g_object_unref(held.urb);
      chip->held.clear();
    }
  }
  g_object_unref(testbed_);
}

// The returned number is the index in chips_, which never shrinks, so plugging a chip in again
// after Unplug gives a new number. Bus address and port follow from it: chip 0 is device 002 on
// port 1-1. Throws when the spec is inconsistent or the testbed refuses the device.
int FtdiEmulator::Plug(EmulatedChipSpec spec) {
  auto chip = std::make_unique<ChipState>();
  chip->owner = this;
  chip->number = static_cast<int>(chips_.size());
  chip->chip = spec.chip;
  const ChipInfo& row = *FindChip(spec.chip);
  chip->productId = row.productId;
  chip->bcdDevice = spec.bcdDevice != 0 ? spec.bcdDevice : row.bcdDevice;
  chip->interfaces = row.channels;
  if (const EepromRules* rules = row.eeprom) {
    chip->internal = !rules->access.sizeByWrap;
    chip->pairedWrites = rules->access.pairedWrites;
    chip->writeLatency = rules->access.writeLatency;
  }
  if (spec.chip == eeprom::Chip::FT232R) {
    // The factory area: the chip ID in words 0x43 and 0x44.
    chip->factory.assign(16, 0);
    // The high half comes first: chip ID 0x12345678 puts 0x1234 in word 0x43 and 0x5678 in word
    // 0x44.
    chip->factory[3] = static_cast<std::uint16_t>(spec.chipId >> 16);
    chip->factory[4] = static_cast<std::uint16_t>(spec.chipId & 0xFFFF);
  } else if (spec.chip == eeprom::Chip::FTX) {
    chip->internal = true;
    chip->factory = spec.factoryWords;
    chip->factory.resize(16, 0);
  }
  chip->eeprom = spec.eeprom;
  // A short image is filled up with blank words and a long one is cut, so that the part has
  // exactly its nominal size.
  chip->eeprom.resize(PartWords(spec.chip, spec.eepromWords), 0xFFFF);
  chip->readWords =
      spec.eepromReadWords != 0 ? PartWords(spec.chip, spec.eepromReadWords) : chip->eeprom.size();
  if (chip->readWords < chip->eeprom.size()) throw std::invalid_argument("reads wrap below the part's size");
  chip->phantom = spec.phantomWords;
  chip->pins = spec.pins;
  // One slot per possible channel; an empty slot means that nothing is connected, and its pins
  // read 0xFF.
  chip->pins.resize(4);

  // At power-up the chip takes its strings from a valid EEPROM, else its built-in defaults.
  chip->strings.product = std::string(row.blankDescription);
  eeprom::PartProbe probe;
  const ChipState& state = *chip;
  // The probe goes through ReadWord, so the chip decodes the same wrapped or phantom view that a
  // host would see. It bypasses the transfer counters, which therefore start at zero for the test.
  if (row.eeprom != nullptr)
    eeprom::ProbePart(
        spec.chip,
        [&state](unsigned address, std::uint16_t& word) {
          word = state.ReadWord(address);
          return static_cast<FT_STATUS>(FT_OK);
        },
        probe);
  const eeprom::Layout layout = probe.LayoutFor(spec.chip);
  eeprom::Descriptor descriptor;
  if (layout.Valid() && eeprom::Decode(layout, probe.image, descriptor) == FT_OK) {
    chip->strings.manufacturer = descriptor.manufacturer;
    chip->strings.product = descriptor.description;
    chip->strings.serial = descriptor.serialNumber;
    // The product ID is taken over only from a record that carries this vendor ID; the device
    // descriptor below reports kVendorId in any case.
    if (descriptor.record.VendorId == kVendorId && descriptor.record.ProductId != 0) {
      chip->productId = descriptor.record.ProductId;
    }
  }
  const bool hasSerial = !chip->strings.serial.empty();

  // The pieces must add up to the 18 bytes announced in the first one: 2 + 2 + 4 + 2 + 2 + 2 + 4.
  // The serial string index is 0 when there is no serial, and HandleIoctl then stalls a request
  // for string 3.
  auto& d = chip->deviceDescriptor;
  d = {18, 1};
  Put16(d, 0x0200);
  d.insert(d.end(), {0, 0, 0, 8});
  Put16(d, kVendorId);
  Put16(d, chip->productId);
  Put16(d, chip->bcdDevice);
  d.insert(d.end(), {1, 2, static_cast<std::uint8_t>(hasSerial ? 3 : 0), 1});

  auto& c = chip->configDescriptor;
  // Each interface adds 9 + 7 + 7 = 23 bytes, so a two-channel chip announces 9 + 46 = 55. A
  // change to the blocks in the loop must change this sum too.
  const std::uint16_t total = static_cast<std::uint16_t>(9 + chip->interfaces * 23);
  c = {9, 2};
  Put16(c, total);
  c.insert(c.end(), {static_cast<std::uint8_t>(chip->interfaces), 1, 0, 0x80, 45});
  for (int i = 0; i < chip->interfaces; ++i) {
    c.insert(c.end(), {9, 4, static_cast<std::uint8_t>(i), 0, 2, 0xFF, 0xFF, 0xFF, 2});
    // Endpoint addresses advance by two per interface: the first has 0x81 in and 0x02 out, the
    // second 0x83 and 0x04. The bulk branch of HandleIoctl reverses this formula to find the
    // channel.
    c.insert(c.end(), {7, 5, static_cast<std::uint8_t>(0x81 + 2 * i), 2, 64, 0, 0});
    c.insert(c.end(), {7, 5, static_cast<std::uint8_t>(0x02 + 2 * i), 2, 64, 0, 0});
  }

  const int devnum = chip->number + 2;
  const int port = chip->number + 1;
  char devnode[64];
  std::snprintf(devnode, sizeof devnode, "/dev/bus/usb/001/%03d", devnum);
  chip->devnode = devnode;
  chip->portPath = "1-" + std::to_string(port);
  chip->syspath = "/sys/devices/pci0000:00/0000:00:14.0/usb1/" + chip->portPath;

  // The handler is attached before the device is announced, so a client that reacts to the new
  // device finds its ioctls answered. The signals get chip.get(), which stays valid when the
  // unique_ptr moves into chips_ later.
  chip->handler = UMOCKDEV_IOCTL_BASE(g_object_new(UMOCKDEV_TYPE_IOCTL_BASE, nullptr));
  g_signal_connect(chip->handler, "handle-ioctl", G_CALLBACK(&FtdiEmulator::OnIoctl), chip.get());
  g_signal_connect(chip->handler, "client-vanished", G_CALLBACK(&FtdiEmulator::OnVanished), chip.get());
  GError* error = nullptr;
  if (!umockdev_testbed_attach_ioctl(testbed_, devnode, chip->handler, &error)) {
    std::string why = error != nullptr ? error->message : "?";
    g_clear_error(&error);
    throw std::runtime_error("cannot attach the emulated chip: " + why);
  }

  char pid[8];
  std::snprintf(pid, sizeof pid, "%04x", chip->productId);
  char bcd[8];
  std::snprintf(bcd, sizeof bcd, "%04x", chip->bcdDevice);
  std::string record;
  record += "P: /devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(port) + "\n";
  // The offsets cut the fixed path: 5 skips "/dev/", and 17 skips "/dev/bus/usb/001/" and leaves
  // "002".
  record += std::string("N: ") + (devnode + 5) + "\n";
  record += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\nE: BUSNUM=001\n";
  record += "E: DEVNUM=" + std::string(devnode + 17) + "\n";
  record += std::string("E: DEVNAME=") + devnode + "\n";
  // The kernel prints these numbers without leading zeros, so one is dropped where present: 6001
  // stays and 0400 becomes 400.
  record += "E: PRODUCT=403/" + std::string(pid + (pid[0] == '0' ? 1 : 0)) + "/" +
            std::string(bcd + (bcd[0] == '0' ? 1 : 0)) + "\n";
  record += "E: MAJOR=189\nE: MINOR=" + std::to_string(devnum - 1) + "\n";
  // The first \\n is an escaped newline inside the attribute's value, as sysfs files end in one;
  // the real newline ends the record line.
  record += "A: idVendor=0403\\n\n";
  record += std::string("A: idProduct=") + pid + "\\n\n";
  record += std::string("A: bcdDevice=") + bcd + "\\n\n";
  record += "A: manufacturer=" + Escape(SysfsText(chip->strings.manufacturer)) + "\\n\n";
  record += "A: product=" + Escape(SysfsText(chip->strings.product)) + "\\n\n";
  if (hasSerial) record += "A: serial=" + Escape(SysfsText(chip->strings.serial)) + "\\n\n";
  record += "A: busnum=1\\n\n";
  record += "A: devnum=" + std::to_string(devnum) + "\\n\n";
  record += "A: devpath=" + std::to_string(port) + "\\n\n";
  record += "A: speed=12\\n\nA: bNumConfigurations=1\\n\nA: bConfigurationValue=1\\n\n";
  record += "A: bNumInterfaces= " + std::to_string(chip->interfaces) + "\\n\n";
  std::vector<std::uint8_t> descriptors = chip->deviceDescriptor;
  descriptors.insert(descriptors.end(), chip->configDescriptor.begin(), chip->configDescriptor.end());
  record += "H: descriptors=" + Hex(descriptors) + "\n";

  // The unique_ptr is moved away just below, so the rest of the method works through this pointer.
  ChipState* raw = chip.get();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    chips_.push_back(std::move(chip));
  }
  if (!umockdev_testbed_add_from_string(testbed_, record.c_str(), &error)) {
    std::string why = error != nullptr ? error->message : "?";
    g_clear_error(&error);
    throw std::runtime_error("cannot add the emulated chip: " + why);
  }
  // Mode 0 keeps out an ordinary user, but a process with root's file capabilities would still
  // open the node; FileAccessOverrideDropped takes those away for such a test.
  if (spec.noPermission) {
    gchar* root = umockdev_testbed_get_root_dir(testbed_);
    const std::string node = std::string(root) + raw->devnode;
    g_free(root);
    if (chmod(node.c_str(), 0) != 0) throw std::runtime_error("cannot take the permission away from " + node);
  }
  return raw->number;
}

// A second call does nothing. The lock is released before the testbed calls, since a handler
// running meanwhile needs the same non-recursive mutex. The handler stays attached, so a client
// that still has the device open can reap finished URBs and gets ENODEV for the rest.
void FtdiEmulator::Unplug(int number) {
  ChipState* chip = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    chip = chips_.at(static_cast<std::size_t>(number)).get();
    if (chip->unplugged) return;
    chip->unplugged = true;
    for (auto& device : chip->pins) {
      if (device) device->Detached();
    }
  }
  umockdev_testbed_uevent(testbed_, chip->syspath.c_str(), "remove");
  umockdev_testbed_remove_device(testbed_, chip->syspath.c_str());
}

eeprom::Image FtdiEmulator::Eeprom(int chip) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return chips_.at(static_cast<std::size_t>(chip))->eeprom;
}

// Replaces the contents directly, past write protection and the counters, and keeps the part's
// size. The strings and descriptors were fixed by Plug and do not change with it.
void FtdiEmulator::SetEeprom(int chip, const eeprom::Image& image) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto& state = *chips_.at(static_cast<std::size_t>(chip));
  const std::size_t words = state.eeprom.size();
  state.eeprom = image;
  state.eeprom.resize(words, 0xFFFF);
}

void FtdiEmulator::ProtectEeprom(int chip, bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  chips_.at(static_cast<std::size_t>(chip))->eepromProtected = on;
}

ChannelRecord FtdiEmulator::Channel(int chip, int channel) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return chips_.at(static_cast<std::size_t>(chip))->channels[channel];
}

std::vector<std::pair<std::uint16_t, std::uint16_t>> FtdiEmulator::BaudRequests(int chip) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return chips_.at(static_cast<std::size_t>(chip))->baud;
}

std::vector<std::uint16_t> FtdiEmulator::EepromWrites(int chip) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return chips_.at(static_cast<std::size_t>(chip))->eepromWrites;
}

// WriteWord counts the ignored writes separately, so they are merged in here. They are also part
// of the write count, while writes blocked by protection appear only there.
EepromCounts FtdiEmulator::EepromTransfers(int chip) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const ChipState& state = *chips_.at(static_cast<std::size_t>(chip));
  EepromCounts counts = state.eepromCounts;
  counts.ignoredWrites = state.ignoredWrites;
  return counts;
}

std::vector<VendorRequest> FtdiEmulator::VendorRequests(int chip) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return chips_.at(static_cast<std::size_t>(chip))->vendorRequests;
}

void FtdiEmulator::SetTransferFault(int chip, TransferFault fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  chips_.at(static_cast<std::size_t>(chip))->fault = fault;
}

std::size_t FtdiEmulator::AbandonedTransfers(int chip) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return chips_.at(static_cast<std::size_t>(chip))->abandoned;
}

std::string FtdiEmulator::SysfsPath(int chip) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return chips_.at(static_cast<std::size_t>(chip))->syspath;
}

std::string FtdiEmulator::PortPath(int chip) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return chips_.at(static_cast<std::size_t>(chip))->portPath;
}

bool FtdiEmulator::DriverBound(int chip, int interface) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return chips_.at(static_cast<std::size_t>(chip))->bound[interface];
}

int FtdiEmulator::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* data) {
  auto* chip = static_cast<ChipState*>(data);
  return chip->owner->HandleIoctl(*chip, client) ? TRUE : FALSE;
}

void FtdiEmulator::OnVanished(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* data) {
  auto* chip = static_cast<ChipState*>(data);
  chip->owner->ClientGone(*chip, client);
}

// Acts like the close of an open file: its claims end and its unfinished and unreaped URBs are
// released. A driver that was disconnected stays disconnected.
void FtdiEmulator::ClientGone(ChipState& chip, UMockdevIoctlClient* client) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = chip.claims.begin(); it != chip.claims.end();) {
    it = it->second == client ? chip.claims.erase(it) : std::next(it);
  }
  auto queue = chip.reapable.find(client);
  if (queue != chip.reapable.end()) {
    for (UMockdevIoctlData* urb : queue->second) g_object_unref(urb);
    chip.reapable.erase(queue);
  }
  for (auto it = chip.held.begin(); it != chip.held.end();) {
    if (it->client != client) {
      ++it;
      continue;
    }
    g_object_unref(it->urb);
    it = chip.held.erase(it);
  }
}

// Only the effective bits are cleared. The permitted set keeps them, which is what allows the
// destructor to raise them again; it must run on the same thread.
FileAccessOverrideDropped::FileAccessOverrideDropped() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return;
  static_assert(sizeof data == sizeof saved_);
  std::memcpy(saved_, data, sizeof saved_);
  // Capabilities belong to the thread: only the calling one loses them.
  for (int bit : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
    data[CAP_TO_INDEX(bit)].effective &= ~CAP_TO_MASK(bit);
  dropped_ = syscall(SYS_capset, &header, data) == 0;
}

FileAccessOverrideDropped::~FileAccessOverrideDropped() {
  if (!dropped_) return;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2];
  std::memcpy(data, saved_, sizeof data);
  syscall(SYS_capset, &header, data);
}

namespace {

// A resolved piece of the client's memory, released on scope exit.
struct Resolved {
  UMockdevIoctlData* data = nullptr;
  // On failure data stays null and the object tests false, so callers check it before using
  // bytes(). The object owns one reference and gives it up at the end of the scope.
  Resolved(UMockdevIoctlData* parent, gsize offset, gsize length) {
    data = umockdev_ioctl_data_resolve(parent, offset, length, nullptr);
  }
  ~Resolved() {
    if (data != nullptr) g_object_unref(data);
  }
  explicit operator bool() const { return data != nullptr; }
  std::uint8_t* bytes() const { return data->data; }
};

// Each stored byte becomes one UTF-16 unit: "FTDI" gives a length of 10, type 3 and then 46 00 54
// 00 44 00 49 00. The length is a single byte, so the text may have up to 126 characters.
std::vector<std::uint8_t> StringDescriptor(const std::string& text) {
  std::vector<std::uint8_t> out = {static_cast<std::uint8_t>(2 + 2 * text.size()), 3};
  for (unsigned char c : text) out.insert(out.end(), {c, 0});
  return out;
}

}  // namespace

// Each path completes the client once, through fail or done, and returns true. A transfer's own
// failure is not an ioctl error: it is stored in urb->status, and the submit still succeeds.
bool FtdiEmulator::HandleIoctl(ChipState& chip, UMockdevIoctlClient* client) {
  const gulong request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  std::lock_guard<std::mutex> lock(mutex_);
  auto fail = [&](int error) {
    umockdev_ioctl_client_complete(client, -1, error);
    return true;
  };
  auto done = [&]() {
    umockdev_ioctl_client_complete(client, 0, 0);
    return true;
  };

  // Reaping is handled before the unplugged check because the capabilities promise reaping after a
  // disconnect: finished URBs are handed out first, and ENODEV follows once the queue is empty.
  // Neither request form waits; an empty queue gives EAGAIN at once.
  if (request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY) {
    auto& queue = chip.reapable[client];
    if (queue.empty()) return fail(chip.unplugged ? ENODEV : EAGAIN);
    // The slot is checked before the URB leaves the queue, so a bad pointer does not lose a
    // finished transfer.
    Resolved slot(arg, 0, sizeof(void*));
    if (!slot) return fail(EFAULT);
    UMockdevIoctlData* urb = queue.front();
    queue.pop_front();
    umockdev_ioctl_data_set_ptr(slot.data, 0, urb);
    g_object_unref(urb);
    return done();
  }
  if (chip.unplugged) return fail(ENODEV);

  switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
      Resolved caps(arg, 0, sizeof(std::uint32_t));
      if (!caps) return fail(EFAULT);
      const std::uint32_t value = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                  USBDEVFS_CAP_REAP_AFTER_DISCONNECT | USBDEVFS_CAP_ZERO_PACKET;
      std::memcpy(caps.bytes(), &value, sizeof value);
      return done();
    }
    case USBDEVFS_GETDRIVER: {
      Resolved getdriver(arg, 0, sizeof(usbdevfs_getdriver));
      if (!getdriver) return fail(EFAULT);
      auto* g = reinterpret_cast<usbdevfs_getdriver*>(getdriver.bytes());
      if (g->interface >= static_cast<unsigned>(chip.interfaces) || !chip.bound[g->interface])
        return fail(ENODATA);
      std::snprintf(g->driver, sizeof g->driver, "ftdi_sio");
      return done();
    }
    case USBDEVFS_IOCTL: {
      Resolved command(arg, 0, sizeof(usbdevfs_ioctl));
      if (!command) return fail(EFAULT);
      auto* c = reinterpret_cast<usbdevfs_ioctl*>(command.bytes());
      if (c->ifno < 0 || c->ifno >= chip.interfaces) return fail(EINVAL);
      if (c->ioctl_code == static_cast<int>(USBDEVFS_DISCONNECT)) {
        if (!chip.bound[c->ifno]) return fail(ENODATA);
        chip.bound[c->ifno] = false;
        return done();
      }
      if (c->ioctl_code == static_cast<int>(USBDEVFS_CONNECT)) {
        chip.bound[c->ifno] = true;
        return done();
      }
      return fail(ENOTTY);
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE: {
      Resolved number(arg, 0, sizeof(unsigned));
      if (!number) return fail(EFAULT);
      unsigned interface = 0;
      std::memcpy(&interface, number.bytes(), sizeof interface);
      if (interface >= static_cast<unsigned>(chip.interfaces)) return fail(EINVAL);
      auto owner = chip.claims.find(interface);
      if (request == USBDEVFS_CLAIMINTERFACE) {
        // As in the kernel: an interface bound to a driver, or claimed through another open file, is busy.
        if (chip.bound[interface]) return fail(EBUSY);
        if (owner != chip.claims.end() && owner->second != client) return fail(EBUSY);
        chip.claims[interface] = client;
      } else if (owner != chip.claims.end() && owner->second == client) {
        // Only the file that holds the claim can end it; a release by another one succeeds without
        // changing anything.
        chip.claims.erase(owner);
      }
      return done();
    }
    case USBDEVFS_SETCONFIGURATION:
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP:
    case USBDEVFS_RESET:
      return done();
    case USBDEVFS_DISCARDURB: {
      // The host gives up on a transfer (its time-out): a held one is handed back as cancelled; any other
      // has completed already.
      gulong address = 0;
      // Here the ioctl argument is itself the client's address of the URB, so it is compared with
      // client_addr and not resolved as a pointer.
      std::memcpy(&address, arg->data,
                  std::min<std::size_t>(sizeof address, static_cast<std::size_t>(arg->data_len)));
      for (auto it = chip.held.begin(); it != chip.held.end(); ++it) {
        if (it->client != client || it->urb->client_addr != address) continue;
        auto* cancelled = reinterpret_cast<usbdevfs_urb*>(it->urb->data);
        cancelled->status = -ENOENT;
        cancelled->actual_length = 0;
        // The reference moves from held to the queue, so it is not released here. The client still
        // has to reap the cancelled URB to learn its status.
        chip.reapable[client].push_back(it->urb);
        chip.held.erase(it);
        ++chip.abandoned;
        return done();
      }
      return fail(EINVAL);
    }
    case USBDEVFS_SUBMITURB:
      break;
    default:
      return fail(ENOTTY);
  }

  // SUBMITURB: the transfer runs at once; the URB waits in this open file's queue to be reaped.
  UMockdevIoctlData* urbData = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
  // From here on this method owns a reference to urbData. It ends up in held or in reapable; only
  // the EFAULT exit below has to release it.
  if (urbData == nullptr) return fail(EFAULT);
  auto* urb = reinterpret_cast<usbdevfs_urb*>(urbData->data);
  Resolved buffer(urbData, offsetof(usbdevfs_urb, buffer),
                  static_cast<gsize>(std::max(urb->buffer_length, 0)));
  if (urb->buffer_length > 0 && !buffer) {
    g_object_unref(urbData);
    return fail(EFAULT);
  }
  std::uint8_t* bytes = urb->buffer_length > 0 ? buffer.bytes() : nullptr;
  urb->status = 0;
  urb->actual_length = 0;
  const auto now = sim::Clock::now();

  // A vendor request or a bulk transfer meets the chip's fault, if it has one.
  const bool vendor =
      urb->type == USBDEVFS_URB_TYPE_CONTROL && urb->buffer_length >= 8 && (bytes[0] & 0x60) == 0x40;
  const bool faulty = chip.fault != TransferFault::None && (vendor || urb->type == USBDEVFS_URB_TYPE_BULK);
  // The submit succeeds but the URB enters no queue, so the client waits until it discards the
  // transfer. Standard requests are not affected by a fault, so descriptors can still be read.
  // Faulty requests are not recorded and do not reach the EEPROM.
  if (faulty && chip.fault == TransferFault::Hold) {
    chip.held.push_back({client, urbData});
    return done();
  }
  if (faulty) {
    urb->status = -EPIPE;
  } else if (urb->type == USBDEVFS_URB_TYPE_CONTROL && urb->buffer_length >= 8) {
    const std::uint8_t type = bytes[0];
    const std::uint8_t req = bytes[1];
    const std::uint16_t value = static_cast<std::uint16_t>(bytes[2] | (bytes[3] << 8));
    const std::uint16_t index = static_cast<std::uint16_t>(bytes[4] | (bytes[5] << 8));
    const std::uint16_t length = static_cast<std::uint16_t>(bytes[6] | (bytes[7] << 8));
    std::uint8_t* payload = bytes + 8;
    // A reply is cut to the requested length and to the space behind the 8 setup bytes. A host
    // asking for 9 bytes of a 55-byte configuration gets the first 9, which already hold the total
    // length.
    const int room = std::min<int>(length, urb->buffer_length - 8);
    auto reply = [&](const std::vector<std::uint8_t>& data) {
      const int n = std::min<int>(room, static_cast<int>(data.size()));
      std::memcpy(payload, data.data(), static_cast<std::size_t>(n));
      urb->actual_length = n;
    };
    if (vendor) chip.vendorRequests.push_back({req, value, index});
    // On a chip of several channels wIndex carries the channel (1 = A, 2 = B, ...); 0 means A.
    const int low = index & 0xFF;
    // On a two-channel chip index 2 selects entry 1, while 0, 1 and an out-of-range 3 select entry
    // 0. A single-channel chip uses entry 0 whatever the index says.
    const int channel = (chip.interfaces > 1 && low >= 2 && low <= chip.interfaces) ? low - 1 : 0;
    auto& ch = chip.channels[channel];
    // The AM knows no bit modes, no latency timer and no pin reads.
    const bool unknownToAm =
        chip.chip == eeprom::Chip::AM && (req == 0x09 || req == 0x0A || req == 0x0B || req == 0x0C);
    if (type == 0x80 && req == 6) {  // GET_DESCRIPTOR
      const int kind = value >> 8;
      const int which = value & 0xFF;
      if (kind == 1) {
        reply(chip.deviceDescriptor);
      } else if (kind == 2) {
        reply(chip.configDescriptor);
      } else if (kind == 3 && which == 0) {
        reply({4, 3, 0x09, 0x04});
      } else if (kind == 3 && which == 1) {
        reply(StringDescriptor(chip.strings.manufacturer));
      } else if (kind == 3 && which == 2) {
        reply(StringDescriptor(chip.strings.product));
      } else if (kind == 3 && which == 3 && !chip.strings.serial.empty()) {
        reply(StringDescriptor(chip.strings.serial));
      } else {
        urb->status = -EPIPE;
      }
    } else if (type == 0x80 && req == 8) {
      reply({1});
    } else if (type == 0x00 && req == 9) {
      // SET_CONFIGURATION: one configuration only.
    } else if (unknownToAm) {
      urb->status = -EPIPE;
    } else if (type == 0xC0 && req == 0x90) {
      ++chip.eepromCounts.reads;
      const std::uint16_t word = chip.ReadWord(index);
      reply({static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>(word >> 8)});
    } else if (type == 0x40 && req == 0x91) {
      // For a write, wIndex is the word address and wValue the word itself. The request is counted
      // before WriteWord decides whether it takes effect.
      ++chip.eepromCounts.writes;
      chip.eepromWrites.push_back(index);
      chip.WriteWord(index, value);
    } else if (type == 0x40 && req == 0x92 && chip.internal) {
      ++chip.eepromCounts.erases;
      urb->status = -EPIPE;  // the FT232R and FT-X have no erase-all request
    } else if (type == 0x40 && req == 0x92) {
      ++chip.eepromCounts.erases;
      if (!chip.eepromProtected) chip.eeprom.assign(chip.eeprom.size(), 0xFFFF);
    } else if (type == 0x40 && req == 0x03) {
      chip.baud.emplace_back(value, index);
      ch.baud = std::make_pair(value, index);
    } else if (type == 0x40 && req == 0x09) {
      // For channel A this value also decides whether WriteWord accepts a word on a chip that has
      // a write latency.
      ch.latency = static_cast<std::uint8_t>(value & 0xFF);
    } else if (type == 0xC0 && req == 0x0A) {
      reply({ch.latency});
    } else if (type == 0x40 && req == 0x0B) {
      const bool was = ch.bitbang;
      ch.bitModeRequests.push_back(value);
      ch.mask = static_cast<std::uint8_t>(value & 0xFF);
      // Value 0x01FF means mode 1 with all eight pins as outputs. Any other mode in the high byte
      // counts as leaving bit-bang, and the pin device is told so only on that change, not on
      // repeated resets.
      ch.bitbang = (value >> 8) == 1;
      if (was && !ch.bitbang && chip.pins[channel]) chip.pins[channel]->Detached();
    } else if (type == 0xC0 && req == 0x0C) {
      ++ch.pinReads;
      const std::uint8_t outside = chip.pins[channel] ? chip.pins[channel]->PinsRead(now) : 0xFF;
      const std::uint8_t driven = ch.bitbang ? ch.mask : 0;
      // Output pins read back what was last driven, the others what the device outside shows. With
      // mask 0x0F, driven 0xA5 and outside 0x3C the result is 0x05 | 0x30 = 0x35. Outside bit-bang
      // mode the mask counts as 0.
      reply({static_cast<std::uint8_t>((chip.driven[channel] & driven) | (outside & ~driven))});
    } else if (type == 0xC0 && req == 0x05) {
      reply({0x01, 0x60});
    } else if (type == 0x40 && req <= 0x07) {
      // reset/purge, modem control, flow control, line properties: nothing to model
    } else {
      urb->status = -EPIPE;
    }
  } else if (urb->type == USBDEVFS_URB_TYPE_BULK) {
    // Channel A 0x02/0x81, B 0x04/0x83, C 0x06/0x85, D 0x08/0x87.
    const int channel = std::clamp(((urb->endpoint & 0x7F) - ((urb->endpoint & 0x80) ? 1 : 2)) / 2, 0, 3);
    auto& ch = chip.channels[channel];
    if (urb->endpoint & 0x80) {
      // No serial data ever arrives: a packet holds the two modem-status bytes only.
      if (urb->buffer_length >= 2) {
        bytes[0] = 0x01;
        bytes[1] = 0x60;
        urb->actual_length = 2;
      }
    } else {
      ch.transferSizes.push_back(static_cast<std::size_t>(urb->buffer_length));
      for (int i = 0; i < urb->buffer_length; ++i) {
        // Bytes are recorded in any mode, but only bit-bang mode passes them to the pins, one by
        // one and in order. The bytes of one transfer share the same time stamp.
        ch.written.push_back(bytes[i]);
        if (ch.bitbang) {
          chip.driven[channel] = bytes[i];
          if (chip.pins[channel]) chip.pins[channel]->PinsWritten(bytes[i], ch.mask, now);
        }
      }
      urb->actual_length = urb->buffer_length;
    }
  } else {
    urb->status = -EINVAL;
  }
  // Failed transfers are queued as well, since the client learns the status by reaping. The
  // reference to urbData passes to the queue.
  chip.reapable[client].push_back(urbData);
  return done();
}

}  // namespace adapter::testing
