// The one way the suite writes a file whole, at a user's request or for the bench: the reader of the file
// sees its old content or the whole new one, never a part, and nothing but a file is ever replaced.
//
//  - a new file or a regular file: a temporary file beside it (created exclusively, named by
//    TemporaryFileName), the bytes, fsync, rename over the target, fsync of the folder. A replaced file keeps
//    its permission bits (and, where the process may, its owner and group).
//  - a symbolic link, also a chain of them: followed to the file it finally names, which is replaced as
//    above; the link stays a link. A dangling link creates its target when the target's folder exists.
//  - anything else (a character or block device, a FIFO, a socket, a folder): refused, nothing written.
//
// "-" for standard output is the commands' business: the helper treats "-" as a file name.
//
// Failures come back as codes (WriteResult); the callers phrase them (common/file_messages.h).
//
// Before writing, temporary files that this helper provably made in the folder and whose process has ended
// are removed; nothing that merely looks like one (see RemoveStaleTemporaries).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace common {

struct WriteOptions {
  // Permission bits of a new file (the umask applies). A replaced file keeps its own bits.
  mode_t mode = 0644;
  // Never replace: fail with WriteFailure::Exists when the name (or the file a link names) is taken.
  bool exclusive = false;
  // fsync the file and its folder. Off only where losing the last write in a power cut costs nothing.
  bool durable = true;
  // The folder holds only files of this suite (the backup folder): stale temporaries of the forms the
  // suite's earlier versions used are removed there too.
  bool ownFolder = false;
};

enum class WriteFailure {
  None,
  NotAFile,      // a device, FIFO, socket or folder (also at the end of a link)
  Exists,        // `exclusive` and the name is taken
  NoFolder,      // the folder the file would go into does not exist
  TooManyLinks,  // a chain of links that does not end
  System,        // a call failed: errno in `errorNumber`
  // ResolveWriteTarget: the folder the file would go into takes no new file from this process (errno in
  // `errorNumber`)
  FolderNotWritable,
};

struct WriteResult {
  WriteFailure failure = WriteFailure::None;
  int errorNumber = 0;
  mode_t kind = 0;                 // NotAFile: what is there (st_mode)
  std::filesystem::path resolved;  // where the links led (the target itself without one), as far as known
  explicit operator bool() const { return failure == WriteFailure::None; }
};

// Writes `data` as the whole content of `target`. On failure the target is as it was and no temporary
// file is left.
WriteResult WriteFileWhole(const std::filesystem::path& target, std::span<const std::byte> data,
                           const WriteOptions& options);
WriteResult WriteFileWhole(const std::filesystem::path& target, std::string_view data,
                           const WriteOptions& options);

// Where a write of `target` would go (`resolved`): the file a link (chain) names, or `target` itself.
// Refuses what WriteFileWhole refuses, and a folder this process cannot create files in, without writing
// anything, so a command can stop before it does its work.
WriteResult ResolveWriteTarget(const std::filesystem::path& target, std::filesystem::path& resolved);

// True when `a` and `b` name the same existing file (device and inode, links followed).
bool SameExistingFile(const std::filesystem::path& a, const std::filesystem::path& b);

// The name of this helper's temporary file for `targetName`, written by process `pid`, with `nonce` (8
// lower-case hex digits, random): ".<name>.tmp-quorin7box-<pid>-<nonce>-<check>", where <check> is 8 hex
// digits that only this helper computes from the rest. No other program chooses such a name, and a file
// of that shape whose check does not match was not made here.
std::string TemporaryFileName(std::string_view targetName, pid_t pid, std::string_view nonce);

// Removes from `folder` the temporary files of writers that have ended and that this helper provably
// made: a regular file of this user with one link, named by TemporaryFileName with a matching check value,
// of a pid that no longer runs on this host. Any other file stays, however much it looks like a temporary
// file. Only in a folder of the suite's own (`ownFolder`, the backup folder) the forms of earlier versions
// (".<name>.tmp-<pid>-<8 hex>", "<name>.tmp-<pid>", ".<name>.tmp<pid>") go as well on the same conditions,
// as only the suite writes there; elsewhere, where a user's file may match them, they are left alone.
void RemoveStaleTemporaries(const std::filesystem::path& folder, bool ownFolder);

}  // namespace common
