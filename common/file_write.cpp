#include "common/file_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <random>

#include "common/file_open.h"
#include "common/sha256.h"

namespace common {

namespace fs = std::filesystem;

namespace {

// Links followed before a chain is taken for a loop (the kernel's own limit).
constexpr int kMaxLinks = 40;

WriteResult Fail(WriteFailure failure, int errorNumber = 0) {
  return WriteResult{failure, errorNumber, 0, {}};
}

// A failure with what the caller needs to name it: where the links led and what was refused there.
WriteResult Reported(WriteResult result, const fs::path& resolved, mode_t kind) {
  if (!result) {
    result.resolved = resolved;
    result.kind = kind;
  }
  return result;
}

fs::path FolderOf(const fs::path& file) {
  const fs::path folder = file.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

bool IsDigits(std::string_view text) {
  if (text.empty() || text.size() > 10) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool IsLowerHex(std::string_view text) {
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// True when no process `pidText` runs on this host (kill(pid, 0) finds none). Never this process: one of
// its threads may be writing.
bool PidHasEnded(std::string_view pidText) {
  if (!IsDigits(pidText)) return false;
  const long long pid = std::stoll(std::string(pidText));
  if (pid <= 0 || pid > INT_MAX) return false;
  if (pid == ::getpid()) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// The part of this helper's temporary file names after the target's: ".<name>" + kMark +
// "<pid>-<nonce>-<check>".
constexpr std::string_view kMark = ".tmp-quorin7box-";

// The check value of a temporary file name: the first 8 hex digits of the SHA-256 of the target's name,
// the pid and the nonce, with a text of this suite. Only this helper computes it, so a file of that name
// shape whose value does not match was not made here.
std::string CheckValue(std::string_view targetName, std::string_view pid, std::string_view nonce) {
  std::string text = "quorin7box temporary file\n";
  text.append(targetName).append("\n").append(pid).append("\n").append(nonce);
  return Sha256Hex(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())).substr(0, 8);
}

// The pid of a temporary file that this helper made, or empty when `name` is not one: a name of this
// helper's form whose check value matches.
std::string_view PidOfOwnTemporary(std::string_view name) {
  if (name.size() < 2 || name[0] != '.') return {};
  const std::size_t mark = name.rfind(kMark);
  if (mark == std::string_view::npos || mark < 2) return {};
  const std::string_view target = name.substr(1, mark - 1);
  const std::string_view rest = name.substr(mark + kMark.size());  // <pid>-<nonce>-<check>
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos || rest.size() != dash + 1 + 8 + 1 + 8 || rest[dash + 9] != '-')
    return {};
  const std::string_view pid = rest.substr(0, dash);
  const std::string_view nonce = rest.substr(dash + 1, 8);
  const std::string_view check = rest.substr(dash + 10);
  if (!IsDigits(pid) || !IsLowerHex(nonce) || !IsLowerHex(check)) return {};
  if (check != CheckValue(target, pid, nonce)) return {};
  return pid;
}

// The pid in a name of the forms earlier versions used: ".<name>.tmp-<pid>-<8 hex>", "<name>.tmp-<pid>"
// and ".<name>.tmp<pid>"; empty for any other name. These are only patterns that a user's file may match
// too, so they are cleared only in a folder of the suite's own.
std::string_view PidOfEarlierTemporary(std::string_view name) {
  const std::size_t tmp = name.rfind(".tmp");
  if (tmp == std::string_view::npos || tmp == 0) return {};
  const bool dotted = name[0] == '.' && tmp > 1;
  std::string_view rest = name.substr(tmp + 4);
  if (rest.empty()) return {};
  if (rest[0] != '-') return dotted && IsDigits(rest) ? rest : std::string_view();
  rest.remove_prefix(1);
  if (IsDigits(rest)) return rest;
  const std::size_t dash = rest.find('-');
  if (dotted && dash != std::string_view::npos && rest.size() == dash + 9 &&
      IsLowerHex(rest.substr(dash + 1)))
    return IsDigits(rest.substr(0, dash)) ? rest.substr(0, dash) : std::string_view();
  return {};
}

// Whether `name` (a regular file, `st`) is a temporary file left by a writer that has ended and that this
// suite provably made: one file of this user, not linked elsewhere, with a pid that no longer runs.
bool IsStale(std::string_view name, bool ownFolder, const struct stat& st) {
  if (st.st_uid != ::geteuid() || st.st_nlink != 1) return false;
  std::string_view pid = PidOfOwnTemporary(name);
  if (pid.empty() && ownFolder) pid = PidOfEarlierTemporary(name);
  return !pid.empty() && PidHasEnded(pid);
}

std::string RandomSuffix() {
  static thread_local std::mt19937 engine{std::random_device{}()};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(8, '0');
  for (char& c : out) c = kHex[engine() & 0xF];
  return out;
}

bool WriteAll(int fd, std::span<const std::byte> data, int& failure) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure = errno;
      return false;
    }
    if (n == 0) {
      failure = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Follows `target` through links to the file a write replaces. `exists` and `st` describe that file;
// `kind` is the mode of what was refused.
WriteResult Resolve(const fs::path& target, fs::path& resolved, bool& exists, struct stat& st, mode_t& kind) {
  fs::path path = target;
  exists = false;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    resolved = path;
    if (::lstat(path.c_str(), &st) != 0) {
      if (errno != ENOENT) return Fail(WriteFailure::System, errno);
      // A link of /proc (/dev/stdout -> /proc/self/fd/1 -> "pipe:[...]") names no path; what it opens
      // tells what it is.
      struct stat opened {};
      if (hops > 0 && ::stat(target.c_str(), &opened) == 0 && !S_ISREG(opened.st_mode)) {
        kind = opened.st_mode;
        resolved = target;
        return Fail(WriteFailure::NotAFile);
      }
      struct stat folder {};
      if (::stat(FolderOf(path).c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
        return Fail(WriteFailure::NoFolder);
      return {};
    }
    if (S_ISLNK(st.st_mode)) {
      std::string link(PATH_MAX, '\0');
      const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
      if (n < 0) return Fail(WriteFailure::System, errno);
      link.resize(static_cast<std::size_t>(n));
      const fs::path next(link);
      path = next.is_absolute() ? next : path.parent_path() / next;
      continue;
    }
    if (S_ISREG(st.st_mode)) {
      exists = true;
      return {};
    }
    kind = st.st_mode;
    return Fail(WriteFailure::NotAFile);
  }
  return Fail(WriteFailure::TooManyLinks);
}

}  // namespace

void RemoveStaleTemporaries(const fs::path& folder, bool ownFolder) {
  const fs::path where = folder.empty() ? fs::path(".") : folder;
  DIR* dir = ::opendir(where.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.find(".tmp") == std::string_view::npos) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    if (IsStale(name, ownFolder, st)) ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

std::string TemporaryFileName(std::string_view targetName, pid_t pid, std::string_view nonce) {
  const std::string pidText = std::to_string(pid);
  return "." + std::string(targetName) + std::string(kMark) + pidText + "-" + std::string(nonce) + "-" +
         CheckValue(targetName, pidText, nonce);
}

WriteResult ResolveWriteTarget(const fs::path& target, fs::path& resolved) {
  bool exists = false;
  struct stat st {};
  mode_t kind = 0;
  WriteResult result = Resolve(target, resolved, exists, st, kind);
  // The temporary file goes into the folder: it must take new files.
  if (result && ::faccessat(AT_FDCWD, FolderOf(resolved).c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    result = Fail(WriteFailure::FolderNotWritable, errno);
  return Reported(result, resolved, kind);
}

bool SameExistingFile(const fs::path& a, const fs::path& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

WriteResult WriteFileWhole(const fs::path& target, std::span<const std::byte> data,
                           const WriteOptions& options) {
  fs::path resolved;
  bool exists = false;
  struct stat st {};
  mode_t kind = 0;
  WriteResult result;
  if (options.exclusive) {
    // A name that is taken in any way, also by a link, is not a new file.
    resolved = target;
    if (::lstat(target.c_str(), &st) == 0) {
      result = Fail(WriteFailure::Exists);
    } else if (errno != ENOENT) {
      result = Fail(WriteFailure::System, errno);
    } else {
      struct stat folder {};
      if (::stat(FolderOf(target).c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode))
        result = Fail(WriteFailure::NoFolder);
    }
  } else {
    result = Resolve(target, resolved, exists, st, kind);
  }
  if (!result) return Reported(result, resolved, kind);

  const fs::path folder = FolderOf(resolved);
  const std::string name = resolved.filename().string();
  RemoveStaleTemporaries(folder, options.ownFolder);

  fs::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = folder / TemporaryFileName(name, ::getpid(), RandomSuffix());
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return Reported(Fail(WriteFailure::System, errno), resolved, kind);

  int failure = 0;
  WriteAll(fd, data, failure);
  if (failure == 0 && exists) {
    // The replaced file's permissions stay; its owner too where this process may give it away (root).
    if (::fchmod(fd, st.st_mode & 07777) != 0) failure = errno;
    if (failure == 0 && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
      if (::fchown(fd, st.st_uid, st.st_gid) == 0) ::fchmod(fd, st.st_mode & 07777);
    }
  }
  if (failure == 0 && options.durable && ::fsync(fd) != 0) failure = errno;
  if (::close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0) {
    if (options.exclusive) {
      // link() never replaces: the name is taken atomically or not at all.
      if (::link(temp.c_str(), resolved.c_str()) != 0) failure = errno;
    } else if (::rename(temp.c_str(), resolved.c_str()) != 0) {
      failure = errno;
    }
  }
  if (failure != 0 || options.exclusive) ::unlink(temp.c_str());
  if (failure != 0) {
    return Reported(failure == EEXIST && options.exclusive ? Fail(WriteFailure::Exists)
                                                           : Fail(WriteFailure::System, failure),
                    resolved, kind);
  }
  if (options.durable) SyncFolder(folder);
  return {};
}

WriteResult WriteFileWhole(const fs::path& target, std::string_view data, const WriteOptions& options) {
  return WriteFileWhole(target, std::as_bytes(std::span<const char>(data.data(), data.size())), options);
}

}  // namespace common
