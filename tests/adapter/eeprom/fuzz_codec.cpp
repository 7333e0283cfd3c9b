// libFuzzer target for the EEPROM codec. The first byte picks the chip and the path:
//  - image path: the rest is an EEPROM image of that chip (short input padded with 0xFF), its checksum
//    optionally made valid so the decoder gets past it. Decode, FindUserArea, ReadUserArea, WriteUserArea and
//    ToRecord into buffers of exactly FT_EE_Read's size must stay inside their memory and keep their
//    promises.
//  - descriptor path: the rest is a descriptor; when Encode accepts it, Decode must give back what the chip
//    stores, and Encode must accept exactly what fits.
// Built and run by scripts/fuzz.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "adapter/eeprom/codec.h"
#include "tests/fuzz_support.h"

using namespace adapter::eeprom;

namespace {

// The checksum takes the last word, so this is also the byte count of everything before it: a
// 64-word image gives 126. The image must not be empty, or the unsigned subtraction wraps.
std::size_t ChecksumByte(const Image& image) { return (image.size() - 1) * 2; }

// Even offsets give the low half of a word and odd ones the high half: if word 0 is 0x1234, byte 0
// is 0x34 and byte 1 is 0x12.
std::uint8_t ByteOf(const Image& image, std::size_t k) {
  return static_cast<std::uint8_t>(k % 2 ? image[k / 2] >> 8 : image[k / 2] & 0xFF);
}

// Heap buffers of exactly the size FT_EE_Read's callers pass (capacity + 1), so the address sanitizer
// sees a write one byte past them.
void CheckToRecord(const Descriptor& descriptor, DWORD version) {
  std::unique_ptr<char[]> m(new char[kManufacturerBufferSize + 1]),
      i(new char[kManufacturerIdBufferSize + 1]), d(new char[kDescriptionBufferSize + 1]),
      s(new char[kSerialNumberBufferSize + 1]);
  FT_PROGRAM_DATA record{};
  record.Signature2 = 0xFFFFFFFF;
  record.Version = version;
  record.Manufacturer = m.get();
  record.ManufacturerId = i.get();
  record.Description = d.get();
  record.SerialNumber = s.get();
  ToRecord(descriptor, record);
  // strnlen returns its limit when it meets no terminator, so a result of capacity + 1 means an
  // unterminated string, found without reading past the buffer.
  FUZZ_CHECK(strnlen(m.get(), kManufacturerBufferSize + 1) <= kManufacturerBufferSize);
  FUZZ_CHECK(strnlen(i.get(), kManufacturerIdBufferSize + 1) <= kManufacturerIdBufferSize);
  FUZZ_CHECK(strnlen(d.get(), kDescriptionBufferSize + 1) <= kDescriptionBufferSize);
  FUZZ_CHECK(strnlen(s.get(), kSerialNumberBufferSize + 1) <= kSerialNumberBufferSize);
  FUZZ_CHECK(record.Manufacturer == m.get() && record.Version == version);
  // Through the record and back every string survives whole up to its capacity.
  const Descriptor back = FromRecord(record);
  // substr leaves shorter strings whole, so only the part above capacity may be lost. A NUL inside
  // a string would end it early and break the equality; FuzzImage rules that out for three of the
  // strings before calling.
  FUZZ_CHECK(back.manufacturer == descriptor.manufacturer.substr(0, kManufacturerBufferSize));
  FUZZ_CHECK(back.manufacturerId == descriptor.manufacturerId.substr(0, kManufacturerIdBufferSize));
  FUZZ_CHECK(back.description == descriptor.description.substr(0, kDescriptionBufferSize));
  FUZZ_CHECK(back.serialNumber == descriptor.serialNumber.substr(0, kSerialNumberBufferSize));
}

// Takes the image words from the input first, then the read size, then the data to write, so a
// short input leaves little or nothing for the later steps.
void FuzzImage(Chip chip, bool fixChecksum, FuzzedDataProvider& in) {
  Image image(WordCount(chip), 0xFFFF);
  for (auto& word : image) {
    if (in.remaining_bytes() < 2) break;
    // FuzzedDataProvider takes integers from the end of the input, so word 0 comes from the last
    // two bytes, the very last being its high half. A raw EEPROM dump used as a seed would
    // therefore be read backwards.
    word = in.ConsumeIntegral<std::uint16_t>();
  }
  if (fixChecksum) StoreChecksum(image);
  // The whole image in its own exact-size allocation.
  const std::unique_ptr<std::uint16_t[]> exact(new std::uint16_t[image.size()]);
  std::memcpy(exact.get(), image.data(), image.size() * 2);
  const std::span<const std::uint16_t> view(exact.get(), image.size());

  Descriptor descriptor;
  const FT_STATUS decoded = Decode(chip, view, descriptor);
  FUZZ_CHECK(decoded == FT_OK || decoded == FT_EEPROM_NOT_PROGRAMMED);
  const bool blank = std::all_of(image.begin(), image.end(), [](std::uint16_t w) { return w == 0xFFFF; });
  // This holds both ways, so refusing a good image fails as surely as accepting a bad one. blank
  // is computed after StoreChecksum, so a rewritten checksum word can make an otherwise erased
  // image count as programmed.
  FUZZ_CHECK((decoded == FT_OK) == (ChecksumValid(image) && !blank));
  if (decoded == FT_OK) {
    for (const std::string* s :
         {&descriptor.manufacturer, &descriptor.description, &descriptor.serialNumber}) {
      FUZZ_CHECK(s->find('\0') == std::string::npos);
      // A string descriptor's length is one byte and its characters take two bytes each, so 255 /
      // 2 = 127 is the ceiling.
      FUZZ_CHECK(s->size() <= 127);
    }
    CheckToRecord(descriptor, 1);
    CheckToRecord(descriptor, 0);
  }

  UserAreaPlace place;
  const FT_STATUS found = FindUserArea(chip, view, place);
  FUZZ_CHECK(found == decoded);
  // Checked on failure as well, because the allocation below uses place.size whatever the status.
  FUZZ_CHECK(place.offset + place.size <= ChecksumByte(image));
  if (found != FT_OK) FUZZ_CHECK(place.size == 0);

  std::unique_ptr<std::uint8_t[]> area(new std::uint8_t[place.size]);
  // A starting value that is neither 0 nor a possible area size shows whether ReadUserArea sets
  // the count, which must be 0 on failure.
  DWORD got = 12345;
  FUZZ_CHECK(ReadUserArea(chip, view, area.get(), static_cast<DWORD>(place.size), &got) == found);
  FUZZ_CHECK(got == (found == FT_OK ? place.size : 0));
  const DWORD asked = in.ConsumeIntegralInRange<DWORD>(0, 300);
  std::unique_ptr<std::uint8_t[]> part(new std::uint8_t[asked]);
  FUZZ_CHECK(ReadUserArea(chip, view, part.get(), asked, &got) == found);
  FUZZ_CHECK(got <= asked && got <= place.size);

  // ConsumeBytes returns fewer bytes than requested when the input runs out. An empty vector may
  // pass a null pointer with size 0, and that write must still succeed on a programmed image.
  const std::vector<std::uint8_t> data = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 300));
  Image written = image;
  const FT_STATUS wrote = WriteUserArea(chip, written, data.data(), static_cast<DWORD>(data.size()));
  if (found == FT_OK && data.size() <= place.size) {
    FUZZ_CHECK(wrote == FT_OK);
    FUZZ_CHECK(ChecksumValid(written));
    // Stops before the checksum, which may change with the data. With offset 40 and 3 bytes
    // written, bytes 40 to 42 come from data, while byte 43, in the same word as 42, must keep its
    // old value.
    for (std::size_t k = 0; k < ChecksumByte(image); ++k) {
      const bool inside = k >= place.offset && k < place.offset + data.size();
      FUZZ_CHECK(ByteOf(written, k) == (inside ? data[k - place.offset] : ByteOf(image, k)));
    }
    Descriptor after;
    FUZZ_CHECK(Decode(chip, written, after) == FT_OK);
    FUZZ_CHECK(SameDescriptor(after, descriptor));  // the User Area never overlaps the descriptor
    UserAreaPlace again;
    FUZZ_CHECK(FindUserArea(chip, written, again) == FT_OK);
    FUZZ_CHECK(again.offset == place.offset && again.size == place.size);
  } else {
    FUZZ_CHECK(wrote != FT_OK);
    // A refused write must leave the image as it was, not partly changed.
    FUZZ_CHECK(written == image);
  }
}

