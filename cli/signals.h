// The signals that ask quorin7box-cli to stop: Ctrl-C (SIGINT), `kill`/`timeout` (SIGTERM) and a closed
// terminal (SIGHUP). While a command guards against them, a handler only records which one came; the
// command notices it at its next safe point, leaves the adapter in a clean state and exits with the code
// of the shell's convention, 128 + the signal (130, 143, 129). SIGKILL cannot be caught: what a command
// must survive it with is written down before the step (the journal of eeprom_session.h).
#pragma once

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <string_view>

namespace cli {

// The first stop signal since the guard was set up, or 0. The handler may run on any thread (the
// programming worker's as well), so the flags are lock-free atomics, which a handler may touch.
inline std::atomic<int> gStopSignal{0};
// Set while a change that must not be cut in two runs: the handler then says once that it will be
// finished first.
inline std::atomic<bool> gFinishingChange{false};
inline std::atomic<bool> gFinishNoticeShown{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// The exit code of a command stopped by `signal` after its clean exit.
inline int StopExitCode(int signal) { return 128 + signal; }

inline std::string_view StopSignalName(int signal) {
  switch (signal) {
    case SIGINT:
      return "SIGINT (Ctrl-C)";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "signal";
  }
}

inline void OnStopSignal(int signal) {
  int none = 0;
  gStopSignal.compare_exchange_strong(none, signal);
  if (gFinishingChange && !gFinishNoticeShown.exchange(true)) {
    // Only async-signal-safe calls here: one write(2) of a fixed text.
    static constexpr char kNotice[] =
        "\nИзменение EEPROM завершается (дескриптор и User Area — один шаг); программа остановится после "
        "него\n";
    const ssize_t ignored = ::write(STDERR_FILENO, kNotice, sizeof kNotice - 1);
    (void)ignored;
  }
}

// Records SIGINT, SIGTERM and SIGHUP instead of their default action while it lives; restores the
// previous actions afterwards. Interrupted system calls are restarted, so a slow adapter call in
// progress is not cut short by the signal.
class StopSignalGuard {
 public:
  StopSignalGuard() {
    gStopSignal = 0;
    gFinishNoticeShown = false;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kCount; ++i) ::sigaction(kSignals[i], &action, &previous_[i]);
  }
  ~StopSignalGuard() {
    for (std::size_t i = 0; i < kCount; ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
  }
  StopSignalGuard(const StopSignalGuard&) = delete;
  StopSignalGuard& operator=(const StopSignalGuard&) = delete;

  // The signal that came while the guard lived, or 0.
  static int Pending() { return gStopSignal; }

 private:
  static constexpr std::size_t kCount = 3;
  static constexpr int kSignals[kCount] = {SIGINT, SIGTERM, SIGHUP};
  struct sigaction previous_[kCount] {};
};

// A change of the EEPROM that must run to its end once begun (the descriptor and the User Area written
// back): stop signals that come during it are deferred, with one line saying so, and Pending() tells the
// command afterwards. Outside such a step the eeprom and ua commands keep the default action, so a
// signal ends them at once, before or after a change but never inside one.
class DeferredStop {
 public:
  DeferredStop() { gFinishingChange = true; }
  ~DeferredStop() { gFinishingChange = false; }
  DeferredStop(const DeferredStop&) = delete;
  DeferredStop& operator=(const DeferredStop&) = delete;
  int Pending() const { return StopSignalGuard::Pending(); }

 private:
  StopSignalGuard guard_;
};

}  // namespace cli
