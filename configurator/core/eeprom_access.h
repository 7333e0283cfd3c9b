// What a front end keeps while it works on an open adapter's EEPROM: the adapter's change lock
// (common/adapter_lock.h), held by count so that a sequence of changes can hold it around them all, and the
// rule of when the library may reuse the EEPROM words it has read (AdapterLibrary::ReuseEepromWords):
// during one action (a window action, one step of a command) and while the lock is held, and nowhere else.
// Taking or releasing the lock forgets the words read before: words read without the lock may be stale by
// the time it is held. The configurator's form and the command line keep the rule through this one class.
#pragma once

#include <functional>
#include <string>

#include "adapter/adapter_library.h"
#include "common/adapter_lock.h"

namespace configurator {

class EepromAccess {
 public:
  explicit EepromAccess(adapter::AdapterLibrary& library) : library_(library) {}
  EepromAccess(const EepromAccess&) = delete;
  EepromAccess& operator=(const EepromAccess&) = delete;

  // The open adapter (null: none). Set it after opening, and to null before closing the handle: the
  // words of a closed handle are no longer reused.
  void SetHandle(FT_HANDLE handle);
  FT_HANDLE Handle() const { return handle_; }

  // Takes the lock of the open adapter for a change, or counts one more holder when it is held already.
  // False with `error` set when it cannot be had: the change must not go on.
  bool HoldChangeLock(std::string& error);
  void ReleaseChangeLock();
  bool ChangeLockHeld() const { return holders_ > 0; }
  // Called once when a change has to wait for another process's change of the same adapter, or for its
  // programming runs, with what that holder is doing.
  void SetWaitNotice(std::function<void(common::AdapterUse holder)> notice) {
    waitNotice_ = std::move(notice);
  }

  // One action on the adapter: its reads may reuse each other's words.
  void BeginAction();
  void EndAction();
  class Action {
   public:
    explicit Action(EepromAccess& access) : access_(access) { access_.BeginAction(); }
    ~Action() { access_.EndAction(); }
    Action(const Action&) = delete;
    Action& operator=(const Action&) = delete;

   private:
    EepromAccess& access_;
  };

 private:
  void Sync(bool forget = false);

  adapter::AdapterLibrary& library_;
  FT_HANDLE handle_ = nullptr;
  common::AdapterLock lock_;
  int holders_ = 0;
  int actions_ = 0;
  FT_HANDLE wordsReusedOn_ = nullptr;  // the handle the library reuses EEPROM words on, if any
  std::function<void(common::AdapterUse holder)> waitNotice_;
};

}  // namespace configurator
