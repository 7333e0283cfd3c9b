#include "common/file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace common {

namespace fs = std::filesystem;

void FileDescriptor::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

OpenResult OpenRegularFile(const fs::path& path, int flags, FileDescriptor& fd, mode_t mode) {
  fd.Reset();
  OpenResult result;
  // A device is refused by its name's status: opening one may itself act (a tape rewinds, a modem line
  // is taken). A FIFO is found here too, unless it is put under the name after this look.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return OpenResult{OpenFailure::NotAFile, 0, st.st_mode};
  } else if (errno == ENOENT && (flags & O_CREAT) == 0) {
    return OpenResult{OpenFailure::Missing, ENOENT, 0};
  } else if (errno != ENOENT) {
    return OpenResult{OpenFailure::System, errno, 0};
  }
  // O_NONBLOCK: a FIFO swapped in since the look opens at once (or fails with ENXIO for writing) instead
  // of waiting for its other end.
  int opened = -1;
  do {
    opened = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) {
    const int error = errno;
    if (error == ENOENT) return OpenResult{OpenFailure::Missing, ENOENT, 0};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      return OpenResult{OpenFailure::NotAFile, 0, st.st_mode};
    return OpenResult{OpenFailure::System, error, 0};
  }
  FileDescriptor descriptor(opened);
  if (::fstat(opened, &st) != 0) return OpenResult{OpenFailure::System, errno, 0};
  if (!S_ISREG(st.st_mode)) return OpenResult{OpenFailure::NotAFile, 0, st.st_mode};
  // A regular file: its reads and writes behave as without the flag, but the descriptor is handed on
  // as an ordinary one.
  const int status = ::fcntl(opened, F_GETFL);
  if (status >= 0) ::fcntl(opened, F_SETFL, status & ~O_NONBLOCK);
  fd = std::move(descriptor);
  return result;
}

bool ReadUpTo(int fd, std::size_t limit, std::string& out, int& errorNumber) {
  out.clear();
  errorNumber = 0;
  char chunk[16384];
  while (out.size() < limit) {
    const std::size_t want = std::min(sizeof chunk, limit - out.size());
    const ssize_t n = ::read(fd, chunk, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      errorNumber = errno;
      return false;
    }
    if (n == 0) break;
    out.append(chunk, static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace common
