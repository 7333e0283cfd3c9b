// Bench JSON files are checked before they are read whole: a huge one (here a sparse file of 4 GiB, which
// costs no disk) or one that is not a regular file is refused with a message naming it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "adapter/sim/bench_files.h"
#include "tests/adapter/sim/bench_fixture.h"

namespace adapter::sim::testing {
namespace {

void MakeSparse(const fs::path& file, off_t size) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

TEST(BenchJsonSize, OversizedOrSpecialJsonFilesAreRefusedBeforeReading) {
  const struct {
    const char* name;
    const char* file;  // relative to the bench
    off_t size;        // of a sparse file; -1: a FIFO
    const char* says;
  } cases[] = {
      {"4 GiB adapter.json", "01/adapter.json", off_t{4} << 30, "too large for a bench file"},
      {"4 GiB bench.json", "bench.json", off_t{4} << 30, "too large for a bench file"},
      {"one byte past the cap", "01/adapter.json", static_cast<off_t>(kMaxJsonBytes) + 1, "too large"},
      {"adapter.json as a FIFO", "01/adapter.json", -1, "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BenchDir bench;
    bench.AddAdapter("01", Bm("One"));
    const fs::path file = bench.path() / c.file;
    fs::remove(file);
    if (c.size < 0) {
      ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
    } else {
      MakeSparse(file, c.size);
    }
    BenchConfig config;
    std::string error;
    EXPECT_FALSE(LoadBench(bench.path(), config, error));
    EXPECT_NE(error.find(file.string()), std::string::npos) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

TEST(BenchJsonSize, AFileUpToTheCapIsRead) {
  BenchDir bench;
  json config = Bm("One");
  config["description"] = std::string(kMaxJsonBytes - 200, 'd');
  bench.AddAdapter("01", config);
  BenchConfig loaded;
  std::string error;
  ASSERT_TRUE(LoadBench(bench.path(), loaded, error)) << error;
  ASSERT_EQ(loaded.adapters.size(), 1u);
  EXPECT_EQ(loaded.adapters[0].description.size(), kMaxJsonBytes - 200);
}

}  // namespace
}  // namespace adapter::sim::testing
