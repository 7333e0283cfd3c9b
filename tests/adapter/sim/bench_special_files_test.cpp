// Files of the bench that are not regular files (a FIFO put where eeprom.bin, a target file or the trace
// belongs): the bench never waits on them; it refuses them with a detail naming the file and what it is.
#include <sys/stat.h>

#include "adapter/sim/bench_files.h"
#include "adapter/sim/board_model.h"
#include "tests/adapter/sim/bench_fixture.h"
#include "tests/common/fifo_guard.h"

namespace adapter::sim::testing {
namespace {

using testing_support::EndsWithoutWaitingOn;

TEST(BenchSpecialFiles, AFifoForEepromBinFailsEveryEepromCallAtOnceNamingIt) {
  BenchDir bench;
  const auto image = ProgrammedImage(eeprom::Chip::BM);
  bench.AddAdapter("01", Bm("One"), &image);
  const fs::path fifo = bench.Adapter("01") / kEepromFile;
  fs::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);

  AdapterConfig adapter;
  adapter.dir = bench.Adapter("01");
  eeprom::Image read;
  std::string why;
  FT_STATUS status = FT_OK;
  ASSERT_TRUE(EndsWithoutWaitingOn({fifo}, [&] { status = ReadEepromFile(adapter, read, &why); }));
  EXPECT_EQ(status, FT_EEPROM_READ_FAILED);
  EXPECT_NE(why.find(fifo.string()), std::string::npos) << why;
  EXPECT_NE(why.find("FIFO"), std::string::npos) << why;

  auto library = bench.Open();
  ASSERT_TRUE(EndsWithoutWaitingOn({fifo}, [&] {
    EXPECT_EQ(List(*library).status, FT_OK);
    FT_HANDLE h = nullptr;
    ASSERT_EQ(library->FT_Open(0, &h), FT_OK);
    WORD word = 0;
    EXPECT_EQ(library->FT_ReadEE(h, 0, &word), FT_EEPROM_READ_FAILED);
    EXPECT_NE(library->LastErrorText().find(fifo.string()), std::string::npos) << library->LastErrorText();
    unsigned char ua[8];
    DWORD got = 0;
    EXPECT_EQ(library->FT_EE_UARead(h, ua, sizeof ua, &got), FT_EEPROM_READ_FAILED);
    library->FT_Close(h);
  }));
  struct stat st {};
  ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// The programmer board reads the target's memories when its adapter opens, and the trace is appended to
// while it is open: FIFOs there leave the target blank and the session untraced, and the open goes on.
TEST(BenchSpecialFiles, FifosForTheTargetFilesAndTheTraceAreNotWaitedOn) {
  BenchDir bench;
  auto config = Bm("One");
  config["trace"] = true;
  config["board"] = json{{"ack", "instant"}};
  bench.AddAdapter("01", config);
  std::vector<fs::path> fifos;
  for (const char* name : {kTargetProgramFile, kTargetDataFile, kTraceFile}) {
    fifos.push_back(bench.Adapter("01") / name);
    ASSERT_EQ(::mkfifo(fifos.back().c_str(), 0644), 0);
  }
  auto library = bench.Open();
  ASSERT_TRUE(EndsWithoutWaitingOn(fifos, [&] {
    FT_HANDLE h = nullptr;
    ASSERT_EQ(library->FT_Open(0, &h), FT_OK);
    ASSERT_EQ(library->FT_SetBitMode(h, 0xFF, 1), FT_OK);
    // More pin writes than a FIFO holds once they are lines of the trace.
    std::vector<UCHAR> bytes(20000, 0xFF);
    DWORD written = 0;
    EXPECT_EQ(library->FT_Write(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written), FT_OK);
    EXPECT_EQ(library->FT_Close(h), FT_OK);
  }));
  for (const auto& fifo : fifos) {
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << fifo;
  }
}

}  // namespace
}  // namespace adapter::sim::testing
