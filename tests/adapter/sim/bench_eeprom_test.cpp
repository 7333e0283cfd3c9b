// The EEPROM of bench adapters: every operation goes to the file on disk, so other programs and later runs
// see the same content; writes replace the file atomically; both channels of an FT2232C share one part.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "tests/adapter/sim/bench_fixture.h"

namespace adapter::sim::testing {
namespace {

// Opens list position `position` and closes it when the test is done with it.
class Opened {
 public:
  // EXPECT rather than ASSERT, because gtest's fatal assertions return from the function and
  // cannot be used in a constructor. A failed open therefore marks the test failed but lets it run
  // on.
  Opened(AdapterLibrary& library, int position) : library_(library) {
    EXPECT_EQ(library.FT_Open(position, &handle_), FT_OK);
  }
  ~Opened() { library_.FT_Close(handle_); }
  FT_HANDLE operator*() const { return handle_; }

 private:
  // Held by reference and used again in the destructor, so the library must outlive this object:
  // declare it first, and the reverse order of destruction closes the handle in time.
  AdapterLibrary& library_;
  FT_HANDLE handle_ = nullptr;
};

// Sorted, because directory_iterator gives entries in no specified order and the result is
// compared with a fixed list.
std::vector<std::string> FolderEntries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(BenchEeprom, UserAreaWritesPersistAcrossLibraryObjectsAndChannels) {
  BenchDir bench;
  const auto bm = ProgrammedImage(eeprom::Chip::BM);
  const auto dual = ProgrammedImage(eeprom::Chip::FT2232C);
  bench.AddAdapter("01", Bm("One"), &bm);
  bench.AddAdapter("02", Dual("Two"), &dual);
  // The array includes the terminating NUL, so sizeof text is 11 for these ten letters.
  UCHAR text[] = "Quorin7Box";
  {
    // The inner scope closes both handles and destroys this library object, so what the second one
    // reads can only come from the disk.
    auto library = bench.Open();
    Opened one(*library, 0);
    EXPECT_EQ(library->FT_EE_UAWrite(*one, text, sizeof text), FT_OK);
    Opened channelA(*library, 1);
    // Only the first four bytes, "Quor", go in through channel A (position 1); the loop below
    // looks for them through position 2.
    EXPECT_EQ(library->FT_EE_UAWrite(*channelA, text, 4), FT_OK);
  }
  auto library = bench.Open();
  for (int position : {0, 2}) {  // the BM, and the FT2232C's other channel
    SCOPED_TRACE(position);
    Opened h(*library, position);
    UCHAR back[64];
    // The 0xEE filler marks bytes that the read did not touch; the last loop checks that those
    // from got onwards still hold it.
    std::memset(back, 0xEE, sizeof back);
    DWORD got = 0;
    DWORD size = 0;
    ASSERT_EQ(library->FT_EE_UASize(*h, &size), FT_OK);
    ASSERT_EQ(library->FT_EE_UARead(*h, back, sizeof back, &got), FT_OK);
    ASSERT_GE(size, sizeof text);
    // The read stops at the smaller of the User Area and the buffer, and got reports that length,
    // not the length once written.
    EXPECT_EQ(got, std::min<DWORD>(size, 64));
    const std::size_t written = position == 0 ? sizeof text : 4;
    EXPECT_EQ(std::memcmp(back, text, written), 0);
    // The remainder of the User Area must be zero, so a short write neither leaves filler behind
    // nor repeats its data.
    for (std::size_t i = written; i < got; ++i) EXPECT_EQ(back[i], 0) << i;
    for (std::size_t i = got; i < sizeof back; ++i)
      EXPECT_EQ(back[i], 0xEE) << "read past the User Area " << i;
  }
}

TEST(BenchEeprom, ProgramEraseAndReadBackThroughTheCodec) {
  BenchDir bench;
  bench.AddAdapter("01", Bm("One"));  // no eeprom.bin: a blank part
  auto library = bench.Open();
  Opened h(*library, 0);
  FT_PROGRAM_DATA record{};
  char manufacturer[kManufacturerBufferSize + 1] = {}, manufacturerId[kManufacturerIdBufferSize + 1] = {},
                                              description[kDescriptionBufferSize + 1] = {},
                                              serial[kSerialNumberBufferSize + 1] = {};
  // Starts from a fresh record on each call, so a field such as MaxPower cannot pass with a value
  // left by an earlier read. The string buffers are not cleared, so look at them only after FT_OK.
  auto readBack = [&] {
    record = FT_PROGRAM_DATA{};
    record.Signature2 = 0xFFFFFFFF;
    record.Manufacturer = manufacturer;
    record.ManufacturerId = manufacturerId;
    record.Description = description;
    record.SerialNumber = serial;
    return library->FT_EE_Read(*h, &record);
  };
  // A missing file counts as a blank part, which is reported as not programmed and not as a failed
  // read.
  EXPECT_EQ(readBack(), FT_EEPROM_NOT_PROGRAMMED);
  DWORD size = 0;
  EXPECT_EQ(library->FT_EE_UASize(*h, &size), FT_EEPROM_NOT_PROGRAMMED);

  eeprom::Descriptor d;
  d.record.Signature2 = 0xFFFFFFFF;
  d.record.VendorId = 0x0403;
  d.record.ProductId = 0x6001;
  d.record.MaxPower = 100;
  // Writable arrays, since the record's string members are plain char pointers and cannot take
  // literals.
  char m[] = "Maker", mi[] = "MK", de[] = "Fresh", se[] = "MK0001";
  FT_PROGRAM_DATA in = d.record;
  in.Manufacturer = m;
  in.ManufacturerId = mi;
  in.Description = de;
  in.SerialNumber = se;
  ASSERT_EQ(library->FT_EE_Program(*h, &in), FT_OK);

  ASSERT_EQ(readBack(), FT_OK);
  EXPECT_STREQ(description, "Fresh");
  EXPECT_STREQ(serial, "MK0001");
  EXPECT_EQ(record.MaxPower, 100);

  ASSERT_EQ(library->FT_EraseEE(*h), FT_OK);
  // Checked in the file as well as through the library: an erased part is stored as 64 words of
  // 0xFFFF, and reads as unprogrammed just as the missing file did.
  const auto image = ReadImage(bench.Adapter("01") / "eeprom.bin");
  EXPECT_EQ(image, eeprom::Image(64, 0xFFFF));
  EXPECT_EQ(readBack(), FT_EEPROM_NOT_PROGRAMMED);
  EXPECT_EQ(library->FT_EE_Program(*h, nullptr), FT_INVALID_PARAMETER);
}

TEST(BenchEeprom, ReadEEWrapsAddressesBeyondThePart) {
  BenchDir bench;
  auto bm = ProgrammedImage(eeprom::Chip::BM);
  auto dual = ProgrammedImage(eeprom::Chip::FT2232C);
  bench.AddAdapter("01", Bm("One"), &bm);
  bench.AddAdapter("02", Dual("Two"), &dual);
  auto library = bench.Open();
  struct Case {
    int position;
    DWORD address;
    WORD expected;
  };
  // The expected word is the address modulo the part's size: on the 64-word BM, 66 gives word 2;
  // on the 128-word FT2232C, 133 gives word 5 and 0xFFFF gives word 127.
  const Case cases[] = {{0, 1, bm[1]},       {0, 63, bm[63]},       {0, 64, bm[0]},        {0, 64 + 2, bm[2]},
                        {1, 127, dual[127]}, {1, 128 + 5, dual[5]}, {2, 0xFFFF, dual[127]}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.position) + " @" + std::to_string(c.address));
    // Opened inside the loop so that each handle is closed before the next case: position 0 comes
    // up four times, and a position that is already open cannot be opened again.
    Opened h(*library, c.position);
    WORD value = 0;
    ASSERT_EQ(library->FT_ReadEE(*h, c.address, &value), FT_OK);
    EXPECT_EQ(value, c.expected);
  }
}

