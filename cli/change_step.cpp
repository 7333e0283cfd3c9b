/*
 * Runs an EEPROM change as a fixed sequence in which each stage can end the command: backup,
 * optional preparation, then the change itself. Stop signals are held back only around the change
 * and the clearing of its journal record, and are looked at once that scope has closed.
 */
#include "cli/change_step.h"

#include <optional>

#include "cli/commands.h"
#include "cli/eeprom_session.h"
#include "cli/signals.h"

namespace cli {

void PrintPendingWriteBack(std::ostream& err, const std::string& key, int adapterIndex,
                           const std::string& backendArgs) {
  if (const auto pending = FindPendingWriteBack(key))
    err << common::PendingWriteBackNotice(*pending, adapterIndex, backendArgs);
}

int StoppedAfterChange(Console& console, int signal, bool changeDone) {
  console.err << (changeDone ? "Изменение EEPROM завершено; " : "") << "команда остановлена сигналом "
              << StopSignalName(signal) << '\n';
  return StopExitCode(signal);
}

int ChangeStep(Session& session, const ChangeStepOptions& options,
               const std::function<ChangeOutcome()>& change) {
  if (!session.Backup(options.skipBackup, options.backupPart)) return kFailure;
  if (options.afterBackup) {
    if (const int prepared = options.afterBackup(); prepared != kDone) return prepared;
  }
  ChangeOutcome outcome{kDone, false};
  {
    // Being optional lets the deferral depend on the option and still end at this block's closing
    // brace.
    std::optional<DeferredStop> deferred;
    if (options.deferStop) deferred.emplace();
    outcome = change();
    if (options.clearsPendingRecord && outcome.exitCode == kDone && outcome.changed)
      ClearPendingWriteBack(session.AdapterKey());
  }
  // With deferStop off, a pending signal is not looked at here and the change's own exit code
  // stands.
  if (const int signal = StopSignalGuard::Pending(); signal != 0 && options.deferStop)
    return StoppedAfterChange(session.Io(), signal, outcome.exitCode == kDone && outcome.changed);
  return outcome.exitCode;
}

}  // namespace cli
