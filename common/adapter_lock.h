// The advisory lock of a physical adapter. Every change of an adapter's EEPROM (the configurator's writes,
// the command line's read - program - write back sequences) holds it alone, across the whole change, so
// that two processes working on one adapter (the two channels of an FT2232C share one EEPROM) never
// interleave their reads and writes and lose one of the changes. A programming run holds it shared with
// the other runs: runs through the two channels of one chip go on side by side, while a change of the
// EEPROM waits until no run is using the adapter, and a run waits until no change is under way.
//
// The lock is flock(2) on a file named after the adapter's key (AdapterLibrary::PhysicalAdapterKey) in a
// folder only the user can write to: $XDG_RUNTIME_DIR/quorin7box when XDG_RUNTIME_DIR is an absolute path,
// otherwise /tmp/quorin7box-<uid>. The folder is created with mode 0700 and refused when it is a symbolic
// link, belongs to another user or is open to others. The lock is per user: another user's process on
// the same adapter is kept out by the adapter's own exclusive open instead.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace common {

// The lock folder as described above, created when missing. Empty with `error` set when it cannot be
// used.
std::filesystem::path AdapterLockDirectory(std::string& error);

// The lock file of an adapter key: "adapter-<16 hex digits of the key's FNV-1a hash>.lock". An empty key
// (the backend cannot name the adapter) is one lock for every adapter.
std::string AdapterLockFileName(const std::string& key);

// How long a holder waits for the others before it gives up: far longer than any EEPROM change takes,
// short enough that a stuck process does not hang a script for good.
inline constexpr std::chrono::seconds kAdapterLockWait{60};

// What a holder of the lock does with the adapter.
enum class AdapterUse {
  Change,       // changes the EEPROM: holds the lock alone (LOCK_EX)
  Programming,  // a programming run through one of its channels: shares the lock with other runs (LOCK_SH)
};

// The line a front end shows when it has to wait, by what the holder it waits for is doing (UTF-8).
std::string AdapterLockWaitText(AdapterUse holder);

struct AdapterLockWait {
  std::chrono::milliseconds limit = kAdapterLockWait;
  // Called once, before the first wait, with what the holder it waits for is doing.
  std::function<void(AdapterUse holder)> onWait = {};
  // Asked between the tries: true ends the wait at once (a cancelled run, a stop signal).
  std::function<bool()> stop = {};
};

class AdapterLock {
 public:
  AdapterLock() = default;
  ~AdapterLock() { Release(); }
  AdapterLock(const AdapterLock&) = delete;
  AdapterLock& operator=(const AdapterLock&) = delete;

  // Takes the lock of `key` for `use`, waiting as `wait` says while holders it cannot share it with have
  // it. False with `error` set when the lock folder or file cannot be used or the wait ran out; false with
  // `error` empty when `wait.stop` ended the wait.
  bool Acquire(const std::string& key, AdapterUse use, const AdapterLockWait& wait, std::string& error);
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace common
