// OpenRegularFile: every kind of path a user or a bench may name, for reading and for appending; a FIFO
// with nobody at its other end is refused at once instead of waiting, and so is one that only a reader holds.
#include "common/file_open.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "tests/common/target_kinds.h"
#include "tests/scoped_env.h"

namespace common::testing {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadAll;
using testing_support::Target;
using testing_support::TargetKind;

// gtest builds a new fixture for each test, so every test starts in an empty folder of its own and
// may reuse plain names such as "file" or "data".
class FileOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::MakeTempDir("q7-file-open-");
    // A fatal failure here makes gtest skip the test body, so no test goes on with an empty dir_,
    // which would turn its paths into ones relative to the working directory.
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

TEST_F(FileOpen, OnlyARegularFileOpensForReadingOrAppending) {
  const struct {
    const char* name;
    int flags;
  } modes[] = {
      {"read", O_RDONLY},
      {"append", O_WRONLY | O_APPEND | O_CREAT},
  };
  for (const auto& mode : modes) {
    for (const auto& c : testing_support::TargetCases()) {
      SCOPED_TRACE(std::string(mode.name) + " a " + c.name);
      // One folder for each pair of mode and kind: a file that the append pass creates cannot turn
      // up as an existing one in another case.
      const fs::path folder = dir_ / (std::string(mode.name) + "-" + c.name);
      fs::create_directories(folder);
      const Target target(folder, "file", c.kind);
      FileDescriptor fd;
      const OpenResult result = OpenRegularFile(target.Path(), mode.flags, fd);
      // Checked before the outcome is looked at, so it holds for opened and refused targets alike.
      EXPECT_TRUE(target.Unchanged());
      const bool creates = (mode.flags & O_CREAT) != 0;
      const bool missing = c.kind == TargetKind::New || c.kind == TargetKind::DanglingLink;
      // The flags matter only for the kinds with nothing at the end of the path. For
      // TargetKind::New, O_RDONLY gives creates false and missing true, so the next branch expects
      // Missing; with O_CREAT the same kind, if marked written, must open.
      if (c.written && (creates || !missing)) {
        ASSERT_TRUE(result) << DescribeOpenFailure(result, target.Path(), Language::English);
        EXPECT_TRUE(fd.IsOpen());
        // An ordinary descriptor: it does not carry the flag the open used.
        EXPECT_EQ(::fcntl(fd.Get(), F_GETFL) & O_NONBLOCK, 0);
        // Close-on-exec must be set, or a program started by exec would inherit the open file.
        EXPECT_EQ(::fcntl(fd.Get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
      } else if (c.written) {
        EXPECT_EQ(result.failure, OpenFailure::Missing);
        EXPECT_FALSE(fd.IsOpen());
      } else {
        // The same refusal is expected in both modes, so O_CREAT must not change the answer for
        // something that exists but is no regular file.
        EXPECT_EQ(result.failure, OpenFailure::NotAFile);
        EXPECT_FALSE(fd.IsOpen());
        for (const Language language : {Language::English, Language::Russian}) {
          const std::string text = DescribeOpenFailure(result, target.Path(), language);
          EXPECT_NE(text.find(target.Path().string()), std::string::npos) << text;
          EXPECT_NE(text.find(language == Language::Russian ? c.whatRu : c.what), std::string::npos) << text;
        }
      }
    }
  }
}

TEST_F(FileOpen, AppendingCreatesAndKeepsWhatIsThere) {
  const fs::path log = dir_ / "runs.jsonl";
  // The temporary stream is flushed and closed at the end of this statement, so the text is in the
  // file before the open below.
  std::ofstream(log) << "earlier\n";
  FileDescriptor fd;
  ASSERT_TRUE(OpenRegularFile(log, O_WRONLY | O_APPEND | O_CREAT, fd));
  ASSERT_EQ(::write(fd.Get(), "next\n", 5), 5);
  fd.Reset();
  EXPECT_EQ(ReadAll(log), "earlier\nnext\n");
  ASSERT_TRUE(OpenRegularFile(dir_ / "new.jsonl", O_WRONLY | O_APPEND | O_CREAT, fd, 0600));
  struct stat st {};
  ASSERT_EQ(::fstat(fd.Get(), &st), 0);
  // A umask can only take bits away from 0600, so this holds under any umask. A mode of 0644 under
  // umask 022 would leave 0044 here.
  EXPECT_EQ(st.st_mode & 0077, 0u);
}

// A FIFO that a reader holds open (so that an open for writing would not fail) is refused all the same,
// and so is one with a writer (so that an open for reading would not wait).
TEST_F(FileOpen, AFifoWithSomeoneAtTheOtherEndIsRefusedToo) {
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // The reader has to come first: a non-blocking open for writing fails with ENXIO while nobody
  // reads, whereas this one succeeds at once.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  FileDescriptor fd;
  EXPECT_EQ(OpenRegularFile(fifo, O_WRONLY | O_APPEND | O_CREAT, fd).failure, OpenFailure::NotAFile);
  EXPECT_EQ(OpenRegularFile(fifo, O_RDONLY, fd).failure, OpenFailure::NotAFile);
  ::close(reader);
  ::close(writer);
}

TEST_F(FileOpen, FailuresSayWhyInTheUsersLanguage) {
  const fs::path missing = dir_ / "missing.bin";
  FileDescriptor fd;
  const OpenResult gone = OpenRegularFile(missing, O_RDONLY, fd);
  EXPECT_EQ(gone.failure, OpenFailure::Missing);
  EXPECT_EQ(DescribeOpenFailure(gone, missing, Language::English), missing.string() + ": no such file");
  EXPECT_EQ(DescribeOpenFailure(gone, missing, Language::Russian),
            "файл \"" + missing.string() + "\" не найден");
  // O_CREAT makes the file but not its folder, so a missing folder is reported as Missing even
  // when appending.
  const OpenResult noFolder = OpenRegularFile(dir_ / "no" / "log", O_WRONLY | O_APPEND | O_CREAT, fd);
  EXPECT_EQ(noFolder.failure, OpenFailure::Missing);
  // A result built by hand tests the wording without a real refusal, which root would not meet.
  const OpenResult denied{OpenFailure::System, EACCES, 0};
  EXPECT_EQ(DescribeOpenFailure(denied, missing, Language::Russian),
            "файл \"" + missing.string() + "\" не открыт: нет прав доступа");
  EXPECT_EQ(ErrorText(EROFS, Language::Russian), "файловая система доступна только для чтения");
  EXPECT_EQ(ErrorText(EACCES, Language::English), "Permission denied");
}

TEST_F(FileOpen, ReadUpToStopsAtTheLimitOrTheEnd) {
  const fs::path file = dir_ / "data";
  std::ofstream(file, std::ios::binary) << std::string(40000, 'a');
  FileDescriptor fd;
  ASSERT_TRUE(OpenRegularFile(file, O_RDONLY, fd));
  std::string out;
  int error = 0;
  ASSERT_TRUE(ReadUpTo(fd.Get(), 20001, out, error));
  EXPECT_EQ(out.size(), 20001u);
  // The second read goes on from the descriptor's offset: 40000 - 20001 = 19999 bytes are left.
  // Meeting the end before the limit counts as success, and out holds only the new bytes, not the
  // 40000 of both reads.
  ASSERT_TRUE(ReadUpTo(fd.Get(), 100000, out, error));
  EXPECT_EQ(out.size(), 19999u);
}

}  // namespace
}  // namespace common::testing