TEST(BenchEeprom, EveryOperationReadsTheFileAfreshSoHandEditsShowAtOnce) {
  BenchDir bench;
  auto image = ProgrammedImage(eeprom::Chip::BM);
  bench.AddAdapter("01", Bm("One"), &image);
  auto library = bench.Open();
  Opened h(*library, 0);
  WORD value = 0;
  ASSERT_EQ(library->FT_ReadEE(*h, 1, &value), FT_OK);  // the vendor ID
  EXPECT_EQ(value, 0x0403);
  // The file is changed behind the library while the handle stays open, so a copy cached at open
  // or at the first read would still give 0x0403.
  image[1] = 0x1234;
  WriteImage(bench.Adapter("01") / "eeprom.bin", image);
  ASSERT_EQ(library->FT_ReadEE(*h, 1, &value), FT_OK);
  EXPECT_EQ(value, 0x1234);
  // A file of the wrong size is an unreadable part, not a guess at its content.
  WriteText(bench.Adapter("01") / "eeprom.bin", std::string(100, '\0'));
  EXPECT_EQ(library->FT_ReadEE(*h, 2, &value), FT_EEPROM_READ_FAILED);
  UCHAR ua[8];
  // The write is expected to fail with the read status too: an unreadable part is not overwritten
  // with a new image.
  EXPECT_EQ(library->FT_EE_UAWrite(*h, ua, sizeof ua), FT_EEPROM_READ_FAILED);
}

