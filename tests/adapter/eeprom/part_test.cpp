// The EEPROM parts an FT2232C may carry (93C46, 93C56, 93C66): where the codec lays the descriptor out on
// each, and how the part's size is told from reading its words, with the address wrap-around of the part.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapter/eeprom/codec.h"
#include "adapter/eeprom/part_probe.h"
#include "adapter/text/cp1251.h"

namespace adapter::eeprom {
namespace {

std::uint8_t ByteOf(const Image& image, std::size_t k) {
  return static_cast<std::uint8_t>(k % 2 ? image[k / 2] >> 8 : image[k / 2] & 0xFF);
}

Descriptor Make(const std::string& manufacturer, const std::string& description, const std::string& serial) {
  Descriptor d;
  d.record.Signature2 = 0xFFFFFFFF;
  d.record.Version = 1;
  d.record.VendorId = 0x0403;
  d.record.ProductId = 0x6010;
  d.record.MaxPower = 100;
  d.record.SerNumEnable5 = 1;
  d.record.USBVersion5 = 0x0200;
  d.record.AIsVCP = 1;
  d.manufacturer = manufacturer;
  d.description = description;
  d.serialNumber = serial;
  return d;
}

Image Encoded(const Layout& layout, const Descriptor& d, const std::string& userArea = "") {
  Image image;
  EXPECT_EQ(Encode(layout, d, image), FT_OK);
  if (!userArea.empty()) {
    EXPECT_EQ(WriteUserArea(layout, image, reinterpret_cast<const std::uint8_t*>(userArea.data()),
                            static_cast<DWORD>(userArea.size())),
              FT_OK);
  }
  return image;
}

// --- the layouts ----------------------------------------------------------------------------------------

TEST(PartLayout, Ft2232cDescriptorOnEachPart) {
  struct Case {
    std::size_t words;
    std::uint8_t typeByte;
    std::size_t stringStart;   // byte offset of the manufacturer descriptor
    std::size_t checksumWord;  // the last checksummed word
  };
  for (const Case& c : {Case{64, 0x46, 0x16, 63}, Case{128, 0x56, 0x96, 127}, Case{256, 0x66, 0x96, 127}}) {
    SCOPED_TRACE(PartName(c.words));
    const Layout layout(Chip::FT2232C, c.words);
    ASSERT_TRUE(layout.Valid());
    // The strings are the Windows-1251 bytes the configurator stores.
    const Descriptor d =
        Make(*text::Utf8ToCp1251("Мастерская"), *text::Utf8ToCp1251("Программатор"), "MW000001");
    const Image image = Encoded(layout, d, std::string("Quorin7Box\0", 11));
    ASSERT_EQ(image.size(), c.words);
    EXPECT_EQ(ByteOf(image, 0x14), c.typeByte);
    // The pointer keeps bit 7 set: 0x96 on every part (0x16 | 0x80 on the 93C46).
    EXPECT_EQ(ByteOf(image, 0x0E), 0x96);
    EXPECT_EQ(ByteOf(image, c.stringStart), 2 + 2 * 10);
    EXPECT_EQ(ByteOf(image, c.stringStart + 1), 0x03);
    EXPECT_EQ(image[c.checksumWord],
              Checksum(std::span<const std::uint16_t>(image).first(c.checksumWord + 1)));
    EXPECT_TRUE(ChecksumValid(layout, image));
    for (std::size_t k = c.checksumWord + 1; k < image.size(); ++k) EXPECT_EQ(image[k], 0) << "word " << k;

    Descriptor back;
    ASSERT_EQ(Decode(layout, image, back), FT_OK);
    EXPECT_TRUE(SameDescriptor(back, AsStored(Chip::FT2232C, d)));

    // The User Area follows the 4 bytes behind the serial descriptor and stays inside the checksummed words.
    UserAreaPlace place;
    ASSERT_EQ(FindUserArea(layout, image, place), FT_OK);
    EXPECT_EQ(place.offset, c.stringStart + (2 + 20) + (2 + 24) + (2 + 16) + 4);
    EXPECT_EQ(place.size, 2u * (48 - (10 + 2 + 12 + 8)));
    EXPECT_LE(place.offset + place.size, 2 * c.checksumWord);
    std::vector<std::uint8_t> area(place.size);
    DWORD got = 0;
    ASSERT_EQ(ReadUserArea(layout, image, area.data(), static_cast<DWORD>(area.size()), &got), FT_OK);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(area.data()), 10), "Quorin7Box");
  }
}

