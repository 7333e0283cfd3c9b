// The record of a User Area write-back left pending. Programming a descriptor moves or clears the User
// Area, and the command line writes the kept bytes back right after. Ahead of the descriptor write it
// records the pending write-back in the backup folder (BackupDirectory): "pending-<key hash>.txt" with the
// adapter's key, its description and the files, and the kept bytes as "pending-<key hash>.ua.bin". The
// write-back removes both. A process killed in between (SIGKILL, a power cut) leaves them; every program
// that opens that adapter afterwards finds the record by the adapter's key
// (AdapterLibrary::PhysicalAdapterKey) and says how to restore it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace common {

// The folder for automatic backups: $XDG_STATE_HOME/quorin7box/backups, or ~/.local/state/... when
// XDG_STATE_HOME is unset or not an absolute path. Empty with `error` set when neither can be found.
std::filesystem::path BackupDirectory(std::string& error);

struct PendingWriteBack {
  std::filesystem::path journal;       // the record itself
  std::filesystem::path userAreaFile;  // the bytes to write back
  std::filesystem::path backup;        // the whole EEPROM before the change; empty with --no-backup
  std::string description;             // of the adapter when the change began (UTF-8)
};

// Records the write-back of `userArea` for the adapter of `key`. False with `error` set when it could not
// be recorded: the change must then not begin.
bool RecordPendingWriteBack(const std::string& key, const std::string& description,
                            const std::vector<unsigned char>& userArea, const std::filesystem::path& backup,
                            std::string& error);
// The record left for the adapter of `key`, if any.
std::optional<PendingWriteBack> FindPendingWriteBack(const std::string& key);
// Removes the record of the adapter of `key` (nothing when there is none).
void ClearPendingWriteBack(const std::string& key);

// The command lines that restore the adapter at position `adapterIndex` of the listing: the User Area
// alone, keeping the new descriptor (`ua write --file`), then, when a backup was made, the whole EEPROM as
// before the change (`eeprom restore`). `backendArgs`: the global options that chose the backend
// ("--bench DIR"), empty for real adapters.
std::vector<std::string> RestoreCommands(const PendingWriteBack& pending, int adapterIndex,
                                         const std::string& backendArgs);
// The warning that the adapter's User Area was not written back, with the restoring command lines under
// it; lines end with '\n'.
std::string PendingWriteBackNotice(const PendingWriteBack& pending, int adapterIndex,
                                   const std::string& backendArgs);

// A path as one word of a shell command line (quoted when it needs to be).
std::string ShellWord(const std::string& text);

}  // namespace common
