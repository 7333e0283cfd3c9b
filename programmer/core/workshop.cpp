#include "programmer/core/workshop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <utility>

#include "adapter/text/cp1251.h"
#include "common/adapter_lock.h"
#include "common/pending_write_back.h"
#include "common/sha256.h"
#include "programmer/core/ids.h"
#include "programmer/core/link.h"
#include "programmer/core/sequence.h"
#include "programmer/core/texts.h"
#include "programmer/core/windows.h"

namespace programmer {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The main window of one run: the option controls as the workshop's settings give them, the error boxes
// to the front end (the last one kept for the run's record), the progress window started by the workshop.
class RunWindow : public MainWindowServices {
 public:
  RunWindow(WorkshopViews& views, std::size_t run, const OptionStates& options) : views_(views), run_(run) {
    options_ = {{IDC_OSC_RC, options.rc},
                {IDC_OSC_INTERNAL, options.internal},
                {IDC_OSC_XTAL_HIGH, options.xtalHigh},
                {IDC_OSC_XTAL_LOW, options.xtalLow},
                {IDC_STARTUP_DELAY, options.startupDelay}};
  }

  std::function<void()> runProgress;
  std::string lastError;  // the text of the last box

  void SetTitle(const std::string&) override {}
  void ShowError(const std::string& text) override { ShowError(text, std::string()); }
  void ShowError(const std::string& text, const std::string& detail) override {
    lastError = text;
    views_.ShowError(run_, text, detail);
  }
  void SetMenuItem(int, const std::string&, bool) override {}
  bool IsOptionChecked(int id) const override {
    const auto it = options_.find(id);
    return it != options_.end() && it->second;
  }
  void SetOptionChecked(int id, bool checked) override { options_[id] = checked; }
  std::optional<std::filesystem::path> ChooseFile(FileDialogKind, const std::filesystem::path&) override {
    return std::nullopt;
  }
  void RunProgressWindow() override {
    if (runProgress) runProgress();
  }
  void EndMainWindow(int) override {}

 private:
  WorkshopViews& views_;
  const std::size_t run_;
  std::map<int, bool> options_;
};

// What the round's thread waits on between its looks at the runs: a run's end wakes it at once, so the
// round (and the command) ends as soon as its last run has; a stop or a time-out is looked for at least
// every kLookEvery.
class RoundWakeup {
 public:
  static constexpr std::chrono::milliseconds kLookEvery{10};
  void Notify() {
    {
      std::lock_guard<std::mutex> g(mutex_);
      woken_ = true;
    }
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, kLookEvery, [this] { return woken_; });
    woken_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool woken_ = false;
};

// The progress window of one run as the front end shows it, with what the workshop keeps of the run: the
// images as sent, the last error box, the end of the worker. The image storage is the worker's alone, and
// at the first frame of each memory it holds exactly the bytes being sent (the program image with its
// configuration word, then the data image in its first 64 bytes). Called from the run's worker thread.
class RunProgress : public ProgressServices {
 public:
  RunProgress(std::shared_ptr<ProgressServices> view, const ProgrammerState& state, RoundWakeup& wakeup)
      : view_(std::move(view)), state_(state), wakeup_(wakeup) {}

  void SetPhaseText(const std::string& text) override {
    {
      std::lock_guard<std::mutex> g(mutex_);
      phase_ = text;
    }
    view_->SetPhaseText(text);
  }
  void SetRange(int minimum, int maximum) override { view_->SetRange(minimum, maximum); }
  void SetStep(int step) override { view_->SetStep(step); }
  void StepIt() override {
    {
      std::lock_guard<std::mutex> g(mutex_);
      const auto& image = state_.images.Image;
      if (phase_ == texts::kPhaseProgram && !programSent_) {
        programSent_.emplace(image.begin(), image.end());
      } else if (phase_ == texts::kPhaseData && !dataSent_) {
        dataSent_.emplace(image.begin(), image.begin() + ImageState::kDataBytes);
      }
    }
    view_->StepIt();
  }
  void ShowError(const std::string& text) override { ShowError(text, std::string()); }
  void ShowError(const std::string& text, const std::string& detail) override {
    {
      std::lock_guard<std::mutex> g(mutex_);
      shown_ = text;
    }
    view_->ShowError(text, detail);
  }
  void RequestClose() override { view_->RequestClose(); }
  void WorkerEnded() override {
    view_->WorkerEnded();
    ended_.store(true, std::memory_order_release);
    wakeup_.Notify();
  }

