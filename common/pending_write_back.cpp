/*
 * Keeps a small on-disk journal per adapter so that an interrupted User Area write-back can be
 * found and finished later. The adapter's key determines the file names, so recording, finding and
 * clearing share no memory and work across processes. Recording stores the bytes and then a text
 * record of name=value lines; finding parses that text back, and clearing goes through finding. A
 * found record is then turned into shell commands and a Russian notice. Recording has to succeed
 * before the descriptor is changed, and clearing belongs after the bytes are back.
 */
#include "common/pending_write_back.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/adapter_lock.h"
#include "common/file_messages.h"
#include "common/file_write.h"

namespace common {

namespace {

// "pending-<16 hex digits>" for the adapter of `key`: the lock file's hash, so both name one adapter alike.
std::string PendingStem(const std::string& key) {
  std::string name = AdapterLockFileName(key);  // adapter-<hash>.lock
  // Skips the 8 characters of "adapter-" and takes the 16 hash digits:
  // "adapter-0123456789abcdef.lock" gives "pending-0123456789abcdef". A change to the lock file's
  // name format must be matched here.
  return "pending-" + name.substr(8, 16);
}

// Writes `bytes` into `path` whole, owner-only, in the backup folder (which holds only the suite's files).
bool WriteWhole(const std::filesystem::path& path, const std::string& bytes, std::string& error) {
  WriteOptions options;
  // Applies only when the file is new; a replaced file keeps its own permission bits. `durable`
  // stays at its default, so the bytes are synced to disk before the call reports success.
  options.mode = 0600;
  options.ownFolder = true;
  const WriteResult written = WriteFileWhole(path, std::string_view(bytes), options);
  if (!written) error = DescribeWriteFailure(written, path, Language::Russian);
  return static_cast<bool>(written);
}

}  // namespace

std::filesystem::path BackupDirectory(std::string& error) {
  // Relative values of XDG_STATE_HOME are to be ignored, as the base-directory rules say.
  const char* state = std::getenv("XDG_STATE_HOME");
  std::filesystem::path base;
  // An empty value fails this test as well and falls through to HOME. Both branches demand a
  // leading slash, so the result does not depend on the current directory.
  if (state != nullptr && state[0] == '/') {
    base = state;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
      error = "не найден каталог для резервных копий: не заданы XDG_STATE_HOME и HOME";
      return {};
    }
    base = std::filesystem::path(home) / ".local" / "state";
  }
  return base / "quorin7box" / "backups";
}

std::string ShellWord(const std::string& text) {
  // Text outside this set, such as spaces, "~", "$" or non-ASCII letters, gets quoted, and so does
  // empty text, which would otherwise vanish as an argument.
  const bool plain = !text.empty() && text.find_first_not_of(
                                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789/._-+=:,") == std::string::npos;
  if (plain) return text;
  std::string quoted = "'";
  // A single quote cannot be escaped inside single quotes, so the word is closed, an escaped quote
  // added and the word reopened: a'b becomes 'a'\''b'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool RecordPendingWriteBack(const std::string& key, const std::string& description,
                            const std::vector<unsigned char>& userArea, const std::filesystem::path& backup,
                            std::string& error) {
  const std::filesystem::path dir = BackupDirectory(error);
  if (dir.empty()) return false;
  std::error_code ec;
  if (!std::filesystem::exists(dir, ec)) {
    std::filesystem::create_directories(dir, ec);
    if (ec) {
      error = "не удалось создать каталог \"" + dir.string() + "\": " + ec.message();
      return false;
    }
    // Reached only for a folder created just now; one that already exists keeps its permissions.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, ec);
  }
  const std::string stem = PendingStem(key);
  const std::filesystem::path bytesFile = dir / (stem + ".ua.bin");
  // The bytes go first because the text record is what FindPendingWriteBack looks for: a stop
  // between the two writes of a first recording leaves no record pointing at absent bytes.
  if (!WriteWhole(bytesFile, std::string(userArea.begin(), userArea.end()), error)) return false;
  std::ostringstream record;
  record << "key=" << key << '\n'
         << "adapter=" << description << '\n'
         << "userArea=" << bytesFile.string() << '\n'
         << "backup=" << backup.string() << '\n';
  return WriteWhole(dir / (stem + ".txt"), record.str(), error);
}

std::optional<PendingWriteBack> FindPendingWriteBack(const std::string& key) {
  std::string error;
  const std::filesystem::path dir = BackupDirectory(error);
  if (dir.empty()) return std::nullopt;
  const std::filesystem::path journal = dir / (PendingStem(key) + ".txt");
  std::ifstream in(journal);
  if (!in) return std::nullopt;
  PendingWriteBack pending;
  pending.journal = journal;
  std::string line, recordedKey;
  while (std::getline(in, line)) {
    // Splits at the first '=' only, so a path or description may itself contain one.
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = line.substr(0, eq), value = line.substr(eq + 1);
    if (name == "key") recordedKey = value;
    if (name == "adapter") pending.description = value;
    if (name == "userArea") pending.userAreaFile = value;
    if (name == "backup") pending.backup = value;
  }
  // Another adapter whose key happens to share the hash is not this one.
  if (recordedKey != key) return std::nullopt;
  return pending;
}

void ClearPendingWriteBack(const std::string& key) {
  const auto pending = FindPendingWriteBack(key);
  if (!pending) return;
  std::error_code ec;
  // The journal goes last: if removal stops halfway, the record can still be found and cleared by
  // another call.
  std::filesystem::remove(pending->userAreaFile, ec);
  std::filesystem::remove(pending->journal, ec);
}

std::vector<std::string> RestoreCommands(const PendingWriteBack& pending, int adapterIndex,
                                         const std::string& backendArgs) {
  // `backendArgs` is inserted as given, so the caller must already have quoted it for the shell.
  const std::string prefix = "quorin7box-cli " + (backendArgs.empty() ? std::string() : backendArgs + " ");
  const std::string adapter = " --adapter " + std::to_string(adapterIndex) + " ";
  std::vector<std::string> commands = {prefix + "ua write" + adapter + "--file " +
                                       ShellWord(pending.userAreaFile.string())};
  if (!pending.backup.empty())
    commands.push_back(prefix + "eeprom restore" + adapter + ShellWord(pending.backup.string()));
  return commands;
}

std::string PendingWriteBackNotice(const PendingWriteBack& pending, int adapterIndex,
                                   const std::string& backendArgs) {
  // The first command is present in every case; a second one exists only when a backup path was
  // recorded.
  const std::vector<std::string> commands = RestoreCommands(pending, adapterIndex, backendArgs);
  std::string notice = "Внимание: запись дескриптора в этот адаптер (\"" + pending.description +
                       "\") была прервана: User Area не записана обратно (запись " +
                       pending.journal.string() + ")\n" +
                       "  Вернуть User Area, сохранив новый дескриптор:\n" + "    " + commands[0] + '\n';
  if (commands.size() > 1)
    notice += "  Или вернуть всю EEPROM, какой она была до записи:\n    " + commands[1] + '\n';
  return notice;
}

}  // namespace common
