#include "programmer/core/state.h"

#include <utility>

namespace programmer {

WorkerLifecycle::~WorkerLifecycle() { Join(); }

bool WorkerLifecycle::Start(std::function<void()> body) {
  if (thread_.joinable()) return false;
  ended_.store(false, std::memory_order_release);
  thread_ = std::thread([this, body = std::move(body)] {
    body();
    ended_.store(true, std::memory_order_release);
  });
  return true;
}

void WorkerLifecycle::Join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace programmer