  bool Ended() const { return ended_.load(std::memory_order_acquire); }
  // The rest: only once the worker has been joined.
  const std::string& LastShown() const { return shown_; }
  std::optional<std::vector<std::uint8_t>> ProgramSent() const { return programSent_; }
  std::optional<std::vector<std::uint8_t>> DataSent() const { return dataSent_; }

 private:
  const std::shared_ptr<ProgressServices> view_;
  const ProgrammerState& state_;
  RoundWakeup& wakeup_;
  std::mutex mutex_;
  std::string phase_ = texts::kPhaseErase;
  std::string shown_;
  std::atomic<bool> ended_{false};
  std::optional<std::vector<std::uint8_t>> programSent_, dataSent_;
};

// One run of a round while it goes on.
struct Run {
  WorkshopRun record;
  std::unique_ptr<ProgrammerState> state;
  std::unique_ptr<RunWindow> window;
  std::shared_ptr<RunProgress> progress;
  common::AdapterLock lock;  // from before the open to the release
  bool cancelled = false, timedOut = false, finished = false;
};

// The serial number on the open handle (UTF-8), when the library gives it.
std::optional<std::string> ReadSerial(adapter::AdapterLibrary& library, FT_HANDLE handle) {
  FT_DEVICE type = 0;
  DWORD id = 0;
  char serial[kSerialNumberBufferSize] = {};
  char name[kDescriptionBufferSize] = {};
  if (library.FT_GetDeviceInfo(handle, &type, &id, serial, name, nullptr) != FT_OK) return std::nullopt;
  serial[sizeof serial - 1] = '\0';
  return adapter::text::Cp1251ToUtf8(serial);
}

// The workshop opens an adapter only to program it, so it holds the adapter's lock as a run does (shared
// with other runs) from before the open to the release: the signature is checked and the chip programmed
// with no change of the EEPROM in between, and a change under way is waited for, saying so. The adapter
// is opened once ahead of that, only to name it. False (after the error box) when the lock could not be
// had, or when a stop ended the wait.
bool LockAdapter(adapter::AdapterLibrary& library, Run& run, std::size_t index, WorkshopViews& views,
                 std::chrono::milliseconds limit) {
  FT_HANDLE handle = nullptr;
  if (library.FT_Open(run.record.adapter.position, &handle) != FT_OK) return true;  // the open says why
  const std::string key = library.PhysicalAdapterKey(handle);
  library.FT_Close(handle);
  common::AdapterLockWait wait;
  wait.limit = limit;
  wait.onWait = [&](common::AdapterUse holder) {
    views.LockWait(index, common::AdapterLockWaitText(holder));
  };
  wait.stop = [&] { return views.StopRequested(); };
  std::string error;
  if (run.lock.Acquire(key, common::AdapterUse::Programming, wait, error)) return true;
  if (!error.empty()) {
    run.window->ShowError(texts::kRunNotStarted + error);
    run.record.text = run.window->lastError;
  }
  return false;
}

// Joins and releases a run that has ended (or never started), and states its outcome. The run's
// outcome decides, not the stop or the clock: a cancel during the last frame is noticed by no wait, so
// that run completes and is recorded as completed.
void Finish(Run& run, bool stopped, double timeout) {
  run.finished = true;
  WorkshopRun& record = run.record;
  if (record.started) {
    // A failed call that the progress window did not show (the run was cancelled) is shown here.
    FinishWorker(*run.state, *run.window);
    record.end = SteadyClock::now();
    record.programSent = run.progress->ProgramSent();
    record.dataSent = run.progress->DataSent();
  }
  ReleaseAdapter(*run.state);
  run.lock.Release();
  const LinkState& link = run.state->link;
  record.failure = record.started      ? run.state->RunLog.firstFailure
                   : link.SetupFailure ? link.SetupFailure
                                       : link.OpenFailure;
  if (!record.started) {
    record.outcome = stopped && record.text.empty() ? WorkshopOutcome::Cancelled : WorkshopOutcome::Failed;
    if (record.text.empty()) record.text = stopped ? "отменено" : "не запущено";
    return;
  }
  const std::optional<CallFailure>& failure = run.state->RunLog.firstFailure;
  switch (run.state->LastRunOutcome.load()) {
    case RunOutcome::Completed:
      record.outcome = WorkshopOutcome::Completed;
      record.text = "завершено";
      break;
    case RunOutcome::Cancelled:
      record.outcome = run.timedOut ? WorkshopOutcome::TimedOut : WorkshopOutcome::Cancelled;
      record.text = run.timedOut ? "нет ответа за " + SecondsText(timeout) + " с" : "отменено";
      // The outcome stays that of the cancel or time-out; the text still names a failed call.
      if (failure) record.text += "; " + AdapterErrorText(*failure);
      break;
    case RunOutcome::AdapterError:
      record.outcome = WorkshopOutcome::Failed;
      if (failure) record.text = AdapterErrorText(*failure);
      break;
    default:
      record.outcome = WorkshopOutcome::Failed;
      record.text = run.progress->LastShown();
      if (record.text.empty()) record.text = "ошибка";
      break;
  }
}

// Waits for every started run; a stop is "Отмена" for all of them, a run past its time-out is cancelled on
// its own. Each run is finished (joined, released) as soon as it ends.
void Wait(std::vector<std::unique_ptr<Run>>& runs, WorkshopViews& views, double timeout,
          RoundWakeup& wakeup) {
  for (;;) {
    bool busy = false;
    const bool stop = views.StopRequested();
    const auto now = SteadyClock::now();
    for (auto& run : runs) {
      if (!run->record.started || run->finished) continue;
      if (run->progress->Ended()) {
        Finish(*run, views.StopRequested(), timeout);
        continue;
      }
      busy = true;
      if (run->cancelled) continue;
      const bool late = timeout > 0 && now - run->record.start >= std::chrono::duration<double>(timeout);
      if (stop || late) {
        run->cancelled = true;
        run->timedOut = !stop;
        CancelProgramming(*run->state, *run->progress, IDC_CANCEL);
      }
    }
    if (!busy) return;
    views.Tick();
    wakeup.Wait();
  }
}

std::string UtcIso8601(std::chrono::system_clock::time_point t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  ::gmtime_r(&seconds, &tm);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(millis));
  return text;
}

}  // namespace

