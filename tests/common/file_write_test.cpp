// WriteFileWhole: what it does with each kind of path, the permissions it keeps, the exclusive mode, its
// failures (no half-written target, no temporary file left), and the stale temporaries it clears.
#include "common/file_write.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/file_messages.h"
#include "tests/common/target_kinds.h"
#include "tests/common/without_root_powers.h"
#include "tests/scoped_env.h"

namespace common::testing {
namespace {

namespace fs = std::filesystem;
using testing_support::ReadAll;
using testing_support::Target;
using testing_support::TargetKind;
using testing_support::Temporaries;

class FileWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::MakeTempDir("q7-file-write-");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { fs::remove_all(dir_); }

  mode_t Mode(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
  }

  fs::path dir_;
};

// The write, with its failure phrased as its callers phrase it (common/file_messages.h).
WriteResult Write(const fs::path& target, std::string_view data, const WriteOptions& options,
                  std::string& error, Language language = Language::English) {
  const WriteResult result = WriteFileWhole(target, data, options);
  error = result ? std::string() : DescribeWriteFailure(result, target, language);
  return result;
}

// A pid that is certainly not running: a child that has ended and been reaped.
pid_t EndedPid() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST_F(FileWrite, EveryKindOfTarget) {
  for (const Language language : {Language::English, Language::Russian}) {
    for (const auto& c : testing_support::TargetCases()) {
      SCOPED_TRACE(std::string(c.name) + (language == Language::Russian ? " (ru)" : " (en)"));
      const fs::path folder = dir_ / (std::string(c.name) + (language == Language::Russian ? "-ru" : "-en"));
      fs::create_directories(folder);
      const Target target(folder, "out.txt", c.kind);
      std::string error;
      const WriteResult result = Write(target.Path(), "new content\n", WriteOptions{}, error, language);
      EXPECT_EQ(static_cast<bool>(result), c.written) << error;
      EXPECT_TRUE(target.Unchanged());
      if (c.written) {
        EXPECT_EQ(ReadAll(target.File()), "new content\n");
      } else {
        EXPECT_EQ(result.failure, WriteFailure::NotAFile);
        EXPECT_NE(error.find(target.Path().string()), std::string::npos) << error;
        EXPECT_NE(error.find(language == Language::Russian ? c.whatRu : c.what), std::string::npos) << error;
      }
      EXPECT_TRUE(Temporaries(folder).empty());
    }
  }
}

TEST_F(FileWrite, TheNullDeviceIsRefusedAsItIs) {
  std::string error;
  const WriteResult result = Write("/dev/null", "x", WriteOptions{}, error);
  EXPECT_EQ(result.failure, WriteFailure::NotAFile);
  EXPECT_EQ(
      error,
      "/dev/null: is a character device, not a file; only a regular file (or a link to one) is written");
  struct stat st {};
  ASSERT_EQ(::lstat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// The look ahead of a write reports codes, with where the links led and what a refused file is; its
// callers phrase them, in the language of their command.
TEST_F(FileWrite, TheLookAheadReportsWhatItFoundAsCodes) {
  ::mkfifo((dir_ / "fifo").c_str(), 0644);
  fs::create_symlink("fifo", dir_ / "to-fifo");
  fs::create_directory(dir_ / "closed");
  fs::create_symlink("closed/file", dir_ / "into-closed");
  fs::permissions(dir_ / "closed", fs::perms::owner_read | fs::perms::owner_exec);
  struct Case {
    const char* name;
    WriteFailure failure;
    int errorNumber;
    fs::path resolved;
    std::string english, russian;  // the callers' messages
  };
  const std::string closed = (dir_ / "closed").string();
  const std::vector<Case> cases = {
      {"new", WriteFailure::None, 0, dir_ / "new", "", ""},
      {"to-fifo", WriteFailure::NotAFile, 0, dir_ / "fifo",
       (dir_ / "to-fifo").string() + " (a link to " + (dir_ / "fifo").string() +
           "): is a FIFO (named pipe), not a file; only a regular file (or a link to one) is written",
       "файл \"" + (dir_ / "to-fifo").string() + "\" (ссылка на \"" + (dir_ / "fifo").string() +
           "\") не записан: это именованный канал (FIFO), а записать можно только обычный файл или ссылку на "
           "него"},
      {"into-closed", WriteFailure::FolderNotWritable, EACCES, dir_ / "closed" / "file",
       (dir_ / "into-closed").string() + ": cannot be written (folder " + closed + ": Permission denied)",
       "в каталоге \"" + closed + "\" нельзя создать файл: нет прав доступа"},
  };
  testing_support::ScopedWithoutFileOverride asAUser;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path resolved;
    const WriteResult result = ResolveWriteTarget(dir_ / c.name, resolved);
    EXPECT_EQ(result.failure, c.failure);
    EXPECT_EQ(result.errorNumber, c.errorNumber);
    EXPECT_EQ(resolved, c.resolved);
    if (result) continue;
    EXPECT_EQ(result.resolved, c.resolved);
    EXPECT_EQ(DescribeWriteFailure(result, dir_ / c.name, Language::English), c.english);
    EXPECT_EQ(DescribeWriteFailure(result, dir_ / c.name, Language::Russian), c.russian);
  }
  fs::permissions(dir_ / "closed", fs::perms::owner_all);
}

TEST_F(FileWrite, LinksThatLeadNowhereUsable) {
  fs::create_symlink("loop-b", dir_ / "loop-a");
  fs::create_symlink("loop-a", dir_ / "loop-b");
  fs::create_symlink("missing-folder/file", dir_ / "into-nothing");
  fs::create_symlink("fifo", dir_ / "to-fifo");
  ::mkfifo((dir_ / "fifo").c_str(), 0644);
  // /dev/stdout on a pipe: /proc/self/fd/N names "pipe:[inode]", no path.
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const std::string pipeLink = "/proc/self/fd/" + std::to_string(pipeFds[1]);
  const struct {
    std::string name;
    WriteFailure failure;
    const char* says;
  } cases[] = {
      {pipeLink, WriteFailure::NotAFile, "FIFO"},
      {"loop-a", WriteFailure::TooManyLinks, "too many levels of symbolic links"},
      {"into-nothing", WriteFailure::NoFolder, "no folder"},
      {"to-fifo", WriteFailure::NotAFile, "(a link to "},
      {"no-such-folder/file", WriteFailure::NoFolder, "no folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_EQ(Write(dir_ / c.name, "x", WriteOptions{}, error).failure, c.failure);
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
  EXPECT_TRUE(fs::is_symlink(dir_ / "loop-a"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "to-fifo"));
  EXPECT_TRUE(Temporaries(dir_).empty());
}

TEST_F(FileWrite, PermissionsOfANewAndOfAReplacedFile) {
  const mode_t oldMask = ::umask(022);
  std::string error;
  WriteOptions ownerOnly;
  ownerOnly.mode = 0600;
  ASSERT_TRUE(Write(dir_ / "default", "a", WriteOptions{}, error)) << error;
  ASSERT_TRUE(Write(dir_ / "private", "a", ownerOnly, error)) << error;
  std::ofstream(dir_ / "kept") << "old";
  fs::permissions(dir_ / "kept", fs::perms(0640));
  ASSERT_TRUE(Write(dir_ / "kept", "new", WriteOptions{}, error)) << error;
  fs::create_symlink("kept", dir_ / "link");
  fs::permissions(dir_ / "kept", fs::perms(0604));
  ASSERT_TRUE(Write(dir_ / "link", "newer", ownerOnly, error)) << error;
  ::umask(oldMask);
  EXPECT_EQ(Mode(dir_ / "default"), 0644u);
  EXPECT_EQ(Mode(dir_ / "private"), 0600u);
  EXPECT_EQ(Mode(dir_ / "kept"), 0604u);
  EXPECT_EQ(ReadAll(dir_ / "kept"), "newer");
}

TEST_F(FileWrite, ExclusiveNeverReplacesAnythingUnderTheName) {
  std::ofstream(dir_ / "taken") << "old";
  fs::create_symlink("nowhere", dir_ / "dangling");
  WriteOptions options;
  options.exclusive = true;
  for (const char* name : {"taken", "dangling"}) {
    SCOPED_TRACE(name);
    std::string error;
    EXPECT_EQ(Write(dir_ / name, "new", options, error).failure, WriteFailure::Exists);
    EXPECT_NE(error.find("already exists"), std::string::npos) << error;
  }
  EXPECT_EQ(ReadAll(dir_ / "taken"), "old");
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
  std::string error;
  EXPECT_TRUE(Write(dir_ / "fresh", "new", options, error)) << error;
  EXPECT_EQ(ReadAll(dir_ / "fresh"), "new");
  EXPECT_TRUE(Temporaries(dir_).empty());
}

TEST_F(FileWrite, AFailedWriteLeavesTheOldContentAndNoTemporary) {
  std::ofstream(dir_ / "target") << "old";
  // The file size limit makes the write of the temporary file fail half-way (EFBIG instead of SIGXFSZ).
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &previous);
  rlimit oldLimit{};
  ::getrlimit(RLIMIT_FSIZE, &oldLimit);
  rlimit limit = oldLimit;
  limit.rlim_cur = 4096;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::string error;
  const WriteResult result = Write(dir_ / "target", std::string(10000, 'x'), WriteOptions{}, error);
  ::setrlimit(RLIMIT_FSIZE, &oldLimit);
  ::sigaction(SIGXFSZ, &previous, nullptr);
  EXPECT_EQ(result.failure, WriteFailure::System);
  EXPECT_EQ(result.errorNumber, EFBIG);
  EXPECT_NE(error.find("cannot be written"), std::string::npos) << error;
  EXPECT_EQ(ReadAll(dir_ / "target"), "old");
  EXPECT_TRUE(Temporaries(dir_).empty());

  // A name too long for the temporary file beside it.
  const std::string longName(250, 'n');
  EXPECT_EQ(Write(dir_ / longName, "x", WriteOptions{}, error).failure, WriteFailure::System);
  EXPECT_FALSE(fs::exists(dir_ / longName));
}

// A writer killed half-way (by the file size limit's signal) leaves its temporary file behind, as a crash
// or SIGKILL would; its pid is then that of an ended process.
std::string StaleTemporaryOfAKilledWriter(const fs::path& dir, const std::string& target, pid_t& pid) {
  pid = ::fork();
  if (pid == 0) {
    rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    rlimit small{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &small);
    std::string error;
    Write(dir / target, std::string(10000, 'x'), WriteOptions{}, error);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ);
  const auto left = Temporaries(dir);
  EXPECT_EQ(left.size(), 1u);
  return left.empty() ? std::string() : fs::path(left[0]).filename().string();
}

// Only temporaries this helper provably made are removed: its own name form with the check value that
// only it computes, a regular file of this user with one link, of a process that has ended. A user's file
// that merely looks like a temporary (also of the forms earlier versions used) is never touched.
TEST_F(FileWrite, OnlyTemporariesThisHelperMadeAreRemovedWhenTheirWriterHasEnded) {
  const pid_t ended = EndedPid();
  const std::string dead = std::to_string(ended);
  const std::string alive = std::to_string(::getppid());
  pid_t writer = 0;
  const std::string killed = StaleTemporaryOfAKilledWriter(dir_, "out.txt", writer);
  ASSERT_FALSE(killed.empty());
  ASSERT_EQ(killed, TemporaryFileName("out.txt", writer, killed.substr(killed.size() - 17, 8)));
  // The same temporary with one digit of its check value changed, as a user's look-alike would be.
  std::string forged = TemporaryFileName("other.bin", ended, "0a1b2c3d");
  forged.back() = forged.back() == '0' ? '1' : '0';
  auto make = [&](const std::string& name, bool old = false) {
    std::ofstream(dir_ / name) << "x";
    if (old) fs::last_write_time(dir_ / name, fs::file_time_type::clock::now() - std::chrono::minutes(5));
  };
  const struct {
    std::string name;
    bool old;
    bool removed;
  } cases[] = {
      // This helper's temporaries, for any name in the folder.
      {killed, false, true},
      {TemporaryFileName("other.bin", ended, "0a1b2c3d"), false, true},
      {TemporaryFileName("out.txt", static_cast<pid_t>(std::stol(alive)), "0a1b2c3d"), false, false},
      {forged, false, false},
      // A user's files that look like the temporaries of this or an earlier version: kept.
      {".out.txt.tmp-" + dead + "-0a1b2c3d", false, false},
      {".notes.txt.tmp-" + dead + "-0123abcd", true, false},
      {"out.txt.tmp-" + dead, true, false},
      {".out.txt.tmp" + dead, true, false},
      {".out.txt.tmp-Ab3xYz", true, false},
      {"out.txt.tmp", true, false},
      {"notes.tmp-" + dead, true, false},
      {".out.txt.tmp-mine", true, false},
  };
  for (const auto& c : cases) {
    if (c.name != killed) make(c.name, c.old);
  }
  // A folder, and a second link to one of the helper's temporaries (a user keeps it), are not removed.
  fs::create_directories(dir_ / TemporaryFileName("dir", ended, "00000000"));
  make(TemporaryFileName("linked.bin", ended, "11111111"));
  fs::create_hard_link(dir_ / TemporaryFileName("linked.bin", ended, "11111111"), dir_ / "keep.bin");
  std::string error;
  ASSERT_TRUE(Write(dir_ / "out.txt", "new", WriteOptions{}, error)) << error;
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir_ / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_directory(dir_ / TemporaryFileName("dir", ended, "00000000")));
  EXPECT_TRUE(fs::exists(dir_ / TemporaryFileName("linked.bin", ended, "11111111")));

  // In a folder of the suite's own (the backups), the pid forms of earlier versions go too once their
  // process has ended; a form without a pid stays, as do names of no form.
  make("20261217-101010-adapter0-X.bin.tmp-" + dead);
  make("20261217-101010-adapter0-Y.bin.tmp-" + alive);
  WriteOptions own;
  own.ownFolder = true;
  ASSERT_TRUE(Write(dir_ / "out.txt", "new", own, error)) << error;
  EXPECT_FALSE(fs::exists(dir_ / ("20261217-101010-adapter0-X.bin.tmp-" + dead)));
  EXPECT_TRUE(fs::exists(dir_ / ("20261217-101010-adapter0-Y.bin.tmp-" + alive)));
  EXPECT_FALSE(fs::exists(dir_ / (".out.txt.tmp-" + dead + "-0a1b2c3d")));
  EXPECT_FALSE(fs::exists(dir_ / ("out.txt.tmp-" + dead)));
  EXPECT_FALSE(fs::exists(dir_ / (".out.txt.tmp" + dead)));
  EXPECT_TRUE(fs::exists(dir_ / ".out.txt.tmp-Ab3xYz"));
  EXPECT_TRUE(fs::exists(dir_ / ".out.txt.tmp-mine"));
}

TEST_F(FileWrite, SameExistingFileFollowsLinks) {
  std::ofstream(dir_ / "a") << "x";
  std::ofstream(dir_ / "b") << "x";
  fs::create_symlink("a", dir_ / "link");
  fs::create_hard_link(dir_ / "a", dir_ / "hard");
  EXPECT_TRUE(SameExistingFile(dir_ / "a", dir_ / "link"));
  EXPECT_TRUE(SameExistingFile(dir_ / "a", dir_ / "hard"));
  EXPECT_FALSE(SameExistingFile(dir_ / "a", dir_ / "b"));
  EXPECT_FALSE(SameExistingFile(dir_ / "a", dir_ / "missing"));
}

}  // namespace
}  // namespace common::testing
