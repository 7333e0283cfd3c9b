// What the backends keep and say behind a failed status (AdapterLibrary::LastErrorText).
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace adapter {

// The detail behind the calling thread's last call of a library: the programmer's worker and its window
// share one library, so each thread keeps its own. Every operation clears it first; a failure the backend
// can explain sets it. Only threads whose last call left a detail have an entry.
//
// Clearing is the common case (every call of every thread) and takes no lock while no thread holds a
// detail, so that runs on different adapters in several threads do not queue on this one lock. A thread
// always sees its own entry counted (it counted it itself), so it never skips clearing its own detail.
class ThreadDetails {
 public:
  void Clear() {
    if (entries_.load(std::memory_order_acquire) == 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    texts_.erase(std::this_thread::get_id());
    entries_.store(texts_.size(), std::memory_order_release);
  }
  // An empty text clears.
  void Set(std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (text.empty()) {
      texts_.erase(std::this_thread::get_id());
    } else {
      texts_[std::this_thread::get_id()] = std::move(text);
    }
    entries_.store(texts_.size(), std::memory_order_release);
  }
  std::string Get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = texts_.find(std::this_thread::get_id());
    return it == texts_.end() ? std::string() : it->second;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::thread::id, std::string> texts_;
  std::atomic<std::size_t> entries_{0};  // texts_.size(), readable without the lock
};

}  // namespace adapter