std::string SecondsText(double seconds) {
  std::ostringstream s;
  s << seconds;
  std::string text = s.str();
  std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

Workshop::Workshop(adapter::AdapterLibrary& library, WorkshopSettings settings,
                   std::vector<WorkshopAdapter> adapters)
    : library_(library),
      settings_(std::move(settings)),
      adapters_(std::move(adapters)),
      config_(ComputeConfigWord(settings_.options)) {}

std::vector<WorkshopRun> Workshop::RunRound(WorkshopViews& views) {
  RoundWakeup wakeup;  // outlives the runs, whose workers notify it as they end
  std::vector<std::unique_ptr<Run>> runs;
  for (const WorkshopAdapter& adapter : adapters_) {
    auto run = std::make_unique<Run>();
    run->record.adapter = adapter;
    run->state = std::make_unique<ProgrammerState>(library_);
    run->state->BackendArgs = settings_.backendArgs;
    run->state->AdapterLockWait = settings_.adapterLockWait;
    runs.push_back(std::move(run));
  }
  // Open every adapter first (the serial number is read on the open handle), then start every run.
  for (std::size_t i = 0; i < runs.size(); ++i) {
    Run& run = *runs[i];
    run.window = std::make_unique<RunWindow>(views, i, settings_.options);
    run.record.startWall = std::chrono::system_clock::now();
    run.record.start = run.record.end = SteadyClock::now();
    if (views.StopRequested()) continue;
    if (!LockAdapter(library_, run, i, views, settings_.adapterLockWait)) continue;
    if (!OpenAdapterAt(*run.state, *run.window, run.record.adapter.position)) continue;
    if (!run.state->link.ProgrammerOpen) {
      ReleaseAdapter(*run.state);
      run.record.text = run.window->lastError;
      continue;
    }
    if (auto serial = ReadSerial(library_, run.state->link.AdapterHandle))
      run.record.adapter.serial = *serial;
    if (const auto pending =
            common::FindPendingWriteBack(library_.PhysicalAdapterKey(run.state->link.AdapterHandle))) {
      const std::string notice =
          common::PendingWriteBackNotice(*pending, run.record.adapter.position, settings_.backendArgs);
      if (!notice.empty()) views.Notice(i, notice);
    }
    UseReadImages(*run.state, settings_.images);
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    Run& run = *runs[i];
    if (!run.state->link.ProgrammerOpen || views.StopRequested()) continue;
    run.window->runProgress = [&run, &views, &wakeup, i] {
      auto progress = std::make_shared<RunProgress>(views.RunProgress(i, run.record), *run.state, wakeup);
      run.record.start = SteadyClock::now();
      run.record.startWall = std::chrono::system_clock::now();
      if (!InitProgressWindow(*run.state, progress)) {
        views.WorkerNotCreated(i);
        run.record.text = "не запущено";
        return;
      }
      run.progress = progress;
      run.record.started = true;
    };
    if (!StartProgramming(*run.state, *run.window) && run.record.text.empty())
      run.record.text = run.window->lastError;
  }
  Wait(runs, views, settings_.timeout, wakeup);
  std::vector<WorkshopRun> records;
  for (auto& run : runs) {
    if (!run->finished) Finish(*run, views.StopRequested(), settings_.timeout);
    records.push_back(std::move(run->record));
  }
  return records;
}

std::string RunRecordLine(const WorkshopRun& run, const RunRecordFields& fields) {
  using Json = nlohmann::ordered_json;
  auto hash = [](const std::optional<std::vector<std::uint8_t>>& bytes) {
    return bytes ? Json(common::Sha256Hex(*bytes)) : Json();
  };
  const char* outcome = run.outcome == WorkshopOutcome::Completed   ? "completed"
                        : run.outcome == WorkshopOutcome::Cancelled ? "cancelled"
                        : run.outcome == WorkshopOutcome::TimedOut  ? "timed_out"
                                                                    : "failed";
  Json status;
  if (run.failure) {
    const CallFailure& f = *run.failure;
    status = {{"operation", f.operation},
              {"name", f.status < std::size(texts::kStatusNames) ? texts::kStatusNames[f.status] : ""},
              {"code", f.status}};
  }
  char config[8];
  std::snprintf(config, sizeof config, "0x%04X", fields.config.Value());
  std::error_code ec;
  auto absolute = [&](const std::string& p) {
    return p.empty() ? Json() : Json(std::filesystem::absolute(p, ec).string());
  };
  const Json record = {
      {"time", UtcIso8601(run.startWall)},
      {"round", fields.round},
      {"adapter", run.adapter.position},
      {"description", run.adapter.description},
      {"serial", run.adapter.serial.empty() ? Json() : Json(run.adapter.serial)},  // null: not read
      {"program", absolute(fields.program)},
      {"data", absolute(fields.data)},
      {"program_sha256", run.started ? hash(run.programSent) : Json()},
      {"data_sha256", run.started ? hash(run.dataSent) : Json()},
      {"osc", fields.osc},
      {"startup_delay", fields.startupDelay},
      {"config_word", config},
      {"outcome", outcome},
      {"message", run.text},
      {"duration_ms", std::chrono::duration_cast<std::chrono::milliseconds>(run.end - run.start).count()},
      {"library_status", status},
  };
  return record.dump(-1, ' ', false, Json::error_handler_t::replace) + '\n';
}

common::OpenResult RunRecordFile::Open(const std::filesystem::path& path) {
  common::OpenResult opened = common::OpenRegularFile(path, O_RDWR | O_APPEND | O_CREAT, file_);
  // A log the user may write but not read is still appended to, unchecked.
  if (!opened && opened.failure == common::OpenFailure::System && opened.errorNumber == EACCES)
    opened = common::OpenRegularFile(path, O_WRONLY | O_APPEND | O_CREAT, file_);
  if (!opened) return opened;
  fd_ = file_.Get();
  // A log whose last line was cut off (a full disk, a killed writer) gets a line break first, so the next
  // record starts on a line of its own instead of being glued to the fragment.
  struct stat st {};
  char last = '\n';
  if (::fstat(fd_, &st) == 0 && st.st_size > 0 && ::pread(fd_, &last, 1, st.st_size - 1) == 1 && last != '\n')
    lineBreakFirst_ = true;
  return opened;
}

int RunRecordFile::Append(const std::string& given) {
  const std::string line = lineBreakFirst_ ? "\n" + given : given;
  lineBreakFirst_ = false;
  const ssize_t written = ::write(fd_, line.data(), line.size());
  if (written < 0) return errno;
  return written == static_cast<ssize_t>(line.size()) ? 0 : -1;
}

}  // namespace programmer