TEST(PartLayout, TheUpperHalfOfA93C66IsOutsideTheDescriptor) {
  const Layout layout(Chip::FT2232C, 256);
  Image image = Encoded(layout, Make("FTDI", "Dual RS232", "FT000001"));
  for (std::size_t k = 128; k < 256; ++k) image[k] = static_cast<std::uint16_t>(k * 0x0101);
  Descriptor back;
  EXPECT_EQ(Decode(layout, image, back), FT_OK);
  EXPECT_EQ(back.description, "Dual RS232");
  // Writing the User Area rewrites word 127, never a word of the upper half.
  const Image before = image;
  const std::uint8_t text[] = {'x', 'y'};
  ASSERT_EQ(WriteUserArea(layout, image, text, 2), FT_OK);
  EXPECT_NE(image[127], before[127]);
  EXPECT_TRUE(std::equal(image.begin() + 128, image.end(), before.begin() + 128));
  EXPECT_TRUE(ChecksumValid(layout, image));
}

TEST(PartLayout, ProgrammingOntoAPartKeepsTheWordsBeyondTheDescriptor) {
  const Descriptor d = Make("FTDI", "Dual RS232", "FT000001");
  struct Case {
    Layout layout;
    std::size_t partWords;
  };
  for (const Case& c : {Case{Layout(Chip::FT2232C, 256), 256}, Case{Layout(Chip::BM), 128},
                        Case{Layout(Chip::FT2232C, 64), 64}}) {
    SCOPED_TRACE(PartName(c.partWords));
    Image part(c.partWords);
    for (std::size_t k = 0; k < part.size(); ++k) part[k] = static_cast<std::uint16_t>(0xA500 + k);
    const Image before = part;
    ASSERT_EQ(EncodeOnto(c.layout, d, part), FT_OK);
    const Image fresh = Encoded(c.layout, d);
    const std::size_t n = c.layout.ChecksummedWords();
    EXPECT_TRUE(std::equal(part.begin(), part.begin() + static_cast<long>(n), fresh.begin()));
    EXPECT_TRUE(
        std::equal(part.begin() + static_cast<long>(n), part.end(), before.begin() + static_cast<long>(n)));
  }
  // A part shorter than the layout, or a descriptor that does not fit: refused, the words untouched.
  Image shorter(100, 0x1234);
  EXPECT_EQ(EncodeOnto(Layout(Chip::FT2232C, 128), d, shorter), FT_INVALID_PARAMETER);
  EXPECT_EQ(shorter, Image(100, 0x1234));
  Image part(64, 0x1234);
  EXPECT_EQ(EncodeOnto(Layout(Chip::BM), Make(std::string(60, 'm'), "D", "S"), part), FT_INVALID_PARAMETER);
  EXPECT_EQ(part, Image(64, 0x1234));
}

TEST(PartLayout, StringsFillEachPartUpToItsChecksumWord) {
  // From the string start to the checksum word, less 3 descriptor headers and the 4 trailing bytes.
  for (std::size_t words : {64u, 128u, 256u}) {
    SCOPED_TRACE(PartName(words));
    const Layout layout(Chip::FT2232C, words);
    const std::size_t most = 47;  // (0x7E - 0x16 - 10) / 2 on the 93C46, (0xFE - 0x96 - 10) / 2 on the others
    Image image;
    const std::string description(most - 20, 'd');
    ASSERT_EQ(Encode(layout, Make(std::string(10, 'm'), description, "AB34567890"), image), FT_OK);
    Descriptor back;
    ASSERT_EQ(Decode(layout, image, back), FT_OK);
    EXPECT_EQ(back.serialNumber, "AB34567890");
    EXPECT_EQ(Encode(layout, Make(std::string(10, 'm'), description + "+", "AB34567890"), image),
              FT_INVALID_PARAMETER);
  }
}

TEST(PartLayout, ImpossibleLayoutsAndMismatchedImagesAreRefused) {
  const Image bm = Encoded(Chip::BM, Make("FTDI", "USB <-> Serial", "FT000001"));
  const Image dual = Encoded(Layout(Chip::FT2232C, 128), Make("FTDI", "Dual RS232", "FT000001"));
  Image out;
  Descriptor d;
  UserAreaPlace place;
  EXPECT_FALSE(Layout(Chip::BM, 128).Valid());
  EXPECT_FALSE(Layout(Chip::FT2232C, 100).Valid());
  EXPECT_EQ(Encode(Layout(Chip::BM, 128), Make("A", "B", "C"), out), FT_INVALID_PARAMETER);
  EXPECT_EQ(Decode(Layout(Chip::FT2232C, 96), dual, d), FT_INVALID_PARAMETER);
  EXPECT_EQ(Decode(Layout(Chip::FT2232C, 256), dual, d), FT_INVALID_PARAMETER);
  // AM and BM use the first 64 words of whatever part they carry.
  EXPECT_EQ(LayoutForPart(Chip::BM, 256), Layout(Chip::BM));
  EXPECT_EQ(LayoutForPart(Chip::FT2232C, 64), Layout(Chip::FT2232C, 64));
  EXPECT_EQ(Decode(LayoutForPart(Chip::BM, 128), bm, d), FT_OK);
  // A 93C56 image taken for a 93C46 (its first 64 words) has no valid checksum: nothing is read from it.
  EXPECT_EQ(Decode(Layout(Chip::FT2232C, 64), std::span<const std::uint16_t>(dual).first(64), d),
            FT_EEPROM_NOT_PROGRAMMED);
  EXPECT_EQ(FindUserArea(Layout(Chip::FT2232C, 64), std::span<const std::uint16_t>(dual).first(64), place),
            FT_EEPROM_NOT_PROGRAMMED);
}

