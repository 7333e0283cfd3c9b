// Window services for tests: they record what the core asks of the windows and answer with scripted
// choices. The progress window's services may be called from the worker thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "programmer/core/programmer.h"

namespace programmer::testing {

class RecordingMainWindow : public MainWindowServices {
 public:
  std::vector<std::string> errors;
  std::vector<std::string> details;  // the library's detail under each error box ("" for none)
  std::vector<std::string> titles;
  std::map<int, std::pair<std::string, bool>> menuItems;  // id -> text, enabled (only items the core set)
  std::map<int, bool> options{{IDC_OSC_XTAL_HIGH, true}, {IDC_STARTUP_DELAY, true}};
  std::deque<std::optional<std::filesystem::path>> fileAnswers;  // answers of ChooseFile, in order
  std::vector<std::pair<FileDialogKind, std::filesystem::path>> fileDialogs;  // kind, initial name
  std::optional<int> endedWith;
  int progressWindowRuns = 0;
  std::function<void()> onRunProgressWindow;

  void SetTitle(const std::string& title) override { titles.push_back(title); }
  void ShowError(const std::string& text) override { ShowError(text, std::string()); }
  void ShowError(const std::string& text, const std::string& detail) override {
    errors.push_back(text);
    details.push_back(detail);
  }
  void SetMenuItem(int id, const std::string& text, bool enabled) override {
    menuItems[id] = {text, enabled};
  }
  bool IsOptionChecked(int id) const override {
    auto it = options.find(id);
    return it != options.end() && it->second;
  }
  void SetOptionChecked(int id, bool checked) override { options[id] = checked; }
  std::optional<std::filesystem::path> ChooseFile(FileDialogKind kind,
                                                  const std::filesystem::path& initial) override {
    fileDialogs.emplace_back(kind, initial);
    if (fileAnswers.empty()) return std::nullopt;
    auto answer = fileAnswers.front();
    fileAnswers.pop_front();
    return answer;
  }
  void RunProgressWindow() override {
    ++progressWindowRuns;
    if (onRunProgressWindow) onRunProgressWindow();
  }
  void EndMainWindow(int result) override { endedWith = result; }
};

// Records the reports as lines: "phase <text>", "range <min> <max>", "step <n>", "stepit", "error <text>"
// (with " | <detail>" when the library's detail goes with it), "close", "ended". Successive "stepit" lines
// are kept, so counting them counts the frames.
class RecordingProgress : public ProgressServices {
 public:
  // Called (on the reporting thread) after each report is recorded.
  std::function<void(const std::string&)> onReport;

  void SetPhaseText(const std::string& text) override { Add("phase " + text); }
  void SetRange(int minimum, int maximum) override {
    Add("range " + std::to_string(minimum) + " " + std::to_string(maximum));
  }
  void SetStep(int step) override { Add("step " + std::to_string(step)); }
  void StepIt() override { Add("stepit"); }
  void ShowError(const std::string& text) override { Add("error " + text); }
  void ShowError(const std::string& text, const std::string& detail) override {
    Add("error " + text + (detail.empty() ? "" : " | " + detail));
  }
  void RequestClose() override { Add("close"); }
  void WorkerEnded() override {
    Add("ended");
    std::lock_guard<std::mutex> g(mutex_);
    ended_ = true;
    cv_.notify_all();
  }

  std::vector<std::string> Reports() const {
    std::lock_guard<std::mutex> g(mutex_);
    return reports_;
  }
  int Count(const std::string& line) const {
    std::lock_guard<std::mutex> g(mutex_);
    int n = 0;
    for (const auto& r : reports_) n += r == line;
    return n;
  }
  // The reports without the "stepit" lines, for comparing the order of the others.
  std::vector<std::string> WithoutSteps() const {
    std::vector<std::string> out;
    for (const auto& r : Reports()) {
      if (r != "stepit") out.push_back(r);
    }
    return out;
  }
  // Waits (test thread) for WorkerEnded; false after `seconds`.
  bool WaitEnded(int seconds = 30) {
    std::unique_lock<std::mutex> l(mutex_);
    return cv_.wait_for(l, std::chrono::seconds(seconds), [&] { return ended_; });
  }

 private:
  void Add(const std::string& line) {
    {
      std::lock_guard<std::mutex> g(mutex_);
      reports_.push_back(line);
    }
    if (onReport) onReport(line);
  }
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> reports_;
  bool ended_ = false;
};

}  // namespace programmer::testing
