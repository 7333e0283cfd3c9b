/*
 * The open handle, the lock's holder count and the action count feed Sync, which works out the
 * handle whose words may be reused and passes changes on to the library. Holds need matching
 * releases, and begun actions matching ends; nested holds only count.
 */
#include "configurator/core/eeprom_access.h"

namespace configurator {

void EepromAccess::SetHandle(FT_HANDLE handle) {
  handle_ = handle;
  Sync();
}

bool EepromAccess::HoldChangeLock(std::string& error) {
  if (holders_ > 0) {
    ++holders_;
    return true;
  }
  if (!lock_.Acquire(library_.PhysicalAdapterKey(handle_), common::AdapterUse::Change,
                     {.onWait = waitNotice_}, error)) {
    return false;
  }
  holders_ = 1;
  Sync(true);
  return true;
}

void EepromAccess::ReleaseChangeLock() {
  if (holders_ > 0 && --holders_ == 0) {
    Sync(true);
    lock_.Release();
  }
}

void EepromAccess::BeginAction() {
  ++actions_;
  Sync();
}

void EepromAccess::EndAction() {
  --actions_;
  Sync();
}

void EepromAccess::Sync(bool forget) {
  const bool reuse = handle_ != nullptr && (actions_ > 0 || holders_ > 0);
  const FT_HANDLE handle = reuse ? handle_ : nullptr;
  // With `forget`, an unchanged handle is still switched off and on again.
  if (handle == wordsReusedOn_ && !forget) return;
  if (wordsReusedOn_ != nullptr) library_.ReuseEepromWords(wordsReusedOn_, false);
  wordsReusedOn_ = handle;
  if (handle != nullptr) library_.ReuseEepromWords(handle, true);
}

}  // namespace configurator