// --- telling the part's size -------------------------------------------------------------------------------

// A part of `words` words that decodes only the low address bits, as the real ones do.
struct Part {
  Image words;
  bool writeProtected = false;
  bool failReads = false;
  std::size_t reads = 0;
  std::size_t writes = 0;

  WordReader Reader() {
    return [this](unsigned address, std::uint16_t& word) {
      ++reads;
      if (failReads) return FT_EEPROM_READ_FAILED;
      word = words[address & (words.size() - 1)];
      return FT_OK;
    };
  }
  WordWriter Writer() {
    return [this](unsigned address, std::uint16_t word) {
      ++writes;
      if (!writeProtected) words[address & (words.size() - 1)] = word;
      return FT_OK;
    };
  }
};

Image Blank(std::size_t words) { return Image(words, 0xFFFF); }

TEST(PartProbe, TellsEachPartFromItsWords) {
  const Descriptor d = Make("FTDI", "Programmer", "FT000001");
  Image mirrored = Encoded(Layout(Chip::FT2232C, 128), d);
  std::copy(mirrored.begin(), mirrored.begin() + 64, mirrored.begin() + 64);  // halves alike, named nothing
  Image unnamed66 = Encoded(Layout(Chip::FT2232C, 256), d);
  std::copy(unnamed66.begin(), unnamed66.begin() + 128, unnamed66.begin() + 128);  // upper half a copy
  Image garbage46(64, 0x1234);
  garbage46[5] = 0x4321;
  struct Case {
    std::string name;
    Chip chip;
    Image part;
    std::size_t words;  // 0: unknown
    bool blank;
  };
  const std::vector<Case> cases = {
      {"93C46 programmed", Chip::FT2232C, Encoded(Layout(Chip::FT2232C, 64), d), 64, false},
      {"93C56 programmed", Chip::FT2232C, Encoded(Layout(Chip::FT2232C, 128), d), 128, false},
      {"93C66 programmed", Chip::FT2232C, Encoded(Layout(Chip::FT2232C, 256), d), 256, false},
      {"93C66 with a 93C56 image", Chip::FT2232C,
       [&] {
         Image i = Encoded(Layout(Chip::FT2232C, 128), d);
         i.resize(256, 0xFFFF);
         return i;
       }(),
       256, false},
      {"93C66 with only its upper half written", Chip::FT2232C,
       [&] {
         Image i = Blank(256);
         for (std::size_t k = 128; k < 256; ++k) i[k] = static_cast<std::uint16_t>(0xA500 + k);
         return i;
       }(),
       256, false},
      {"93C46 blank", Chip::FT2232C, Blank(64), 0, true},
      {"93C56 blank", Chip::FT2232C, Blank(128), 0, true},
      {"93C66 blank", Chip::FT2232C, Blank(256), 0, true},
      {"93C46 corrupt", Chip::FT2232C, garbage46, 0, false},
      {"93C56 whose halves agree", Chip::FT2232C, mirrored, 0, false},
      {"93C66 whose halves agree and that names itself", Chip::FT2232C, unnamed66, 0, false},
      {"BM on a 93C46", Chip::BM, Encoded(Chip::BM, d), 64, false},
      {"BM on a 93C56", Chip::BM,
       [&] {
         Image i = Encoded(Chip::BM, d);
         i.resize(128, 0x5555);
         return i;
       }(),
       64, false},
      {"BM blank", Chip::BM, Blank(64), 64, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Part part{c.part};
    PartProbe probe;
    ASSERT_EQ(ProbePart(c.chip, part.Reader(), probe), FT_OK);
    EXPECT_EQ(probe.words, c.words);
    EXPECT_EQ(probe.blank, c.blank);
    EXPECT_EQ(probe.reads, part.reads);
    EXPECT_EQ(part.writes, 0u);  // reading never writes
    EXPECT_EQ(probe.reason.empty(), c.words != 0);
    if (c.words != 0) {
      // The probe's words are the part's own: the image the operation goes on with.
      EXPECT_EQ(probe.image, Image(c.part.begin(), c.part.begin() + static_cast<long>(c.words)));
      EXPECT_TRUE(probe.LayoutFor(c.chip).Valid());
    }
  }
}

TEST(PartProbe, AFailingReadEndsTheProbeWithItsStatus) {
  Part part{Blank(128)};
  part.failReads = true;
  PartProbe probe;
  EXPECT_EQ(ProbePart(Chip::FT2232C, part.Reader(), probe), FT_EEPROM_READ_FAILED);
  EXPECT_EQ(probe.words, 0u);
  EXPECT_EQ(part.reads, 1u);
}

TEST(PartProbe, ABlankPartShowsItsSizeToMarkersThatArePutBack) {
  for (std::size_t words : {64u, 128u, 256u}) {
    SCOPED_TRACE(PartName(words));
    Part part{Blank(words)};
    PartProbe probe;
    ASSERT_EQ(ProbePart(Chip::FT2232C, part.Reader(), probe), FT_OK);
    ASSERT_TRUE(probe.blank);
    ASSERT_EQ(ProbeBlankPart(part.Reader(), part.Writer(), probe), FT_OK);
    EXPECT_EQ(probe.words, words);
    EXPECT_TRUE(probe.reason.empty());
    EXPECT_EQ(part.words, Blank(words));  // blank again
    EXPECT_EQ(probe.image, Blank(words));
  }
  Part missing{Blank(128)};
  missing.writeProtected = true;
  PartProbe probe;
  EXPECT_EQ(ProbeBlankPart(missing.Reader(), missing.Writer(), probe), FT_EEPROM_WRITE_FAILED);
  EXPECT_EQ(probe.words, 0u);
  EXPECT_FALSE(probe.reason.empty());
}

// Parts whose words repeat read the same as a smaller part: the first word a change writes tells them
// apart. A part bigger than the change was planned for gets the word back and holds what it held.
TEST(PartProbe, TheFirstWordWrittenTellsAPartWhoseSizeIsInDoubt) {
  const Image image46 = Encoded(Layout(Chip::FT2232C, 64), Make("FTDI", "Programmer", "FT000001"));
  const Image image56 = Encoded(Layout(Chip::FT2232C, 128), Make("FTDI", "Programmer", "FT000001"));
  auto repeated = [](const Image& image, std::size_t words) {
    Image part;
    while (part.size() < words) part.insert(part.end(), image.begin(), image.end());
    return part;
  };
  struct Case {
    std::string name;
    Image part;
    std::size_t probed;   // the size the reads give, 0: unknown
    std::size_t planned;  // the size the change is planned for
    std::size_t found;
  };
  const std::vector<Case> cases = {
      {"93C46", image46, 64, 64, 64},
      {"93C56 holding a 93C46 image twice", repeated(image46, 128), 64, 64, 128},
      {"93C66 holding a 93C46 image four times", repeated(image46, 256), 64, 64, 256},
      {"93C56", image56, 128, 128, 128},
      {"93C66 holding a 93C56 image twice", repeated(image56, 256), 128, 128, 256},
      {"blank 93C46 for a 93C56 image", Blank(64), 0, 128, 64},
      {"blank 93C66 for a 93C66 image", Blank(256), 0, 256, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Part part{c.part};
    PartProbe probe;
    ASSERT_EQ(ProbePart(Chip::FT2232C, part.Reader(), probe), FT_OK);
    ASSERT_EQ(probe.words, c.probed);
    ASSERT_TRUE(probe.SizeInDoubt());
    const std::size_t address = 5;
    const std::uint16_t value = static_cast<std::uint16_t>(~c.part[address]);
    std::size_t words = 0;
    ASSERT_EQ(SizeByFirstWrite(part.Reader(), part.Writer(), probe, address, value, c.planned, words), FT_OK);
    EXPECT_EQ(words, c.found);
    Image expected = c.part;
    if (c.found == c.planned) expected[address] = value;
    EXPECT_EQ(part.words, expected);
    EXPECT_EQ(part.writes, c.found == c.planned ? 1u : 2u);
    if (words != c.probed) {
      probe.Settle(words);
      EXPECT_EQ(probe.image, Image(c.part.begin(), c.part.begin() + static_cast<long>(words)));
      EXPECT_FALSE(probe.SizeInDoubt());
    }
  }
  // A word that does not keep what is written tells nothing: the write failed.
  Part written{repeated(image46, 128)};
  written.writeProtected = true;
  PartProbe probe;
  ASSERT_EQ(ProbePart(Chip::FT2232C, written.Reader(), probe), FT_OK);
  std::size_t words = 0;
  EXPECT_EQ(SizeByFirstWrite(written.Reader(), written.Writer(), probe, 5, 0x1234, 64, words),
            FT_EEPROM_WRITE_FAILED);
  EXPECT_FALSE(probe.reason.empty());
}

}  // namespace
}  // namespace adapter::eeprom
