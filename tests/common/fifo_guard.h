// For tests of code that must never wait on a FIFO named where a file belongs: runs the code on a thread of
// its own and, should it not end in time, plays the FIFOs' other ends (a writer that goes at once, a
// reader that drains them) until it does, so that such a test fails instead of hanging.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace testing_support {

// True when `call` ended within `seconds`; false when it had to be freed from the FIFOs.
inline bool EndsWithoutWaitingOn(const std::vector<std::filesystem::path>& fifos,
                                 const std::function<void()>& call, int seconds = 10) {
  std::packaged_task<void()> task(call);
  std::future<void> done = task.get_future();
  std::thread thread(std::move(task));
  const bool inTime = done.wait_for(std::chrono::seconds(seconds)) == std::future_status::ready;
  for (int round = 0; !inTime && round < 600; ++round) {
    for (const auto& fifo : fifos) {
      // Both ends at once: a reader waiting in open() gets a writer, then the end of the file when it
      // goes; a writer waiting on a full FIFO gets its bytes read.
      const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
      if (fd < 0) continue;
      char sink[4096];
      while (::read(fd, sink, sizeof sink) > 0) {
      }
      ::close(fd);
    }
    if (done.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready) break;
  }
  if (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) std::abort();
  thread.join();
  done.get();
  return inTime;
}

}  // namespace testing_support
