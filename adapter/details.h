// What the backends keep and say behind a failed status (AdapterLibrary::LastErrorText).
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace adapter {

// The detail behind the calling thread's last call of a library: the programmer's worker and its window
// share one library, so each thread keeps its own. Every operation clears it first; a failure the backend
// can explain sets it. Only threads whose last call left a detail have an entry.
class ThreadDetails {
 public:
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    texts_.erase(std::this_thread::get_id());
  }
  // An empty text clears.
  void Set(std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (text.empty()) {
      texts_.erase(std::this_thread::get_id());
    } else {
      texts_[std::this_thread::get_id()] = std::move(text);
    }
  }
  std::string Get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = texts_.find(std::this_thread::get_id());
    return it == texts_.end() ? std::string() : it->second;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::thread::id, std::string> texts_;
};

// What the AM chip lacks, said alike by every backend that models it.
inline constexpr const char* kAmNoBitBangText =
    "У микросхемы FT8U232AM нет режима bit-bang: нужен адаптер на FT232BM или FT2232C.";
inline constexpr const char* kAmNoLatencyTimerText =
    "У микросхемы FT8U232AM нет таймера задержки (latency timer).";

}  // namespace adapter
