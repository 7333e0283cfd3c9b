// The configurator's operations: each kind of result they return, the boxes it is reported with, and
// that a refused change makes no library call that writes; the rules of raw images a restore keeps.
#include "configurator/core/operations.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "adapter/eeprom/codec.h"
#include "configurator/core/raw_image.h"
#include "configurator_fixture.h"
#include "tests/adapter/descriptors.h"

namespace configurator {

inline void PrintTo(const Report& r, std::ostream* os) {
  *os << "{" << BoxLookOf(r.kind).caption << ", \"" << r.message << "\", " << r.status << ", \"" << r.detail
      << "\"}";
}

namespace testing {
namespace {

using adapter::testing::FakeAdapterLibrary;
using adapter::testing::LastCallDetail;
using Library = LastCallDetail<FakeAdapterLibrary>;

// The fields of SampleDescriptor() as the form shows them on a BM.
DescriptorFields SampleFields() {
  DescriptorFields f;
  f.vendorId = "0403";
  f.productId = "6010";
  f.manufacturer = "FTDI";
  f.manufacturerId = "FT";
  f.description = "Quorin7Box";
  f.serialNumber = "FT000001";
  f.maxPower = "100";
  f.pnp = 1;
  f.selfPowered = 0;
  f.remoteWakeup = 1;
  f.usbVersion = 1;
  f.serialNumberEnable = true;
  return f;
}

DescriptorFields With(const std::function<void(DescriptorFields&)>& change) {
  DescriptorFields f = SampleFields();
  change(f);
  return f;
}

Result WriteFields(Library& library, const DescriptorFields& fields) {
  FT_PROGRAM_DATA base{};
  InitProgramData(base);
  return WriteDescriptor({library, FakeAdapterLibrary::Handle(), FT_DEVICE_BM}, base, fields);
}

Report Box(BoxKind kind, std::string message, FT_STATUS status = FT_OK, std::string detail = {}) {
  return {kind, std::move(message), status, std::move(detail)};
}

const std::string kDataNotWritten = "Данные не были записаны в EERPOM";

struct Case {
  const char* name;
  std::function<void(Library&)> setup;  // the adapter's state and faults
  std::function<Result(Library&)> run;
  Outcome outcome;
  std::vector<Report> reports;
  const char* writingCall;  // the call that changes the EEPROM, or null
  bool written;             // whether that call was made
};

TEST(Operations, EachResultKindIsReportedWithTheConfiguratorsBoxes) {
  const auto adapterOf = [](Library& library) {
    return Adapter{library, FakeAdapterLibrary::Handle(), FT_DEVICE_BM};
  };
  const auto area = [](std::size_t size) {
    return [size](Library& library) { library.userArea.assign(size, 0); };
  };
  const auto none = [](Library&) {};
  const Case cases[] = {
      // --- the descriptor read ---
      {"read",
       none,
       [&](Library& l) { return ReadDescriptor(adapterOf(l)).result; },
       Outcome::Done,
       {},
       nullptr,
       false},
      {"read of a blank EEPROM",
       [](Library& l) { l.FailNextWithDetail("FT_EE_Read", FT_EEPROM_NOT_PROGRAMMED, "checksum differs"); },
       [&](Library& l) { return ReadDescriptor(adapterOf(l)).result; },
       Outcome::Blank,
       {Box(BoxKind::Failure, "Ошибка при чтении из EEPROM", FT_EEPROM_NOT_PROGRAMMED, "checksum differs")},
       nullptr,
       false},
      {"read that fails",
       [](Library& l) { l.FailNextWithDetail("FT_EE_Read", FT_IO_ERROR, "unplugged"); },
       [&](Library& l) { return ReadDescriptor(adapterOf(l)).result; },
       Outcome::LibraryError,
       {Box(BoxKind::Failure, "Ошибка при чтении из EEPROM", FT_IO_ERROR, "unplugged")},
       nullptr,
       false},
      // --- the descriptor write ---
      {"write",
       none,
       [](Library& l) { return WriteFields(l, SampleFields()); },
       Outcome::Done,
       {Box(BoxKind::Done, "Данные успешно занесены в EEPROM")},
       "FT_EE_Program",
       true},
      {"write that fails",
       [](Library& l) { l.FailNextWithDetail("FT_EE_Program", FT_EEPROM_WRITE_FAILED, "word 5"); },
       [](Library& l) { return WriteFields(l, SampleFields()); },
       Outcome::LibraryError,
       {Box(BoxKind::Failure, "Ошибка при программировании EEPROM", FT_EEPROM_WRITE_FAILED, "word 5")},
       "FT_EE_Program",
       true},
      {"Vendor ID not four upper-case hex digits",
       none,
       [](Library& l) { return WriteFields(l, With([](auto& f) { f.vendorId = "04a3"; })); },
       Outcome::Invalid,
       {Box(BoxKind::Failure, "Неверное значение Vendor ID")},
       "FT_EE_Program",
       false},
      {"Product ID too short",
       none,
       [](Library& l) { return WriteFields(l, With([](auto& f) { f.productId = "601"; })); },
       Outcome::Invalid,
       {Box(BoxKind::Failure, "Неверное значение Product ID")},
       "FT_EE_Program",
       false},
      {"description empty",
       none,
       [](Library& l) { return WriteFields(l, With([](auto& f) { f.description.clear(); })); },
       Outcome::Missing,
       {Box(BoxKind::Failure, "Поле \"Описание устройства\" должно быть заполнено")},
       "FT_EE_Program",
       false},
      {"maximum current empty",
       none,
       [](Library& l) { return WriteFields(l, With([](auto& f) { f.maxPower.clear(); })); },
       Outcome::Missing,
       {Box(BoxKind::Failure, "Поле \"Макс. потребляемый ток\" должно быть заполнено")},
       "FT_EE_Program",
       false},
      {"maximum current no number",
       none,
       [](Library& l) { return WriteFields(l, With([](auto& f) { f.maxPower = "9O"; })); },
       Outcome::NotANumber,
       {Box(BoxKind::Exception, "'9O' is not a valid integer value")},
       "FT_EE_Program",
       false},
      {"manufacturer not Windows-1251",
       none,
       [](Library& l) { return WriteFields(l, With([](auto& f) { f.manufacturer = "日本"; })); },
       Outcome::NotCp1251,
       {Box(BoxKind::Failure,
            "Поле \"Производитель\" содержит символ, которого нет в кодовой странице Windows-1251"),
        Box(BoxKind::Failure, kDataNotWritten)},
       "FT_EE_Program",
       false},
      {"serial number one character too long",
       none,
       [](Library& l) { return WriteFields(l, With([](auto& f) { f.serialNumber = "FT000000000000001"; })); },
       Outcome::TooLong,
       {Box(BoxKind::Failure, "Слишком большой размер строки с серийным номером"),
        Box(BoxKind::Failure, kDataNotWritten)},
       "FT_EE_Program",
       false},
      // --- the erase ---
      {"erase",
       none,
       [&](Library& l) { return EraseEeprom(adapterOf(l)); },
       Outcome::Done,
       {Box(BoxKind::Done, "EEPROM успешно очищена")},
       "FT_EraseEE",
       true},
      {"erase that fails",
       [](Library& l) { l.FailNext("FT_EraseEE", FT_EEPROM_ERASE_FAILED); },
       [&](Library& l) { return EraseEeprom(adapterOf(l)); },
       Outcome::LibraryError,
       {Box(BoxKind::Failure, "Ошибка при стирании EEPROM", FT_EEPROM_ERASE_FAILED)},
       "FT_EraseEE",
       true},
      // --- the User Area read ---
      {"User Area read",
       area(8),
       [&](Library& l) { return ReadUserArea(adapterOf(l)).result; },
       Outcome::Done,
       {},
       nullptr,
       false},
      {"User Area size fails, the read goes on",
       [&](Library& l) {
         area(8)(l);
         l.FailNextWithDetail("FT_EE_UASize", FT_IO_ERROR, "stalled");
       },
       [&](Library& l) { return ReadUserArea(adapterOf(l)).result; },
       Outcome::Done,
       {Box(BoxKind::Failure, "Ошибка при чтении размера UA", FT_IO_ERROR, "stalled")},
       nullptr,
       false},
      {"User Area data read fails",
       [&](Library& l) {
         area(8)(l);
         l.FailNext("FT_EE_UARead", FT_EEPROM_READ_FAILED);
       },
       [&](Library& l) { return ReadUserArea(adapterOf(l)).result; },
       Outcome::LibraryError,
       {Box(BoxKind::Failure, "Ошибка при чтении данных из UA", FT_EEPROM_READ_FAILED)},
       nullptr,
       false},
      // --- the User Area write ---
      {"User Area written",
       area(12),
       [&](Library& l) { return WriteUserAreaText(adapterOf(l), "Quorin7Box"); },
       Outcome::Done,
       {Box(BoxKind::Done, "Данные успешно записаны в UA")},
       "FT_EE_UAWrite",
       true},
      {"User Area text one byte too long",
       area(9),
       [&](Library& l) { return WriteUserAreaText(adapterOf(l), "Quorin7Box"); },
       Outcome::TooLong,
       {Box(BoxKind::Failure, "Размер текста больше, чем свободное место в User Area")},
       "FT_EE_UAWrite",
       false},
      {"User Area text not Windows-1251",
       area(12),
       [&](Library& l) { return WriteUserAreaText(adapterOf(l), "Q7 ✓"); },
       Outcome::NotCp1251,
       {Box(BoxKind::Failure,
            "Поле \"User Area\" содержит символ, которого нет в кодовой странице Windows-1251")},
       "FT_EE_UAWrite",
       false},
      {"User Area text empty",
       area(12),
       [&](Library& l) { return WriteUserAreaText(adapterOf(l), ""); },
       Outcome::NothingToDo,
       {},
       "FT_EE_UAWrite",
       false},
      {"User Area size fails, and the text is longer than the size it left",
       [&](Library& l) {
         area(12)(l);
         l.FailNext("FT_EE_UASize", FT_IO_ERROR);
       },
       [&](Library& l) { return WriteUserAreaText(adapterOf(l), "Quorin7Box"); },
       Outcome::TooLong,
       {Box(BoxKind::Failure, "Ошибка при чтении размера UA", FT_IO_ERROR),
        Box(BoxKind::Failure, "Размер текста больше, чем свободное место в User Area")},
       "FT_EE_UAWrite",
       false},
      {"User Area size fails with an empty text",
       [&](Library& l) {
         area(12)(l);
         l.FailNext("FT_EE_UASize", FT_IO_ERROR);
       },
       [&](Library& l) { return WriteUserAreaText(adapterOf(l), ""); },
       Outcome::LibraryError,
       {Box(BoxKind::Failure, "Ошибка при чтении размера UA", FT_IO_ERROR)},
       "FT_EE_UAWrite",
       false},
      {"User Area write fails",
       [&](Library& l) {
         area(12)(l);
         l.FailNextWithDetail("FT_EE_UAWrite", FT_EEPROM_WRITE_FAILED, "word 60 differs");
       },
       [&](Library& l) { return WriteUserAreaText(adapterOf(l), "Quorin7Box"); },
       Outcome::LibraryError,
       {Box(BoxKind::Failure, "Ошибка при записи в UA", FT_EEPROM_WRITE_FAILED, "word 60 differs")},
       "FT_EE_UAWrite",
       true},
      // --- the User Area clear ---
      {"User Area cleared",
       area(12),
       [&](Library& l) { return ClearUserArea(adapterOf(l)); },
       Outcome::Done,
       {Box(BoxKind::Done, "Информация из User Area была удалена")},
       "FT_EE_UAWrite",
       true},
      {"User Area size fails in the clear",
       [&](Library& l) {
         area(12)(l);
         l.FailNext("FT_EE_UASize", FT_IO_ERROR);
       },
       [&](Library& l) { return ClearUserArea(adapterOf(l)); },
       Outcome::LibraryError,
       {Box(BoxKind::Failure, "Ошибка при чтении размера UA", FT_IO_ERROR)},
       "FT_EE_UAWrite",
       false},
      {"User Area clear fails",
       [&](Library& l) {
         area(12)(l);
         l.FailNext("FT_EE_UAWrite", FT_EEPROM_WRITE_FAILED);
       },
       [&](Library& l) { return ClearUserArea(adapterOf(l)); },
       Outcome::LibraryError,
       {Box(BoxKind::Failure, "Ошибка при очистке UA", FT_EEPROM_WRITE_FAILED)},
       "FT_EE_UAWrite",
       true},
  };
  for (const Case& c : cases) {
    Library library;
    library.descriptor = SampleDescriptor();
    c.setup(library);
    const Result result = c.run(library);
    EXPECT_EQ(result.outcome, c.outcome) << c.name;
    EXPECT_EQ(ReportsFor(result), c.reports) << c.name;
    if (c.writingCall != nullptr) {
      const auto calls = library.Calls();
      const bool made = std::any_of(calls.begin(), calls.end(), [&](const std::string& call) {
        return call.rfind(c.writingCall, 0) == 0;
      });
      EXPECT_EQ(made, c.written) << c.name;
    }
  }
}

// A refusal names the room left, so a front end can say by how much the text is too long.
TEST(Operations, ATooLongTextCarriesItsLengthAndTheRoom) {
  Library library;
  library.userArea.assign(9, 0);
  const Result ua = WriteUserAreaText({library, FakeAdapterLibrary::Handle(), FT_DEVICE_BM}, "Quorin7Box");
  EXPECT_EQ(ua.length, 10u);
  EXPECT_EQ(ua.room, 9u);
  const Result serial = WriteFields(library, With([](auto& f) { f.serialNumber = "FT000000000000001"; }));
  EXPECT_EQ(serial.field, Field::SerialNumber);
  EXPECT_EQ(serial.length, 17u);
  EXPECT_EQ(serial.room, 16u);
}

// The one User Area write stores bytes exactly (a file's bytes that no text would give back) and fills
// the rest of the area with zero bytes; a read gives the shown text up to the first zero byte and the
// content up to the last non-zero one, which is what a write-back keeps.
TEST(Operations, TheUserAreaWriteStoresBytesExactlyAndTheReadKeepsWhatFollowsAZero) {
  Library library;
  library.userArea.assign(8, 0xEE);
  const Adapter adapter{library, FakeAdapterLibrary::Handle(), FT_DEVICE_BM};
  const std::vector<UCHAR> bytes = {'Q', 0x98, '\r', 0};  // 0x98 is no Windows-1251 character
  ASSERT_EQ(WriteUserArea(adapter, {'Q', 0x98, '\r', 0}).outcome, Outcome::Done);
  EXPECT_EQ(library.lastUserAreaWrite, (std::vector<std::uint8_t>{'Q', 0x98, '\r', 0, 0, 0, 0, 0}));

  library.userArea = {'A', 'B', 0, 'C', 0, 0};
  const UserAreaRead read = ReadUserArea(adapter);
  EXPECT_EQ(read.Text(), "AB");
  EXPECT_EQ(read.Content(), (std::vector<UCHAR>{'A', 'B', 0, 'C'}));
  EXPECT_EQ(read.size, 6u);
}

// The dump's results: a word that does not read has no line but keeps its status and detail for a front
// end that fails on it; a file that cannot be made is refused before any word is read; a stream gets the
// text.
TEST(Operations, TheDumpReportsItsFileAndKeepsTheStatusOfEachWord) {
  Library library;
  library.eepromWords.assign(64, 0x0403);
  library.FailNextWithDetail("FT_ReadEE", FT_EEPROM_READ_FAILED, "word 0 stalled");
  const auto words = ReadDumpWords({library, FakeAdapterLibrary::Handle(), FT_DEVICE_BM});
  ASSERT_EQ(words.size(), 64u);
  EXPECT_EQ(words[0].status, FT_EEPROM_READ_FAILED);
  EXPECT_EQ(words[0].detail, "word 0 stalled");
  EXPECT_EQ(words[1].detail, "");

  std::ostringstream out;
  const Result streamed = WriteDump(words, "-", &out);
  EXPECT_EQ(streamed.outcome, Outcome::Done);
  EXPECT_EQ(ReportsFor(streamed),
            std::vector<Report>{Box(BoxKind::Done, "Данные записаны в стандартный вывод")});
  EXPECT_EQ(out.str().find("00\t"), std::string::npos);  // the word that did not read has no line
  EXPECT_NE(out.str().find("01\t\x04\x03\t0403\r\n"), std::string::npos);

  const Result folder = CheckDumpFile(::testing::TempDir());
  EXPECT_EQ(folder.outcome, Outcome::FileError);
  ASSERT_EQ(ReportsFor(folder).size(), 1u);
  EXPECT_EQ(ReportsFor(folder)[0].message, "Ошибка при создании файла \"" + ::testing::TempDir() + "\"");
  EXPECT_FALSE(ReportsFor(folder)[0].detail.empty());
}

}  // namespace
}  // namespace testing
}  // namespace configurator

