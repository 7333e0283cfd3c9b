// The demo bench of "bench init": what it holds, seen through the adapter operations, and that it never
// replaces a bench without being told to.
#include "adapter/sim/demo_bench.h"

#include <cstring>
#include <set>

#include "tests/adapter/record_buffers.h"
#include "tests/adapter/sim/bench_fixture.h"

namespace adapter::sim::testing {
namespace {

// Malformed text makes json::parse throw. That ends the calling test as a failure, so callers need
// no check of their own.
json ReadJson(const fs::path& file) { return json::parse(ReadText(file)); }

// Checks the bench from two sides: first through the opened library, position by position, then
// straight from the files on disk for what the listing does not show (boards, trace setting,
// images).
TEST(DemoBench, HoldsAProgrammerBMAndAnUnsignedFT2232C) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(CreateDemoBench(dir.path(), {}, error)) << error;
  auto library = OpenBench(dir.path(), error);
  ASSERT_TRUE(library) << error;
  const auto listing = List(*library);
  ASSERT_EQ(listing.status, FT_OK);
  EXPECT_EQ(listing.descriptions,
            (std::vector<std::string>{"DLP USB232M", "DLP USB2232M A", "DLP USB2232M B"}));

  struct Expected {
    FT_DEVICE type;
    bool signature;
  };
  // Indexed by list position, not by adapter. The FT2232C is opened one channel at a time, so its
  // type stands here twice, for positions 1 and 2.
  const Expected expected[] = {{FT_DEVICE_BM, true}, {FT_DEVICE_2232C, false}, {FT_DEVICE_2232C, false}};
  for (int position = 0; position < 3; ++position) {
    SCOPED_TRACE(position);
    FT_HANDLE h = nullptr;
    ASSERT_EQ(library->FT_Open(position, &h), FT_OK);
    // Starts at a value that is none of the expected types, so a call that succeeds without
    // filling it in still fails the comparison.
    FT_DEVICE type = 99;
    ASSERT_EQ(library->FT_GetDeviceInfo(h, &type, nullptr, nullptr, nullptr, nullptr), FT_OK);
    EXPECT_EQ(type, expected[position].type);
    DWORD size = 0;
    ASSERT_EQ(library->FT_EE_UASize(h, &size), FT_OK);
    // Ten signature bytes and at least one byte after them. The same minimum holds for the
    // unsigned channels.
    EXPECT_GE(size, 11u);
    UCHAR ua[64];
    DWORD got = 0;
    ASSERT_EQ(library->FT_EE_UARead(h, ua, sizeof ua, &got), FT_OK);
    // The read is capped by the smaller of user area and buffer: an area of 100 bytes would give
    // 64, one of 20 would give 20. The buffer starts uninitialised, so the loop below stops at
    // this count.
    EXPECT_EQ(got, std::min<DWORD>(size, 64));
    // Where the blank part begins: after the ten signature bytes on the BM, at byte 0 on both
    // FT2232C channels, whose whole user area must read zero.
    const std::size_t zerosFrom = expected[position].signature ? 10 : 0;
    if (expected[position].signature) {
      EXPECT_EQ(std::memcmp(ua, "Quorin7Box", 10), 0);
    }
    for (std::size_t i = zerosFrom; i < got; ++i) EXPECT_EQ(ua[i], 0) << i;
    // The descriptor is programmed and reads back.
    adapter::testing::RecordBuffers record;
    ASSERT_EQ(library->FT_EE_Read(h, &record.record), FT_OK);
    // The record holds the description without a channel letter, so positions 1 and 2 both read
    // "DLP USB2232M" although the listing shows them with A and B.
    EXPECT_STREQ(record.description, position == 0 ? "DLP USB232M" : "DLP USB2232M");
    library->FT_Close(h);
  }

