// One run of an `eeprom …` or `ua …` command on one adapter: the adapter opened as the configurator opens
// it, its descriptor and User Area read by the configurator's operations (configurator/core/operations.h),
// the adapter's change lock, and the backup ahead of a change. Boxes go to the console (cli/console.h).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "adapter/adapter_library.h"
#include "cli/change_step.h"  // the journal of a write-back, which every command that opens an adapter reports
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/eeprom_image.h"
#include "configurator/core/eeprom_access.h"
#include "configurator/core/operations.h"

namespace cli {

class Session {
 public:
  Session(adapter::AdapterLibrary& library, Console& console);
  ~Session();  // releases the lock, closes the adapter
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The configurator's start (library version check, device listing), then the opening of adapter `index`
  // (any listed position, not only the four of the configurator's menu) with the reads of its descriptor
  // and User Area. Their messages are printed only with `showReads` or when the adapter does not open.
  // False when it did not open. `forChange`: the command changes the EEPROM next, so the adapter's change
  // lock is taken before those reads (as LockForChange does, which then has nothing left to do): what the
  // command keeps of them is current when it writes, and the adapter library reads the part once for the
  // whole command. False as well when the lock could not be had (its reason printed).
  bool Open(int index, bool showReads, bool forChange = false);
  // The exit code of a command whose Open failed: usage when the adapter is not attached (no such
  // position), failure otherwise.
  int OpenFailure() const { return openFailure_; }

  // Saves a raw image of the whole EEPROM part (FT_ReadEE, every word: ReadPartForBackup) into the
  // backup folder and prints its name, unless `skip`. `part` is the part as already probed, if it was;
  // otherwise it is probed here. False, with the reason printed, when no complete backup could be saved:
  // the destructive command must then stop.
  bool Backup(bool skip, const AdapterPart* part = nullptr);
  // The backup file the last Backup() saved; empty when none was saved.
  const std::filesystem::path& LastBackup() const { return lastBackup_; }

  // Takes the adapter's change lock until the session ends, saying on the error stream when it has to
  // wait for another process. When it had to wait, that process may have changed the EEPROM since Open
  // read it: the descriptor is read again. False, with the reason printed, when the lock could not be
  // had; nothing may be changed then.
  bool LockForChange();
  // The open adapter's key (AdapterLibrary::PhysicalAdapterKey).
  std::string AdapterKey() { return library_.PhysicalAdapterKey(handle_); }

  // Runs `step` as one action on the adapter: its reads may reuse each other's words
  // (configurator::EepromAccess).
  template <typename F>
  decltype(auto) Action(F&& step) {
    const configurator::EepromAccess::Action action(access_);
    return step();
  }

  // The descriptor and User Area as read last (by Open, LockForChange or the re-reads below).
  const configurator::DescriptorRead& Descriptor() const { return descriptor_; }
  const configurator::UserAreaRead& UserArea() const { return userArea_; }
  const configurator::DescriptorRead& ReadDescriptorAgain();
  const configurator::UserAreaRead& ReadUserAreaAgain();

  // The configurator's boxes of `result`; true when one of them is a failure.
  bool Print(const configurator::Result& result);
  // The error box: `message`, the status text, and the library's detail of the call just made.
  void ShowError(std::string_view message, FT_STATUS status);
  void ShowError(std::string_view message, FT_STATUS status, const std::string& detail);

  configurator::Adapter Adapter() { return {library_, handle_, deviceType_}; }
  ConsoleDialogs& Dialogs() { return dialogs_; }
  adapter::AdapterLibrary& Library() { return library_; }
  FT_HANDLE Handle() const { return handle_; }
  DWORD DeviceType() const { return deviceType_; }
  int Index() const { return index_; }
  // The description of the open adapter as the listing gave it (UTF-8).
  const std::string& Description() const { return description_; }
  Console& Io() { return console_; }

 private:
  adapter::AdapterLibrary& library_;
  Console& console_;
  int openFailure_ = kFailure;
  ConsoleDialogs dialogs_;
  configurator::EepromAccess access_;
  FT_HANDLE handle_ = nullptr;
  DWORD deviceType_ = 0;
  int index_ = -1;
  std::string description_;
  configurator::DescriptorRead descriptor_;
  configurator::UserAreaRead userArea_;
  std::filesystem::path lastBackup_;
  bool lockWaited_ = false;
};

// The User Area's bytes up to the last non-zero one: what a write puts back, zero-filled to the end.
std::vector<UCHAR> Content(std::vector<UCHAR> bytes);

}  // namespace cli