namespace configurator::testing {
namespace {

namespace ee = adapter::eeprom;

ee::Image Encoded(ee::Chip chip, std::size_t partWords) {
  ee::Image image;
  EXPECT_EQ(ee::Encode(ee::Layout(chip, partWords),
                       adapter::testing::ProgrammedDescriptor(chip, "DLP USB232M", "FT000001"), image),
            FT_OK);
  return image;
}

// A part whose size its words told (`words`), or not (0), blank or not.
AdapterPart Part(ee::Chip chip, std::size_t words, bool blank = false) {
  AdapterPart part;
  part.chip = chip;
  part.probe.words = words;
  part.probe.upTo = words != 0 ? words : ee::k93C66Words;
  part.probe.blank = blank;
  return part;
}

// Which images a restore takes, each refusal by its own result, checked in the order a restore checks.
TEST(RawImageRules, EachImageARestoreRefusesHasItsOwnResult) {
  ee::Image badChecksum = Encoded(ee::Chip::BM, 64);
  badChecksum[2] ^= 0x0100;
  const struct {
    const char* name;
    DWORD adapterType;
    AdapterPart part;
    ee::Image image;
    ImageFit fit;
  } cases[] = {
      {"a BM image onto a BM", FT_DEVICE_BM, Part(ee::Chip::BM, 64), Encoded(ee::Chip::BM, 64),
       ImageFit::Fits},
      {"an image of 63 words", FT_DEVICE_BM, Part(ee::Chip::BM, 64), ee::Image(63, 0xFFFF),
       ImageFit::WrongSize},
      {"a 93C56 image onto a 93C46", FT_DEVICE_2232C, Part(ee::Chip::FT2232C, 64),
       Encoded(ee::Chip::FT2232C, 128), ImageFit::WrongSize},
      {"a word changed after the checksum", FT_DEVICE_BM, Part(ee::Chip::BM, 64), badChecksum,
       ImageFit::BadChecksum},
      {"a part of unknown size holding words", FT_DEVICE_2232C, Part(ee::Chip::FT2232C, 0),
       Encoded(ee::Chip::FT2232C, 128), ImageFit::PartUnknown},
      {"an AM image onto a BM", FT_DEVICE_BM, Part(ee::Chip::BM, 64), Encoded(ee::Chip::AM, 64),
       ImageFit::OtherChip},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckImage(c.adapterType, c.part, c.image).fit, c.fit) << c.name;
  }
}

// After the writes the part must hold the image, told again from its words: another size than the image,
// or a size its words do not show, fails as surely as a word that differs.
TEST(RawImageRules, TheVerificationTellsTheSizeAndEachWordThatDiffers) {
  const ee::Image image = Encoded(ee::Chip::FT2232C, 128);
  AdapterPart after = Part(ee::Chip::FT2232C, 128);
  after.probe.image = image;
  EXPECT_EQ(VerifyImage(after, image).kind, ImageVerification::Kind::Matches);
  after.probe.image[5] ^= 1;
  after.probe.image[70] ^= 1;
  const ImageVerification differs = VerifyImage(after, image);
  EXPECT_EQ(differs.kind, ImageVerification::Kind::WordsDiffer);
  EXPECT_EQ(differs.differing, (std::vector<std::size_t>{5, 70}));
  EXPECT_EQ(VerifyImage(Part(ee::Chip::FT2232C, 64), image).kind, ImageVerification::Kind::PartDiffers);
  EXPECT_EQ(VerifyImage(Part(ee::Chip::FT2232C, 0), image).kind, ImageVerification::Kind::PartUnknown);
}

// The restore's writes on a BM: the image lands word by word with the User Area between the two steps, and
// a write that fails names its word and status with the library's detail, the part then no longer as it
// was.
TEST(RawImageRules, TheWritesOfARestoreLandTheImageOrNameTheWordThatFailed) {
  const ee::Layout layout(ee::Chip::BM, 64);
  ee::Image image = Encoded(ee::Chip::BM, 64);
  const std::uint8_t signature[] = {'Q', '7'};
  ee::WriteUserArea(layout, image, signature, sizeof signature);
  for (const bool fail : {false, true}) {
    Library library;
    library.eepromWords.assign(64, 0xFFFF);
    std::size_t failedOffset = 0;
    AdapterPart part;
    ASSERT_EQ(ProbeAdapterPart(library, FakeAdapterLibrary::Handle(), FT_DEVICE_BM, part, failedOffset),
              FT_OK);
    const ImageCheck check = CheckImage(FT_DEVICE_BM, part, image);
    ASSERT_EQ(check.fit, ImageFit::Fits);
    ImageWrites writes(library, FakeAdapterLibrary::Handle(), part, check, image);
    ASSERT_TRUE(writes.Anything());
    if (fail) library.FailNextWithDetail("FT_WriteEE", FT_EEPROM_WRITE_FAILED, "word 0 differs");
    bool between = false;
    const ImageWriteResult result = writes.Write([&] {
      between = true;
      // The first step leaves a valid descriptor with an empty User Area.
      EXPECT_TRUE(ee::ChecksumValid(layout, library.eepromWords));
    });
    if (fail) {
      EXPECT_EQ(result.kind, ImageWriteResult::Kind::WriteFailed);
      EXPECT_EQ(result.status, FT_EEPROM_WRITE_FAILED);
      EXPECT_EQ(result.offset, 0u);
      EXPECT_EQ(result.detail, "word 0 differs");
      EXPECT_FALSE(between);
      EXPECT_TRUE(writes.Unchanged());  // the failed first write changed nothing
    } else {
      EXPECT_EQ(result.kind, ImageWriteResult::Kind::Written);
      EXPECT_TRUE(between);
      EXPECT_EQ(library.eepromWords, image);
    }
  }
}

}  // namespace
}  // namespace configurator::testing
