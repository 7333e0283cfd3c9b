/*
 * Keeps processes from clashing over one adapter by means of flock on a file per adapter key.
 * Acquire gets the folder from AdapterLockDirectory, adds the hashed name from
 * AdapterLockFileName, opens that file and polls for a shared or exclusive lock until it succeeds,
 * is stopped or runs out of time. The open descriptor is the lock: fd_ keeps it, and Release drops
 * it by closing.
 */
#include "common/adapter_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace common {

namespace {

// A folder of ours that nobody else may write into: not a link, owned by this user, no access for others.
bool UsableFolder(const std::filesystem::path& dir, std::string& error) {
  // lstat looks at the name itself, so a symbolic link, even to a good folder, fails the directory
  // test below.
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) {
    error = dir.string() + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    error = dir.string() + " не папка";
    return false;
  }
  // The mask 077 covers the group and other bits: 0700 passes, while 0750 leaves 050 and is
  // refused.
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    error = "папка " + dir.string() + " принадлежит другому пользователю или открыта другим";
    return false;
  }
  return true;
}

// What the holders of a lock that keeps a change out are doing: when a shared hold of it can be had right
// now, only runs hold it; otherwise a change does.
AdapterUse HolderOf(const std::filesystem::path& file) {
  // A separate open gives the probe a flock of its own, apart from the waiting descriptor in
  // Acquire; closing it drops the shared hold at once.
  const int probe = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (probe < 0) return AdapterUse::Change;
  const bool shared = ::flock(probe, LOCK_SH | LOCK_NB) == 0;
  ::close(probe);
  return shared ? AdapterUse::Programming : AdapterUse::Change;
}

}  // namespace

std::filesystem::path AdapterLockDirectory(std::string& error) {
  std::filesystem::path dir;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    dir = std::filesystem::path(runtime) / "quorin7box";
  } else {
    dir = "/tmp/quorin7box-" + std::to_string(::geteuid());
  }
  // EEXIST accepts an entry of any kind, so UsableFolder has to run next. Only the last level is
  // created: a missing runtime directory is an error, with no fallback to /tmp.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "папка блокировок " + dir.string() + " не создана: " + std::strerror(errno);
    return {};
  }
  if (!UsableFolder(dir, error)) {
    error = "папка блокировок не годится: " + error;
    return {};
  }
  return dir;
}

std::string AdapterLockFileName(const std::string& key) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const char c : key) {
    // Without the cast, bytes from 0x80 up would be sign-extended where char is signed and change
    // the hash. An empty key skips the loop and gives adapter-cbf29ce484222325.lock.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ULL;
  }
  char name[40];
  std::snprintf(name, sizeof name, "adapter-%016llx.lock", static_cast<unsigned long long>(hash));
  return name;
}

std::string AdapterLockWaitText(AdapterUse holder) {
  return holder == AdapterUse::Change ? "Ожидание: EEPROM этого адаптера сейчас меняет другой процесс"
                                      : "Ожидание: другой процесс сейчас программирует через этот адаптер";
}

bool AdapterLock::Acquire(const std::string& key, AdapterUse use, const AdapterLockWait& wait,
                          std::string& error) {
  Release();
  error.clear();
  const std::filesystem::path dir = AdapterLockDirectory(error);
  if (dir.empty()) return false;
  const std::filesystem::path file = dir / AdapterLockFileName(key);
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "файл блокировки " + file.string() + " не открыт: " + std::strerror(errno);
    return false;
  }
  const int operation = use == AdapterUse::Change ? LOCK_EX : LOCK_SH;
  const auto deadline = std::chrono::steady_clock::now() + wait.limit;
  // A run is kept out only by a change; a change by either, and which one it is tells the user why.
  auto holder = [&] { return use == AdapterUse::Programming ? AdapterUse::Change : HolderOf(file); };
  bool told = false;
  while (::flock(fd, operation | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      error = "файл блокировки " + file.string() + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    // Asked before the deadline test, so a stopped wait returns with `error` still empty even if
    // the time has run out too.
    if (wait.stop && wait.stop()) {
      ::close(fd);
      return false;
    }
    // A limit of zero still gets one try, then fails here without onWait being called.
    if (std::chrono::steady_clock::now() >= deadline) {
      const std::string seconds =
          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait.limit).count());
      error = (holder() == AdapterUse::Change
                   ? "EEPROM этого адаптера дольше " + seconds + " с меняет другой процесс"
                   : "другой процесс дольше " + seconds + " с программирует через этот адаптер") +
              " (" + file.string() + ")";
      ::close(fd);
      return false;
    }
    if (!told) {
      told = true;
      if (wait.onWait) wait.onWait(holder());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  fd_ = fd;
  return true;
}

void AdapterLock::Release() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace common