TEST(BenchEeprom, WritesReplaceTheFileWholeAndLeaveNoTemporaryFile) {
  BenchDir bench;
  const auto image = ProgrammedImage(eeprom::Chip::BM);
  bench.AddAdapter("01", Bm("One"), &image);
  auto library = bench.Open();
  Opened h(*library, 0);
  const fs::path file = bench.Adapter("01") / "eeprom.bin";
  // The inode number tells replacement from rewriting: a file renamed into place brings its own
  // inode, while writing into the existing file keeps the old one.
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  UCHAR data[] = {1, 2, 3};
  ASSERT_EQ(library->FT_EE_UAWrite(*h, data, sizeof data), FT_OK);
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino) << "the file was rewritten in place rather than replaced";
  // 64 words of two bytes each: the whole image is stored, not just the three bytes written.
  EXPECT_EQ(after.st_size, 128);
  // The exact list makes any leftover fail the test, whatever its name; the two lock files belong
  // there.
  EXPECT_EQ(FolderEntries(bench.Adapter("01")),
            (std::vector<std::string>{"adapter.json", "eeprom.bin", "eeprom.lock", "open.lock"}));

  // Too long for the User Area: refused, and the file is as it was.
  const auto content = ReadText(file);
  // 200 bytes exceed even the whole 128-byte part, so the refusal does not depend on how much room
  // the strings leave.
  std::vector<UCHAR> tooLong(200, 0x55);
  EXPECT_EQ(library->FT_EE_UAWrite(*h, tooLong.data(), static_cast<DWORD>(tooLong.size())),
            FT_INVALID_PARAMETER);
  EXPECT_EQ(ReadText(file), content);
}

TEST(BenchEeprom, AFailedWriteKeepsTheOldContentAndLeavesNoTemporaryFile) {
  BenchDir bench;
  // Added without an image, so the name eeprom.bin is still free for the directory created below.
  bench.AddAdapter("01", Bm("One"));
  auto library = bench.Open();
  Opened h(*library, 0);
  // A directory where the EEPROM file should be: the final rename cannot replace it.
  fs::create_directories(bench.Adapter("01") / "eeprom.bin");
  // The failure is reported with the status of the operation asked for, here the erase.
  EXPECT_EQ(library->FT_EraseEE(*h), FT_EEPROM_ERASE_FAILED);
  EXPECT_TRUE(fs::is_directory(bench.Adapter("01") / "eeprom.bin"));
  for (const auto& name : FolderEntries(bench.Adapter("01")))
    EXPECT_EQ(name.find("tmp"), std::string::npos) << name;
}

TEST(BenchEeprom, TypesWithoutAKnownLayoutRefuseLayoutOperationsButReadRawWords) {
  BenchDir bench;
  auto odd = Bm("Odd");
  // A type number for which the library has no EEPROM layout.
  odd["type"] = 9;
  bench.AddAdapter("01", odd);
  auto library = bench.Open();
  Opened h(*library, 0);
  DWORD size = 0;
  UCHAR ua[4];
  DWORD got = 0;
  FT_PROGRAM_DATA record{};
  // This part is blank too, yet the answer is not FT_EEPROM_NOT_PROGRAMMED as on a blank BM: the
  // missing layout decides before the content does.
  EXPECT_EQ(library->FT_EE_UASize(*h, &size), FT_NOT_SUPPORTED);
  EXPECT_EQ(library->FT_EE_UARead(*h, ua, sizeof ua, &got), FT_NOT_SUPPORTED);
  EXPECT_EQ(library->FT_EE_Read(*h, &record), FT_NOT_SUPPORTED);
  WORD value = 0;
  // A raw word needs no layout, so the read succeeds and gives the 0xFFFF of a blank part.
  EXPECT_EQ(library->FT_ReadEE(*h, 3, &value), FT_OK);
  EXPECT_EQ(value, 0xFFFF);
}

}  // namespace
}  // namespace adapter::sim::testing