void FuzzDescriptor(Chip chip, FuzzedDataProvider& in) {
  Descriptor d;
  FT_PROGRAM_DATA& r = d.record;
  r.Signature2 = 0xFFFFFFFF;
  r.Version = in.ConsumeIntegralInRange<DWORD>(0, 2);
  r.VendorId = in.ConsumeIntegral<WORD>();
  r.ProductId = in.ConsumeIntegral<WORD>();
  // Half the draws stay within 0 to 520, since a full 16-bit draw would land there only 521 times
  // in 65536 and MaxPower helps decide whether Encode accepts.
  r.MaxPower = in.ConsumeBool() ? in.ConsumeIntegral<WORD>() : in.ConsumeIntegralInRange<WORD>(0, 520);
  r.PnP = in.ConsumeIntegral<WORD>();
  r.SelfPowered = in.ConsumeIntegral<WORD>();
  r.RemoteWakeup = in.ConsumeIntegral<WORD>();
  for (UCHAR* field : {&r.Rev4,           &r.IsoIn,
                       &r.IsoOut,         &r.PullDownEnable,
                       &r.SerNumEnable,   &r.USBVersionEnable,
                       &r.Rev5,           &r.IsoInA,
                       &r.IsoInB,         &r.IsoOutA,
                       &r.IsoOutB,        &r.PullDownEnable5,
                       &r.SerNumEnable5,  &r.USBVersionEnable5,
                       &r.AIsHighCurrent, &r.BIsHighCurrent,
                       &r.IFAIsFifo,      &r.IFAIsFifoTar,
                       &r.IFAIsFastSer,   &r.AIsVCP,
                       &r.IFBIsFifo,      &r.IFBIsFifoTar,
                       &r.IFBIsFastSer,   &r.BIsVCP}) {
    *field = in.ConsumeIntegralInRange<UCHAR>(0, 2);
  }
  r.USBVersion = in.ConsumeIntegral<WORD>();
  r.USBVersion5 = in.ConsumeIntegral<WORD>();
  d.manufacturer = in.ConsumeRandomLengthString(60);
  d.manufacturerId = in.ConsumeRandomLengthString(20);
  d.description = in.ConsumeRandomLengthString(70);
  d.serialNumber = in.ConsumeRandomLengthString(60);

  const std::size_t start = chip == Chip::FT2232C ? 0x96 : 0x14;
  const std::size_t trailer = chip == Chip::FT2232C ? 4 : 0;
  // The 6 is three two-byte string headers, and each character takes two bytes. Strings of 4, 10
  // and 8 characters on a BM end at 20 + 6 + 44 = 70. manufacturerId is not counted, nor searched
  // for NUL below, so it must not affect acceptance.
  const std::size_t end =
      start + 6 + 2 * (d.manufacturer.size() + d.description.size() + d.serialNumber.size()) + trailer;
  bool zero = false;
  for (const std::string* s : {&d.manufacturer, &d.description, &d.serialNumber}) {
    zero = zero || s->find('\0') != std::string::npos;
  }
  // Strings may end exactly where the checksum word begins, hence <= and not <.
  const bool fits = end <= (WordCount(chip) - 1) * 2 && !zero && r.MaxPower <= kMaxPowerLimit;

  // A one-word marker, so a rejected Encode can be seen to leave its output alone.
  Image image = {7};
  const FT_STATUS status = Encode(chip, d, image);
  FUZZ_CHECK((status == FT_OK) == fits);
  if (status != FT_OK) {
    FUZZ_CHECK(status == FT_INVALID_PARAMETER && image == Image{7});
    return;
  }
  FUZZ_CHECK(image.size() == WordCount(chip) && ChecksumValid(image));
  Descriptor back;
  FUZZ_CHECK(Decode(chip, image, back) == FT_OK);
  FUZZ_CHECK(SameDescriptor(back, AsStored(chip, d)));
  Image again;
  // Encoding the decoded form must reproduce the image word for word, so nothing drifts over
  // repeated read and write cycles.
  FUZZ_CHECK(Encode(chip, back, again) == FT_OK && again == image);

  UserAreaPlace place;
  FUZZ_CHECK(FindUserArea(chip, image, place) == FT_OK);
  // The User Area must begin right where the strings and trailer end, and a fresh image must have
  // it zeroed. With no room left, the loop below does not run.
  FUZZ_CHECK(place.offset == end);
  for (std::size_t k = place.offset; k < place.offset + place.size; ++k) FUZZ_CHECK(ByteOf(image, k) == 0);
}

}  // namespace

// The remainder of the selector by 3 picks the chip and the quotient, again modulo 3, the path.
// For example, 5 gives FT2232C with the checksum fixed (5 % 3 = 2, 5 / 3 = 1), and 7 gives BM on
// the descriptor path.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t selector = data[0];
  const Chip chip = selector % 3 == 0 ? Chip::AM : selector % 3 == 1 ? Chip::BM : Chip::FT2232C;
  FuzzedDataProvider in(data + 1, size - 1);
  switch ((selector / 3) % 3) {
    case 0:
      FuzzImage(chip, false, in);
      break;
    case 1:
      FuzzImage(chip, true, in);
      break;
    default:
      FuzzDescriptor(chip, in);
      break;
  }
  return 0;
}
