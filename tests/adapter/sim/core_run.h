// One programmer's run through the programmer core, as the command line drives it: its own programmer
// state on a shared adapter library, the adapter at any list position, the images from files, no windows.
// Several of these run at once on one library, one thread each (the bench's concurrency test and the
// workshop benchmark).
#pragma once

#include <sys/resource.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "programmer/core/programmer.h"

namespace adapter::sim::testing {

// CPU time of the whole process (every thread), in milliseconds: what the benchmarks charge to their runs.
inline double ProcessCpuMs() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

class CoreRun {
 public:
  CoreRun(AdapterLibrary& library, std::filesystem::path program, std::optional<std::filesystem::path> data)
      : state_(library), window_(std::move(program), std::move(data)) {
    window_.run = [this] {
      auto progress = std::make_shared<Progress>(errors_);
      if (programmer::InitProgressWindow(state_, progress)) progress->Wait();
      programmer::FinishWorker(state_);
    };
    programmer::InitMainWindow(state_, window_);
    programmer::ListAdaptersAtStart(state_, window_);
  }
  ~CoreRun() { programmer::ReleaseAdapter(state_); }
  CoreRun(const CoreRun&) = delete;
  CoreRun& operator=(const CoreRun&) = delete;

  // Opens the adapter at list position `position` (signature check, bit-bang set-up) and takes the images.
  bool Open(int position) {
    return programmer::OpenAdapterAt(state_, window_, position) && state_.link.ProgrammerOpen &&
           programmer::SelectImageFiles(state_, window_);
  }
  // One whole run, as "Программирование" starts it; returns when the worker has ended.
  programmer::RunOutcome Run() {
    if (!programmer::StartProgramming(state_, window_)) return programmer::RunOutcome::None;
    return state_.LastRunOutcome.load();
  }
  void Release() { programmer::ReleaseAdapter(state_); }
  // Every error box the run or the opening showed, one per line.
  std::string Errors() const {
    std::lock_guard<std::mutex> g(errors_.mutex);
    return errors_.text + window_.errors;
  }
  programmer::ProgrammerState& State() { return state_; }

 private:
  struct ErrorLog {
    mutable std::mutex mutex;
    std::string text;
    void Add(const std::string& line) {
      std::lock_guard<std::mutex> g(mutex);
      text += line + "\n";
    }
  };

  class Window : public programmer::MainWindowServices {
   public:
    Window(std::filesystem::path program, std::optional<std::filesystem::path> data)
        : program_(std::move(program)), data_(std::move(data)) {}
    std::function<void()> run;
    std::string errors;
    void SetTitle(const std::string&) override {}
    void ShowError(const std::string& text) override { errors += text + "\n"; }
    void ShowError(const std::string& text, const std::string& detail) override {
      errors += text + " " + detail + "\n";
    }
    void SetMenuItem(int, const std::string&, bool) override {}
    bool IsOptionChecked(int id) const override {
      return id == programmer::IDC_OSC_XTAL_HIGH || id == programmer::IDC_STARTUP_DELAY;
    }
    void SetOptionChecked(int, bool) override {}
    std::optional<std::filesystem::path> ChooseFile(programmer::FileDialogKind kind,
                                                    const std::filesystem::path&) override {
      if (kind == programmer::FileDialogKind::Program) return program_;
      return data_;
    }
    void RunProgressWindow() override { run(); }
    void EndMainWindow(int) override {}

   private:
    const std::filesystem::path program_;
    const std::optional<std::filesystem::path> data_;
  };

  // The progress window: reports come from the worker thread; the run's caller waits for its end.
  class Progress : public programmer::ProgressServices {
   public:
    explicit Progress(ErrorLog& errors) : errors_(errors) {}
    void SetPhaseText(const std::string&) override {}
    void SetRange(int, int) override {}
    void SetStep(int) override {}
    void StepIt() override {}
    void ShowError(const std::string& text) override { errors_.Add(text); }
    void ShowError(const std::string& text, const std::string& detail) override {
      errors_.Add(text + " " + detail);
    }
    void RequestClose() override {}
    void WorkerEnded() override {
      std::lock_guard<std::mutex> g(mutex_);
      ended_ = true;
      cv_.notify_all();
    }
    void Wait() {
      std::unique_lock<std::mutex> l(mutex_);
      cv_.wait(l, [&] { return ended_; });
    }

   private:
    ErrorLog& errors_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool ended_ = false;
  };

  programmer::ProgrammerState state_;
  Window window_;
  ErrorLog errors_;
};

}  // namespace adapter::sim::testing
