// The advisory lock of a physical adapter's EEPROM. Every command that changes an EEPROM (the
// configurator's writes, and the command line's read - program - write back sequences) holds it across
// the whole change, so that two processes working on one adapter (the two channels of an FT2232C share
// one EEPROM) never interleave their reads and writes and lose one of the changes.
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

namespace configurator {

// The lock folder as described above, created when missing. Empty with `error` set when it cannot be
// used.
std::filesystem::path AdapterLockDirectory(std::string& error);

// The lock file of an adapter key: "adapter-<16 hex digits of the key's FNV-1a hash>.lock". An empty key
// (the backend cannot name the adapter) is one lock for every adapter.
std::string AdapterLockFileName(const std::string& key);

// How long a change waits for another process's change of the same adapter before it gives up: far longer
// than any EEPROM change takes, short enough that a stuck process does not hang a script for good.
inline constexpr std::chrono::seconds kAdapterLockWait{60};

class AdapterLock {
 public:
  AdapterLock() = default;
  ~AdapterLock() { Release(); }
  AdapterLock(const AdapterLock&) = delete;
  AdapterLock& operator=(const AdapterLock&) = delete;

  // Takes the lock of `key`, waiting at most `wait` while another process holds it; `onWait` (when set) is
  // called once, before the first wait. False with `error` set when the lock folder or file cannot be
  // used or the wait ran out.
  bool Acquire(const std::string& key, std::chrono::milliseconds wait, const std::function<void()>& onWait,
               std::string& error);
  void Release();
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace configurator