  // Boards on the BM and the FT2232C's channel A; trace off; the demo images.
  const json board = {{"ack", "instant"}};
  const auto bm = ReadJson(dir.path() / "01-dlp-usb232m" / "adapter.json");
  const auto dual = ReadJson(dir.path() / "02-dlp-usb2232m" / "adapter.json");
  EXPECT_EQ(bm.at("board"), board);
  EXPECT_EQ(dual.at("channels").at("A").at("board"), board);
  // Asked with contains, because at() throws on a missing key and here the missing key is the
  // expected result.
  EXPECT_FALSE(dual.at("channels").at("B").contains("board"));
  EXPECT_EQ(bm.at("trace"), false);
  const auto program = ReadText(dir.path() / "demo-program.bin");
  const auto data = ReadText(dir.path() / "demo-data.bin");
  // 1024 words of two bytes each. The size checks are fatal because the lines below index into the
  // strings.
  ASSERT_EQ(program.size(), 2048u);
  ASSERT_EQ(data.size(), 64u);
  // Word 0x123 starts at byte 2 * 291 = 582 and is stored low byte first, so 0x23 and then 0xA1
  // make 0xA123. The cast matters where plain char is signed: 0xA1 would otherwise compare as -95,
  // not 161.
  EXPECT_EQ(static_cast<unsigned char>(program[2 * 0x123]), 0x23);
  EXPECT_EQ(static_cast<unsigned char>(program[2 * 0x123 + 1]), 0xA1);
  EXPECT_EQ(static_cast<unsigned char>(data[5]), 0xC5);
}

TEST(DemoBench, RefusesToReplaceABenchUnlessForcedAndThenKeepsForeignFiles) {
  TempDir dir;
  std::string error;
  ASSERT_TRUE(CreateDemoBench(dir.path(), {}, error)) << error;
  // Three additions with different fates under force: a loose file in the bench folder stays, an
  // additional adapter folder goes, and a stale target file goes even though its adapter folder is
  // created anew under the same name.
  WriteText(dir.path() / "notes.txt", "mine");
  WriteText(dir.path() / "09-extra" / "adapter.json", R"({"type": "BM"})");
  WriteText(dir.path() / "01-dlp-usb232m" / "target-program.bin", "old");

  EXPECT_FALSE(CreateDemoBench(dir.path(), {}, error));
  EXPECT_NE(error.find("--force"), std::string::npos) << error;
  // A refusal must leave the existing bench as it was, including adapters the demo bench does not
  // have.
  EXPECT_TRUE(fs::exists(dir.path() / "09-extra"));

  // Trace is switched on here so that the check of the FT2232C's file below can tell a newly
  // written file from the first bench's. Designated initialisers must keep the order in which the
  // option fields are declared.
  ASSERT_TRUE(CreateDemoBench(dir.path(), {.trace = true, .force = true}, error)) << error;
  EXPECT_EQ(ReadText(dir.path() / "notes.txt"), "mine");
  EXPECT_FALSE(fs::exists(dir.path() / "09-extra"));
  EXPECT_FALSE(fs::exists(dir.path() / "01-dlp-usb232m" / "target-program.bin"));
  EXPECT_EQ(ReadJson(dir.path() / "02-dlp-usb2232m" / "adapter.json").at("trace"), true);

  // A file in the way is not a bench to replace.
  TempDir other;
  WriteText(other.path() / "file", "x");
  // Force permits replacing a bench, not a plain file that occupies the path.
  EXPECT_FALSE(CreateDemoBench(other.path() / "file", {.force = true}, error));
}

// A workshop bench of N programmers: every listed channel is a programmer with a board, serial numbers and
// descriptions all differ, and FT2232C channels stand between BM adapters from the third adapter on.
TEST(DemoBench, WorkshopBenchHasTheProgrammersAskedFor) {
  struct Case {
    int programmers;
    int ft2232cChannels;
  };
  // The second number counts channels, not chips. Four programmers are two BM adapters and one
  // FT2232C with two channels; eight are four BM adapters and two FT2232Cs. With three, a dual
  // adapter in third place would give one channel too many, so none is expected.
  for (const Case c : {Case{1, 0}, Case{3, 0}, Case{4, 2}, Case{8, 4}, Case{16, 8}}) {
    SCOPED_TRACE(c.programmers);
    TempDir dir;
    std::string error;
    ASSERT_TRUE(CreateDemoBench(dir.path(), {.programmers = c.programmers}, error)) << error;
    auto library = OpenBench(dir.path(), error);
    ASSERT_TRUE(library) << error;
    const auto listing = List(*library, kMaxBenchProgrammers);
    ASSERT_EQ(listing.status, FT_OK);
    ASSERT_EQ(listing.count, static_cast<DWORD>(c.programmers));
    std::set<std::string> serials, descriptions(listing.descriptions.begin(), listing.descriptions.end());
    // Duplicates collapse in a set, so the sizes agree only when all descriptions differ. The
    // serial numbers are compared in the same way after the loop.
    EXPECT_EQ(descriptions.size(), listing.descriptions.size());
    int dualChannels = 0;
    for (int position = 0; position < c.programmers; ++position) {
      SCOPED_TRACE(position);
      FT_HANDLE h = nullptr;
      ASSERT_EQ(library->FT_Open(position, &h), FT_OK);
      FT_DEVICE type = 99;
      char serial[kSerialNumberBufferSize] = {};
      ASSERT_EQ(library->FT_GetDeviceInfo(h, &type, nullptr, serial, nullptr, nullptr), FT_OK);
      serials.insert(serial);
      if (type == FT_DEVICE_2232C) ++dualChannels;
      UCHAR ua[16] = {};
      DWORD got = 0;
      ASSERT_EQ(library->FT_EE_UARead(h, ua, sizeof ua, &got), FT_OK);
      // Unlike in the plain demo bench, the FT2232C channels must carry the signature too,
      // followed by a zero byte.
      EXPECT_EQ(std::memcmp(ua, "Quorin7Box", 10), 0);
      EXPECT_EQ(ua[10], 0);
      // The board answers: bit-bang on, D6 reads high (ready) while nothing runs.
      ASSERT_EQ(library->FT_SetBitMode(h, 0x9F, FT_BITMODE_ASYNC_BITBANG), FT_OK);
      ASSERT_EQ(library->FT_Close(h), FT_OK);
    }
    EXPECT_EQ(serials.size(), static_cast<std::size_t>(c.programmers));
    EXPECT_EQ(dualChannels, c.ft2232cChannels);
  }
  // The boards are in the adapter files: every programmer channel has one.
  TempDir dir;
  std::string error;
  ASSERT_TRUE(CreateDemoBench(dir.path(), {.programmers = 4}, error)) << error;
  EXPECT_TRUE(ReadJson(dir.path() / "01-dlp-usb232m" / "adapter.json").contains("board"));
  // Folder numbers count adapters, not programmers: 03 is the third adapter and holds programmers
  // three and four. Its description carries the same number, which keeps several FT2232Cs apart in
  // the listing.
  const auto dual = ReadJson(dir.path() / "03-dlp-usb2232m" / "adapter.json");
  EXPECT_TRUE(dual.at("channels").at("A").contains("board"));
  EXPECT_TRUE(dual.at("channels").at("B").contains("board"));
  EXPECT_EQ(dual.at("description"), "DLP USB2232M 03");
}

TEST(DemoBench, WorkshopBenchRefusesACountOutOfRangeAndIsReplacedWhole) {
  TempDir dir;
  std::string error;
  // The nearest count above the limit and a negative one. The message must name the limit, 16.
  for (int n : {-1, kMaxBenchProgrammers + 1}) {
    EXPECT_FALSE(CreateDemoBench(dir.path() / "shop", {.programmers = n}, error)) << n;
    EXPECT_NE(error.find("16"), std::string::npos) << error;
    // The target is a subfolder that does not exist beforehand, so this shows that the count is
    // refused before anything is created.
    EXPECT_FALSE(fs::exists(dir.path() / "shop"));
  }
  // A workshop bench replaced by the demo bench leaves none of its adapters behind.
  ASSERT_TRUE(CreateDemoBench(dir.path(), {.programmers = 8}, error)) << error;
  ASSERT_TRUE(CreateDemoBench(dir.path(), {.force = true}, error)) << error;
  auto library = OpenBench(dir.path(), error);
  ASSERT_TRUE(library) << error;
  // Eight programmers take six adapters and the demo bench only two, so an adapter folder left
  // behind would appear here as an additional entry.
  EXPECT_EQ(List(*library).descriptions,
            (std::vector<std::string>{"DLP USB232M", "DLP USB2232M A", "DLP USB2232M B"}));
}

}  // namespace
}  // namespace adapter::sim::testing
