#include "programmer/core/state.h"

#include <system_error>
#include <utility>

namespace programmer {

WorkerLifecycle::~WorkerLifecycle() { Join(); }

bool WorkerLifecycle::Start(std::function<void()> body) {
  if (thread_.joinable()) return false;
  ended_.store(false, std::memory_order_release);
  std::function<void()> run = [this, body = std::move(body)] {
    body();
    ended_.store(true, std::memory_order_release);
  };
  try {
    thread_ = launcher_ ? launcher_(std::move(run)) : std::thread(std::move(run));
  } catch (const std::system_error&) {
    // No thread to spare: nothing runs, and the caller is told so instead of the program ending.
    ended_.store(true, std::memory_order_release);
    return false;
  }
  return true;
}

void WorkerLifecycle::Join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace programmer
