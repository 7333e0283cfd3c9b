// One run of an `eeprom …` or `ua …` command: the configurator's own logic (configurator/core) driven
// through a form held in memory, with message boxes printed on the console and questions answered from
// the command line's flags (or, at a terminal without the flag, by the user).
#pragma once

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "adapter/adapter_library.h"
#include "cli/eeprom_image.h"
#include "common/pending_write_back.h"
#include "configurator/core/configurator.h"
#include "configurator/core/dialogs.h"
#include "configurator/core/memory_form_view.h"

namespace cli {

// Where a command prints and where it gets answers from.
struct Console {
  std::ostream& out;           // results (descriptor, User Area text)
  std::ostream& err;           // every message
  std::istream* in = nullptr;  // answers to questions, read only when `interactive`
  bool interactive = false;    // standard input is a terminal
  // The global options that chose the backend ("--bench DIR"), for the command lines a notice prints.
  std::string backendArgs = {};
};

// --- the journal of a User Area write-back (common/pending_write_back.h) ----------------------------------
using common::ClearPendingWriteBack;
using common::FindPendingWriteBack;
using common::PendingWriteBack;
using common::RecordPendingWriteBack;
using common::ShellWord;

// Prints, when a record is left for the adapter of `key`, that its User Area was not written back and the
// command lines that restore it: the User Area alone (keeping the new descriptor), or the whole EEPROM
// from the backup. `adapterIndex` is the adapter's position in the current listing.
void PrintPendingWriteBack(std::ostream& err, const std::string& key, int adapterIndex,
                           const std::string& backendArgs);

// --- what the changing commands share --------------------------------------------------------------------
class Session;

// The User Area's bytes up to the last non-zero one: what a write puts back, zero-filled to the end.
std::vector<UCHAR> Content(std::vector<UCHAR> bytes);
// The size of the User Area as the library reports it, for the reports of the commands.
std::optional<DWORD> UserAreaSize(Session& session);
// For the tests of an interrupted change: with QUORIN7BOX_TEST_HOLD_BEFORE_UA_WRITE_BACK set, the command
// stops between the descriptor write and the User Area write-back, says so, and goes on once a stop
// signal has come (or after 30 s), so that a test can kill it exactly there.
void TestHoldBeforeWriteBack(Console& console);
// The end of a change during which a stop signal came: the change has run to its end (or failed on its
// own), and the command now stops with the signal's exit code.
int StoppedAfterChange(Console& console, int signal, bool changeDone);

// Asks for a Yes/No answer at the terminal ("  Yes/No [y/N]: ") and reads it: true for y, yes, д, да (any
// case of the first letter).
bool AskYesNo(Console& console);

// The configurator's boxes on the console: "<caption>: <text>" on the error stream, and the adapter
// library's detail, when there is one, on the lines after it, each indented by two blanks. Yes/No questions
// are answered Yes when the command line gave the confirming flag; otherwise the user is asked at a terminal,
// and elsewhere the answer is No, with the flag named.
class ConsoleDialogs : public configurator::Dialogs {
 public:
  explicit ConsoleDialogs(Console& console) : console_(console) {}

  // The answers given on the command line, and the flag that gives each.
  bool confirmRisk = false;
  std::string confirmRiskFlag = "--yes";
  bool confirmClear = false;
  std::string confirmClearFlag = "--yes";

  bool Show(configurator::BoxKind kind, const std::string& text) override;
  bool Show(configurator::BoxKind kind, const std::string& text, const std::string& detail) override;

  // Held boxes are kept instead of printed, until Release() prints or Drop() forgets them.
  void Hold() { holding_ = true; }
  void Release();
  void Drop();

  // What was shown since the last ResetCounts(): failures (error and exception boxes), the texts of the
  // "Message" reports, and whether a question was answered No (at a terminal, or for want of the flag).
  void ResetCounts();
  int failures = 0;
  std::vector<std::string> failureTexts;  // the texts of those boxes
  std::vector<std::string> reports;
  bool declined = false;
  bool declinedForWantOfFlag = false;

 private:
  struct Box {
    configurator::BoxKind kind;
    std::string text;
    std::string detail;
  };
  void Print(const Box& box);
  Console& console_;
  bool holding_ = false;
  std::vector<Box> held_;
};

class Session {
 public:
  Session(adapter::AdapterLibrary& library, Console& console);
  ~Session();  // closes the adapter
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The form's start-up (library version check, device search), then the opening of adapter `index`
  // (any listed position, not only the four of the configurator's menu) with the configurator's reads of its
  // descriptor and User Area. Their messages are printed only with `showReads` or when the adapter does not
  // open. False when it did not open. `forChange`: the command changes the EEPROM next, so the adapter's
  // change lock is taken before those reads (as LockForChange does, which then has nothing left to do):
  // what the command keeps of them is current when it writes, and the adapter library reads the part once
  // for the whole command. False as well when the lock could not be had (its reason printed).
  bool Open(int index, bool showReads, bool forChange = false);

  // Saves a raw image of the whole EEPROM part (FT_ReadEE, every word: ReadPartForBackup) into the
  // backup folder and prints its name, unless `skip`. `part` is the part as already probed, if it was;
  // otherwise it is probed here. False, with the reason printed, when no complete backup could be saved:
  // the destructive command must then stop.
  bool Backup(bool skip, const AdapterPart* part = nullptr);
  // The backup file the last Backup() saved; empty when none was saved.
  const std::filesystem::path& LastBackup() const { return lastBackup_; }

  // Takes the adapter's change lock (common/adapter_lock.h) until the session ends, saying on
  // the error stream when it has to wait for another process. When it had to wait, that process may have
  // changed the EEPROM since Open read it: the descriptor is read again into the form. False, with the
  // reason printed, when the lock could not be had; nothing may be changed then.
  bool LockForChange();
  // The open adapter's key (AdapterLibrary::PhysicalAdapterKey).
  std::string AdapterKey() { return library_.PhysicalAdapterKey(Handle()); }

  // The exit code of a configurator handler just run: failure when it showed an error box, usage or
  // cancelled when a question was answered No, done otherwise. Resets the counts for the next handler.
  int HandlerResult();

  configurator::Configurator& Form() { return form_; }
  configurator::MemoryFormView& View() { return view_; }
  ConsoleDialogs& Dialogs() { return dialogs_; }
  adapter::AdapterLibrary& Library() { return library_; }
  FT_HANDLE Handle() const { return form_.State().hPort; }
  DWORD DeviceType() const { return form_.State().DeviceType; }
  int Index() const { return index_; }
  // The description of the open adapter as the search listed it (UTF-8).
  std::string Description() const;
  Console& Io() { return console_; }

 private:
  adapter::AdapterLibrary& library_;
  Console& console_;
  configurator::MemoryFormView view_;
  ConsoleDialogs dialogs_;
  configurator::Configurator form_;
  void OpenBeyondTheMenu(int index, bool forChange);
  int index_ = -1;
  std::string description_;  // as listed, in the adapter's code page
  std::filesystem::path lastBackup_;
  bool locked_ = false;
  bool lockWaited_ = false;
};

}  // namespace cli
