// The journal of a User Area write-back and the one step in which every changing command writes the
// EEPROM: a backup first, then the change with stop signals deferred, the journal's record cleared when
// the User Area holds what the user chose, and the signal's exit code when one came meanwhile.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "cli/console.h"
#include "common/pending_write_back.h"
#include "configurator/core/raw_image.h"

namespace cli {

class Session;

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

// The end of a change during which a stop signal came: the change has run to its end (or failed on its
// own), and the command now stops with the signal's exit code.
int StoppedAfterChange(Console& console, int signal, bool changeDone);

// --- the change step ----------------------------------------------------------------------------------
struct ChangeOutcome {
  int exitCode;  // of cli/commands.h
  bool changed;  // the EEPROM holds the change
};

struct ChangeStepOptions {
  bool skipBackup = false;  // --no-backup, or a command that may not change anything
  // Stop signals wait until the change has ended. Off while a question is still to be answered at the
  // terminal: that is left to Ctrl-C.
  bool deferStop = true;
  // A change that replaces the User Area ends a pending write-back: its record is cleared once done.
  bool clearsPendingRecord = true;
  // Runs after the backup, ahead of the step (what a kill during the step must find written down): an
  // exit code other than kDone ends the command there, nothing changed.
  std::function<int()> afterBackup = {};
  // The part as the command probed it already, so the backup does not read it again (Session::Backup).
  const configurator::AdapterPart* backupPart = nullptr;
};

// Saves the backup (Session::Backup), then runs `change` as one step. kFailure when no backup could be
// saved (nothing changed); else the change's exit code, or the signal's when one came during the step.
int ChangeStep(Session& session, const ChangeStepOptions& options,
               const std::function<ChangeOutcome()>& change);

}  // namespace cli
