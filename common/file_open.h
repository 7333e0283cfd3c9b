// The one way the suite opens a file that the user or a bench names (an image file, a bench file, the run
// log, an EEPROM image to restore): never waiting in the open, and only ever a regular file.
//
// A FIFO, a device, a socket or a folder under the name is refused with what it is, before anything is
// read from it or written to it: a device is told by its name's status and never opened, and what is
// opened is opened without waiting (O_NONBLOCK) and checked on the descriptor itself (fstat), so a name
// swapped for a FIFO between the two looks is refused as well. Opening a FIFO for reading would otherwise
// wait for a writer that never comes, and no stop signal would end that wait.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/file_messages.h"

namespace common {

// A file descriptor, closed when it goes.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { Reset(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

enum class OpenFailure {
  None,
  Missing,   // nothing under the name (and the flags do not create it)
  NotAFile,  // a FIFO, device, socket or folder (also at the end of a link): `kind` says which
  System,    // the open failed otherwise: errno in `errorNumber`
};

struct OpenResult {
  OpenFailure failure = OpenFailure::None;
  int errorNumber = 0;
  mode_t kind = 0;
  explicit operator bool() const { return failure == OpenFailure::None; }
};

// Opens `path` (links followed) with `flags` (O_RDONLY, or O_WRONLY | O_APPEND | O_CREAT for a log) and
// `mode` for a file it creates. Succeeds only for a regular file, with a descriptor that blocks as usual
// (and is closed on exec). Never waits.
OpenResult OpenRegularFile(const std::filesystem::path& path, int flags, FileDescriptor& fd,
                           mode_t mode = 0644);

// Reads from `fd` until its end or `limit` bytes, whichever comes first; an interrupted read is retried.
// False with errno in `errorNumber` when a read fails; `out` then holds what was read before.
bool ReadUpTo(int fd, std::size_t limit, std::string& out, int& errorNumber);

}  // namespace common
