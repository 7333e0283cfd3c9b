// The one way the suite writes a file whole, at a user's request or for the bench: the reader of the file
// sees its old content or the whole new one, never a part, and nothing but a file is ever replaced.
//
//  - a new file or a regular file: a temporary file ".<name>.tmp-<pid>-<8 hex digits>" beside it (created
//    exclusively), the bytes, fsync, rename over the target, fsync of the folder. A replaced file keeps its
//    permission bits (and, where the process may, its owner and group).
//  - a symbolic link, also a chain of them: followed to the file it finally names, which is replaced as
//    above; the link stays a link. A dangling link creates its target when the target's folder exists.
//  - anything else (a character or block device, a FIFO, a socket, a folder): refused, nothing written.
//
// "-" for standard output is the commands' business: the helper treats "-" as a file name.
//
// Before writing, temporary files of this helper left in the folder by a process that has ended
// (".<any name>.tmp-<pid>-<hex>" with that pid no longer running) are removed, and so are those of the
// forms the suite's earlier versions used (see RemoveStaleTemporaries).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace common {

enum class Language { English, Russian };

struct WriteOptions {
  // Permission bits of a new file (the umask applies). A replaced file keeps its own bits.
  mode_t mode = 0644;
  // Never replace: fail with WriteFailure::Exists when the name (or the file a link names) is taken.
  bool exclusive = false;
  // fsync the file and its folder. Off only where losing the last write in a power cut costs nothing.
  bool durable = true;
  // The folder holds only files of this suite (the backup folder): stale temporaries of the earlier
  // forms are removed whatever file they were for, not only those of the target's own name.
  bool ownFolder = false;
  // The language of `error`: that of the command the write belongs to.
  Language language = Language::English;
};

enum class WriteFailure {
  None,
  NotAFile,      // a device, FIFO, socket or folder (also at the end of a link)
  Exists,        // `exclusive` and the name is taken
  NoFolder,      // the folder the file would go into does not exist
  TooManyLinks,  // a chain of links that does not end
  System,        // a call failed: errno in `errorNumber`
};

struct WriteResult {
  WriteFailure failure = WriteFailure::None;
  int errorNumber = 0;
  explicit operator bool() const { return failure == WriteFailure::None; }
};

// Writes `data` as the whole content of `target`. On failure `error` says why, naming the path (and what
// it is, for a refused special file); the target is as it was and no temporary file is left.
WriteResult WriteFileWhole(const std::filesystem::path& target, std::span<const std::byte> data,
                           const WriteOptions& options, std::string& error);
WriteResult WriteFileWhole(const std::filesystem::path& target, std::string_view data,
                           const WriteOptions& options, std::string& error);

// Where a write of `target` would go: the file a link (chain) names, or `target` itself. Refuses what
// WriteFileWhole refuses, and a folder this process cannot create files in, without writing anything, so
// a command can stop before it does its work.
WriteResult ResolveWriteTarget(const std::filesystem::path& target, std::filesystem::path& resolved,
                               Language language, std::string& error);

// True when `a` and `b` name the same existing file (device and inode, links followed).
bool SameExistingFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Removes from `folder` the temporary files of writers that have ended: this helper's
// ".<name>.tmp-<pid>-<hex>" and the earlier forms "<name>.tmp-<pid>" and ".<name>.tmp<pid>" whose pid is
// not running on this host, and the earlier bench form ".<name>.tmp-XXXXXX" (no pid in it) once it has
// not changed for a minute. The earlier forms only for `targetName` unless `ownFolder`. Nothing else.
void RemoveStaleTemporaries(const std::filesystem::path& folder, std::string_view targetName, bool ownFolder);

}  // namespace common
