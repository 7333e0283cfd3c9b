#include "cli/workshop_run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/detail.h"
#include "cli/eeprom_session.h"
#include "cli/list.h"
#include "cli/signals.h"
#include "common/adapter_lock.h"
#include "common/file_open.h"
#include "common/sha256.h"
#include "programmer/core/programmer.h"

namespace cli {

namespace {

namespace core = ::programmer;
using SteadyClock = std::chrono::steady_clock;

// The console shared by every run: one mutex for stderr, and on a terminal a block of one progress line
// per adapter, redrawn in place, with messages printed above it.
class RunConsole {
 public:
  RunConsole(bool terminal, std::size_t rows) : terminal_(terminal), rows_(rows) {}

  bool Terminal() const { return terminal_; }

  // A message (an error box, a notice): on a terminal above the progress block, which is drawn again
  // under it.
  void Message(const std::string& text) {
    std::lock_guard<std::mutex> g(mutex_);
    if (terminal_ && drawn_) std::cerr << "\x1b[" << rows_.size() << "A\r\x1b[J";
    std::cerr << text;
    if (terminal_ && drawn_) Draw();
    std::cerr.flush();
  }
  // A phase line of a run, where stderr is not a terminal.
  void Line(const std::string& text) {
    std::lock_guard<std::mutex> g(mutex_);
    std::cerr << text << '\n' << std::flush;
  }
  // A run's progress line, on a terminal; `force` redraws at once, otherwise at most every 50 ms.
  void Row(std::size_t row, const std::string& text, bool force) {
    std::lock_guard<std::mutex> g(mutex_);
    rows_[row] = text;
    const auto now = SteadyClock::now();
    if (!force && drawn_ && now - lastDraw_ < std::chrono::milliseconds(50)) return;
    if (drawn_) std::cerr << "\x1b[" << rows_.size() << "A";
    Draw();
    lastDraw_ = now;
    std::cerr.flush();
  }

 private:
  void Draw() {
    for (const auto& row : rows_) std::cerr << '\r' << row << "\x1b[K\n";
    drawn_ = true;
  }

  const bool terminal_;
  std::mutex mutex_;
  std::vector<std::string> rows_;
  bool drawn_ = false;
  SteadyClock::time_point lastDraw_{};
};

// "Ошибка! <text>" and the library's detail under it, each line behind the run's prefix.
std::string ErrorBox(const std::string& prefix, const std::string& text, const std::string& detail) {
  std::ostringstream s;
  s << prefix << core::texts::kErrorCaption << ' ' << text << '\n';
  std::ostringstream d;
  PrintDetail(d, detail);
  std::istringstream lines(d.str());
  for (std::string line; std::getline(lines, line);) s << prefix << line << '\n';
  return s.str();
}

class ConsoleMainWindow : public core::MainWindowServices {
 public:
  ConsoleMainWindow(RunConsole& console, std::string prefix)
      : console_(console), prefix_(std::move(prefix)) {}

  std::map<int, bool> options;
  std::optional<std::filesystem::path> programFile, dataFile;
  std::function<void()> runProgress;
  std::string lastError;  // the text of the last box, for the summary

  void SetTitle(const std::string&) override {}
  void ShowError(const std::string& text) override { ShowError(text, std::string()); }
  void ShowError(const std::string& text, const std::string& detail) override {
    lastError = text;
    console_.Message(ErrorBox(prefix_, text, detail));
  }
  void SetMenuItem(int, const std::string&, bool) override {}
  bool IsOptionChecked(int id) const override {
    auto it = options.find(id);
    return it != options.end() && it->second;
  }
  void SetOptionChecked(int id, bool checked) override { options[id] = checked; }
  std::optional<std::filesystem::path> ChooseFile(core::FileDialogKind kind,
                                                  const std::filesystem::path&) override {
    return kind == core::FileDialogKind::Program ? programFile : dataFile;
  }
  void RunProgressWindow() override {
    if (runProgress) runProgress();
  }
  void EndMainWindow(int) override {}

 private:
  RunConsole& console_;
  const std::string prefix_;
};

// The progress window of one run on the console. Called from the run's worker thread. It also keeps the
// images as the run sent them: the image storage is the worker's alone, and at the first frame of each
// memory it holds exactly the bytes being sent (the program image with its configuration word, then the
// data image in its first 64 bytes).
class ConsoleProgress : public core::ProgressServices {
 public:
  ConsoleProgress(RunConsole& console, std::size_t row, std::string prefix, core::ProgrammerState& state)
      : console_(console), row_(row), prefix_(std::move(prefix)), state_(state) {
    if (console_.Terminal()) {
      Draw(true);
    } else {
      console_.Line(prefix_ + core::texts::kPhaseErase);
    }
  }

  void SetPhaseText(const std::string& text) override {
    std::lock_guard<std::mutex> g(mutex_);
    phase_ = text;
    if (console_.Terminal()) {
      Draw(true);
    } else {
      console_.Line(prefix_ + text);
    }
  }
  void SetRange(int minimum, int maximum) override {
    std::lock_guard<std::mutex> g(mutex_);
    minimum_ = minimum;
    maximum_ = maximum;
  }
  void SetStep(int step) override {
    std::lock_guard<std::mutex> g(mutex_);
    step_ = step;
  }
  void StepIt() override {
    std::lock_guard<std::mutex> g(mutex_);
    const auto& image = state_.images.Image;
    if (phase_ == core::texts::kPhaseProgram && !programSent_) {
      programSent_.emplace(image.begin(), image.end());
    } else if (phase_ == core::texts::kPhaseData && !dataSent_) {
      dataSent_.emplace(image.begin(), image.begin() + core::ImageState::kDataBytes);
    }
    // As the window's bar does: a step past the maximum starts the bar over.
    position_ += step_;
    if (position_ > maximum_) position_ = minimum_ + step_;
    if (console_.Terminal()) Draw(false);
  }
  void ShowError(const std::string& text) override { ShowError(text, std::string()); }
  void ShowError(const std::string& text, const std::string& detail) override {
    std::lock_guard<std::mutex> g(mutex_);
    console_.Message(ErrorBox(prefix_, text, detail));
    shown_.push_back(text);
  }
  void RequestClose() override {}
  void WorkerEnded() override {
    if (console_.Terminal()) {
      std::lock_guard<std::mutex> g(mutex_);
      Draw(true);
    }
    ended_.store(true, std::memory_order_release);
  }

  bool Ended() const { return ended_.load(std::memory_order_acquire); }
  // The rest: only once the worker has been joined.
  std::string LastShown() const { return shown_.empty() ? std::string() : shown_.back(); }
  const std::optional<std::vector<std::uint8_t>>& ProgramSent() const { return programSent_; }
  const std::optional<std::vector<std::uint8_t>>& DataSent() const { return dataSent_; }

 private:
  void Draw(bool force) {
    constexpr int kWidth = 40;
    const int span = std::max(1, maximum_ - minimum_);
    const int filled = std::clamp((position_ - minimum_) * kWidth / span, 0, kWidth);
    std::ostringstream s;
    s << prefix_ << '[' << std::string(filled, '#') << std::string(kWidth - filled, '.') << "] " << position_
      << '/' << maximum_ << ' ' << phase_;
    console_.Row(row_, s.str(), force);
  }

  RunConsole& console_;
  const std::size_t row_;
  const std::string prefix_;
  core::ProgrammerState& state_;
  std::mutex mutex_;
  std::string phase_ = core::texts::kPhaseErase;
  int minimum_ = 0, maximum_ = 100, step_ = 10, position_ = 0;
  std::atomic<bool> ended_{false};
  std::vector<std::string> shown_;
  std::optional<std::vector<std::uint8_t>> programSent_, dataSent_;
};

// --- Image files ---------------------------------------------------------------------------------------

// The files are looked at before any adapter is touched: missing or unreadable is bad usage (2),
// malformed Intel HEX or a configuration word other than the options' a failure (1). Then it says which
// reading of the file the run will use.
int CheckImage(const std::filesystem::path& path, core::ImageKind kind, core::ConfigWord config) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) {
    std::cerr << core::texts::kErrorCaption << ' ' << core::texts::kFileNotFound << ": " << path.string()
              << '\n';
    return kUsage;
  }
  // Opened as the run opens it, without waiting: a FIFO under the name is refused, never read.
  common::FileDescriptor file;
  if (const common::OpenResult opened = common::OpenRegularFile(path, O_RDONLY, file); !opened) {
    const std::string why =
        std::filesystem::is_directory(status) ? "это папка"
        : opened.failure == common::OpenFailure::NotAFile
            ? "это не обычный файл: " +
                  std::string(common::FileKindName(opened.kind, common::Language::Russian))
        : opened.errorNumber == EACCES ? std::string("нет прав на чтение")
                                       : common::ErrorText(opened.errorNumber, common::Language::Russian);
    std::cerr << core::texts::kErrorCaption << " Не удаётся прочитать файл: " << path.string() << " (" << why
              << ")\n";
    return kUsage;
  }
  file.Reset();

  const auto read = core::ReadImageFile(path, kind);
  if (read.status != core::ImageReadResult::Status::Ok) {
    std::cerr << core::texts::kErrorCaption << ' ' << read.message
              << (read.status == core::ImageReadResult::Status::NotFound ? ": " + path.string() : "") << '\n';
    return read.status == core::ImageReadResult::Status::NotFound ? kUsage : kFailure;
  }
  if (kind == core::ImageKind::Program) {
    if (const std::string objection = core::ConfigWordObjection(read, path, config); !objection.empty()) {
      std::cerr << core::texts::kErrorCaption << ' ' << objection << '\n';
      return kFailure;
    }
  }
  const bool program = kind == core::ImageKind::Program;
  const std::size_t size = program ? core::ImageState::kProgramBytes : core::ImageState::kDataBytes;
  std::ostringstream s;
  s << (program ? "Образ программы " : "Образ данных ") << core::FileNameOf(path) << ": ";
  if (read.intelHex) {
    s << "Intel HEX, задано байт: " << read.givenBytes << " из " << size;
  } else {
    const std::size_t skip = read.skippedHeader;
    s << "двоичный, прочитано байт: " << read.fileBytes;
    if (skip != 0) s << ", пропущен заголовок .sav (байт: " << skip << ")";
    if (read.fileBytes > skip + size) s << ", не используется байт: " << read.fileBytes - skip - size;
  }
  s << ", заполнено 0xFF байт: " << size - read.givenBytes << '\n';
  std::cerr << s.str();
  return kDone;
}

// --- The run log ---------------------------------------------------------------------------------------

class RunLogFile {
 public:
  // "-" is standard output, as for every other output of the command line. A file is only ever a regular
  // file, opened without waiting: a FIFO or a device is refused, naming it.
  bool Open(const std::string& path) {
    if (path == "-") {
      fd_ = STDOUT_FILENO;
      toStandardOutput_ = true;
      return true;
    }
    const common::OpenResult opened = common::OpenRegularFile(path, O_WRONLY | O_APPEND | O_CREAT, file_);
    if (opened.failure == common::OpenFailure::NotAFile) {
      std::cerr << "The log file " << path << " is not a regular file: it is "
                << common::FileKindName(opened.kind, common::Language::English) << '\n';
      return false;
    }
    if (!opened) {
      std::cerr << "Cannot open the log file " << path << ": " << std::strerror(opened.errorNumber) << '\n';
      return false;
    }
    fd_ = file_.Get();
    return true;
  }
  bool ToStandardOutput() const { return toStandardOutput_; }
  bool IsOpen() const { return fd_ >= 0; }
  // One line per call, in one write(2) on the O_APPEND descriptor: lines of runs that end together, of this
  // process or of another, never interleave.
  void Append(const nlohmann::ordered_json& record) {
    const std::string line =
        record.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n';
    std::lock_guard<std::mutex> g(mutex_);
    if (ToStandardOutput()) std::cout.flush();
    const ssize_t written = ::write(fd_, line.data(), line.size());
    if (written != static_cast<ssize_t>(line.size()))
      std::cerr << "The run log could not be written: "
                << (written < 0 ? std::strerror(errno) : "short write") << '\n';
  }

 private:
  common::FileDescriptor file_;
  int fd_ = -1;
  bool toStandardOutput_ = false;
  std::mutex mutex_;
};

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

// --- One run per adapter -------------------------------------------------------------------------------

enum class Outcome { Completed, Cancelled, TimedOut, Failed };

struct Run {
  int position = 0;
  std::string description, serial;
  std::string prefix;  // "[0 A123] " with several adapters, empty with one
  std::unique_ptr<core::ProgrammerState> state;
  common::AdapterLock lock;  // from before the open to the release (Workshop::LockAdapter)
  std::unique_ptr<ConsoleMainWindow> window;
  std::shared_ptr<ConsoleProgress> progress;
  bool started = false, cancelled = false, timedOut = false, finished = false;
  SteadyClock::time_point start, end;
  std::chrono::system_clock::time_point startWall;
  Outcome outcome = Outcome::Failed;
  std::string text;  // the outcome as the summary shows it
};

std::string Seconds(double seconds) {
  std::ostringstream s;
  s << seconds;
  std::string text = s.str();
  std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

struct Round {
  int done = 0, failed = 0;
  int cancelled = 0;  // of `failed`: stopped by a stop signal
};

class Workshop {
 public:
  Workshop(const Context& context, const ProgramOptions& options, adapter::AdapterLibrary& library,
           RunLogFile& log, std::vector<AdapterEntry> chosen, core::ConfigWord config)
      : context_(context),
        o_(options),
        library_(library),
        log_(log),
        chosen_(std::move(chosen)),
        config_(config) {}

  // One run on every chosen adapter, all at once; returns the counts of this round.
  Round RunRound(int round) {
    const bool several = chosen_.size() > 1;
    RunConsole console(::isatty(STDERR_FILENO) == 1, chosen_.size());
    std::vector<std::unique_ptr<Run>> runs;
    for (std::size_t i = 0; i < chosen_.size(); ++i) {
      auto run = std::make_unique<Run>();
      run->position = chosen_[i].position;
      run->description = chosen_[i].description;
      run->serial = chosen_[i].serial;  // when the choice read it; the open reads it again
      run->state = std::make_unique<core::ProgrammerState>(library_);
      run->state->BackendArgs = context_.BackendArgs();
      runs.push_back(std::move(run));
    }
    // Open every adapter first (the serial number is read on the open handle), then start every run.
    for (std::size_t i = 0; i < runs.size(); ++i) {
      Run& run = *runs[i];
      run.prefix = several ? "[" + std::to_string(run.position) + "] " : "";
      run.window = std::make_unique<ConsoleMainWindow>(console, run.prefix);
      Configure(*run.window);
      run.startWall = std::chrono::system_clock::now();
      run.start = run.end = SteadyClock::now();
      if (StopSignalGuard::Pending() != 0) continue;
      if (!LockAdapter(run, console)) continue;
      if (!core::OpenAdapterAt(*run.state, *run.window, run.position)) continue;
      if (!run.state->link.ProgrammerOpen) {
        core::ReleaseAdapter(*run.state);
        run.text = run.window->lastError;
        continue;
      }
      ReadSerial(run);
      if (several)
        run.prefix = "[" + std::to_string(run.position) + (run.serial.empty() ? "" : " " + run.serial) + "] ";
      std::ostringstream notice;
      PrintPendingWriteBack(notice, library_.PhysicalAdapterKey(run.state->link.AdapterHandle), run.position,
                            context_.BackendArgs());
      if (!notice.str().empty()) console.Message(notice.str());
      core::SelectImageFiles(*run.state, *run.window);
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
      Run& run = *runs[i];
      if (!run.state->link.ProgrammerOpen || StopSignalGuard::Pending() != 0) continue;
      run.window->runProgress = [&run, &console, i] {
        auto progress = std::make_shared<ConsoleProgress>(console, i, run.prefix, *run.state);
        run.start = SteadyClock::now();
        run.startWall = std::chrono::system_clock::now();
        if (!core::InitProgressWindow(*run.state, progress)) {
          console.Message(run.prefix + "Программирование не запущено: не удалось создать рабочий поток\n");
          run.text = "не запущено";
          return;
        }
        run.progress = progress;
        run.started = true;
      };
      if (!core::StartProgramming(*run.state, *run.window) && run.text.empty())
        run.text = run.window->lastError;
    }
    Wait(runs);
    Round counts;
    for (auto& run : runs) {
      if (!run->finished) Finish(*run);
      Log(*run, round);
      (run->outcome == Outcome::Completed ? counts.done : counts.failed)++;
      if (run->outcome == Outcome::Cancelled) ++counts.cancelled;
    }
    Report(runs);
    return counts;
  }

 private:
  void Configure(ConsoleMainWindow& window) const {
    const int osc = o_.osc == "rc"         ? core::IDC_OSC_RC
                    : o_.osc == "internal" ? core::IDC_OSC_INTERNAL
                    : o_.osc == "xtal-low" ? core::IDC_OSC_XTAL_LOW
                                           : core::IDC_OSC_XTAL_HIGH;
    window.options = {{osc, true}, {core::IDC_STARTUP_DELAY, !o_.noStartupDelay}};
    window.programFile = std::filesystem::path(o_.program);
    if (!o_.data.empty()) window.dataFile = std::filesystem::path(o_.data);
  }

  void ReadSerial(Run& run) {
    if (DeviceInfo info = ReadDeviceInfo(library_, run.state->link.AdapterHandle); info.status == FT_OK)
      run.serial = std::move(info.serial);
  }

  // The command opens an adapter only to program it, so it holds the adapter's lock as a run does
  // (common/adapter_lock.h, shared with other runs) from before the open to the release: the signature
  // is checked and the chip programmed with no change of the EEPROM in between, and a change under way
  // is waited for, saying so. The adapter is opened once ahead of that, only to name it. False (with the
  // error box) when the lock could not be had, or when a stop signal ended the wait.
  bool LockAdapter(Run& run, RunConsole& console) {
    FT_HANDLE handle = nullptr;
    if (library_.FT_Open(run.position, &handle) != FT_OK) return true;  // the open that follows says why
    const std::string key = library_.PhysicalAdapterKey(handle);
    library_.FT_Close(handle);
    common::AdapterLockWait wait;
    wait.onWait = [&](common::AdapterUse holder) {
      console.Message(run.prefix + common::AdapterLockWaitText(holder) + '\n');
    };
    wait.stop = [] { return StopSignalGuard::Pending() != 0; };
    std::string error;
    if (run.lock.Acquire(key, common::AdapterUse::Programming, wait, error)) return true;
    if (!error.empty()) {
      run.window->ShowError(core::texts::kRunNotStarted + error);
      run.text = run.window->lastError;
    }
    return false;
  }

  // Waits for every started run; a stop signal is "Отмена" for all of them, a run past its time-out is
  // cancelled on its own. Each run is finished (joined, released) as soon as it ends.
  void Wait(std::vector<std::unique_ptr<Run>>& runs) {
    for (;;) {
      bool busy = false;
      const int signal = StopSignalGuard::Pending();
      const auto now = SteadyClock::now();
      for (auto& run : runs) {
        if (!run->started || run->finished) continue;
        if (run->progress->Ended()) {
          Finish(*run);
          continue;
        }
        busy = true;
        if (run->cancelled) continue;
        const bool late = o_.timeout > 0 && now - run->start >= std::chrono::duration<double>(o_.timeout);
        if (signal != 0 || late) {
          run->cancelled = true;
          run->timedOut = signal == 0;
          core::CancelProgramming(*run->state, *run->progress, core::IDC_CANCEL);
        }
      }
      if (!busy) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  void Finish(Run& run) {
    run.finished = true;
    if (run.started) {
      // A failed call the progress lines did not show (the run was cancelled) is printed here.
      core::FinishWorker(*run.state, *run.window);
      run.end = SteadyClock::now();
    }
    core::ReleaseAdapter(*run.state);
    run.lock.Release();
    if (!run.started) {
      run.outcome =
          StopSignalGuard::Pending() != 0 && run.text.empty() ? Outcome::Cancelled : Outcome::Failed;
      if (run.text.empty()) run.text = StopSignalGuard::Pending() != 0 ? "отменено" : "не запущено";
      return;
    }
    // The run's outcome decides, not the signal or the clock: a cancel during the last frame is noticed
    // by no wait, so that run completes and is reported as completed.
    switch (run.state->LastRunOutcome.load()) {
      case core::RunOutcome::Completed:
        run.outcome = Outcome::Completed;
        run.text = "завершено";
        break;
      case core::RunOutcome::Cancelled:
        run.outcome = run.timedOut ? Outcome::TimedOut : Outcome::Cancelled;
        run.text = run.timedOut ? "нет ответа за " + Seconds(o_.timeout) + " с" : "отменено";
        // The exit code stays that of the cancel or time-out; the outcome still names a failed call.
        if (const auto& failure = run.state->RunLog.firstFailure)
          run.text += "; " + core::AdapterErrorText(*failure);
        break;
      case core::RunOutcome::AdapterError:
        run.outcome = Outcome::Failed;
        if (const auto& failure = run.state->RunLog.firstFailure) run.text = core::AdapterErrorText(*failure);
        break;
      default:
        run.outcome = Outcome::Failed;
        run.text = run.progress->LastShown();
        if (run.text.empty()) run.text = "ошибка";
        break;
    }
  }

  void Log(const Run& run, int round) {
    if (!log_.IsOpen()) return;
    auto hash = [](const std::optional<std::vector<std::uint8_t>>& bytes) {
      return bytes ? nlohmann::ordered_json(common::Sha256Hex(*bytes)) : nlohmann::ordered_json();
    };
    const char* outcome = run.outcome == Outcome::Completed   ? "completed"
                          : run.outcome == Outcome::Cancelled ? "cancelled"
                          : run.outcome == Outcome::TimedOut  ? "timed_out"
                                                              : "failed";
    // The run's first failed call, or the set-up call that made the open fail.
    const std::optional<core::CallFailure>& failure =
        run.started ? run.state->RunLog.firstFailure : run.state->link.SetupFailure;
    nlohmann::ordered_json status;
    if (failure) {
      const auto& f = *failure;
      status = {{"operation", f.operation},
                {"name",
                 f.status < std::size(core::texts::kStatusNames) ? core::texts::kStatusNames[f.status] : ""},
                {"code", f.status}};
    }
    char config[8];
    std::snprintf(config, sizeof config, "0x%04X", config_.Value());
    std::error_code ec;
    auto absolute = [&](const std::string& p) {
      return p.empty() ? nlohmann::ordered_json()
                       : nlohmann::ordered_json(std::filesystem::absolute(p, ec).string());
    };
    nlohmann::ordered_json record = {
        {"time", UtcIso8601(run.startWall)},
        {"round", round},
        {"adapter", run.position},
        {"description", run.description},
        {"serial", run.serial},
        {"program", absolute(o_.program)},
        {"data", absolute(o_.data)},
        {"program_sha256", run.started ? hash(run.progress->ProgramSent()) : nlohmann::ordered_json()},
        {"data_sha256", run.started ? hash(run.progress->DataSent()) : nlohmann::ordered_json()},
        {"osc", o_.osc},
        {"startup_delay", !o_.noStartupDelay},
        {"config_word", config},
        {"outcome", outcome},
        {"message", run.text},
        {"duration_ms", std::chrono::duration_cast<std::chrono::milliseconds>(run.end - run.start).count()},
        {"library_status", status},
    };
    log_.Append(record);
  }

  // One adapter: the lines of today's `program`. Several: a summary table on standard output, or on
  // stderr beside the progress when the run log goes to standard output, which then holds only its lines.
  void Report(const std::vector<std::unique_ptr<Run>>& runs) {
    if (runs.size() == 1) {
      const Run& run = *runs[0];
      if (!run.started && run.outcome != Outcome::Cancelled) return;
      if (run.outcome == Outcome::Completed) std::cerr << "Программирование завершено\n";
      if (run.outcome == Outcome::Cancelled) std::cerr << "Программирование отменено\n";
      if (run.outcome == Outcome::TimedOut)
        std::cerr << "Программирование отменено: нет ответа за " << Seconds(o_.timeout) << " с\n";
      return;
    }
    std::vector<std::array<std::string, 4>> rows;
    rows.push_back({"Adapter", "Serial", "Outcome", "Duration"});
    for (const auto& run : runs) {
      std::ostringstream duration;
      duration << std::fixed << std::setprecision(1)
               << std::chrono::duration<double>(run->end - run->start).count() << " s";
      rows.push_back(
          {std::to_string(run->position) + " " + run->description, run->serial, run->text, duration.str()});
    }
    auto width = [](const std::string& utf8) {
      std::size_t n = 0;
      for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
      return n;
    };
    std::array<std::size_t, 3> widths{};
    for (const auto& row : rows)
      for (std::size_t c = 0; c < 3; ++c) widths[c] = std::max(widths[c], width(row[c]));
    std::ostream& out = log_.ToStandardOutput() ? std::cerr : std::cout;
    for (const auto& row : rows) {
      for (std::size_t c = 0; c < 3; ++c) out << row[c] << std::string(widths[c] - width(row[c]) + 2, ' ');
      out << row[3] << '\n';
    }
    out.flush();
  }

  const Context& context_;
  const ProgramOptions& o_;
  adapter::AdapterLibrary& library_;
  RunLogFile& log_;
  const std::vector<AdapterEntry> chosen_;
  const core::ConfigWord config_;  // the word every run sends, from the options
};

// --- Choosing the adapters -----------------------------------------------------------------------------

std::string Positions(const std::vector<AdapterEntry>& entries) {
  std::string text;
  for (const auto& e : entries) text += (text.empty() ? "" : ", ") + std::to_string(e.position);
  return text;
}

// The chosen adapters, by position, each once; empty after the message, with the exit code in `code`.
std::vector<AdapterEntry> Choose(adapter::AdapterLibrary& library, const ProgramOptions& o,
                                 const std::string& backendArgs, int& code) {
  const bool inspect = o.all || !o.serials.empty() || !o.descriptions.empty();
  const AdapterListing listing = inspect ? InspectAdapters(library) : ListDescriptions(library);
  code = kFailure;
  if (listing.status != FT_OK) {
    std::cerr << ErrorBox("", core::texts::kNoDevices, listing.detail);
    return {};
  }
  std::map<int, AdapterEntry> chosen;
  for (int index : o.adapters) {
    if (index >= static_cast<int>(listing.entries.size())) {
      std::cerr << "Адаптер " << index << " не подключён (подключено: " << listing.reported << ")\n";
      return {};
    }
    chosen[index] = listing.entries[static_cast<std::size_t>(index)];
  }
  const auto unopened = std::count_if(listing.entries.begin(), listing.entries.end(),
                                      [](const AdapterEntry& e) { return !e.opened; });
  const std::string unopenedNote =
      inspect && unopened > 0
          ? " (" + std::to_string(unopened) + " of the listed adapters could not be opened)"
          : "";
  code = kUsage;
  auto select = [&](const std::vector<std::string>& values, const char* what,
                    std::string AdapterEntry::*field) {
    for (const auto& value : values) {
      std::vector<AdapterEntry> matches;
      for (const auto& e : listing.entries)
        if (e.opened && e.*field == value) matches.push_back(e);
      if (matches.empty()) {
        std::cerr << "No attached adapter has the " << what << " \"" << value << "\"" << unopenedNote
                  << "; see `quorin7box-cli list`\n";
        return false;
      }
      if (matches.size() > 1) {
        std::cerr << "The " << what << " \"" << value << "\" matches adapters " << Positions(matches)
                  << "; choose one with --adapter\n";
        return false;
      }
      chosen[matches[0].position] = matches[0];
    }
    return true;
  };
  if (!select(o.serials, "serial number", &AdapterEntry::serial)) return {};
  if (!select(o.descriptions, "description", &AdapterEntry::description)) return {};
  if (o.all) {
    std::size_t found = 0;
    std::vector<AdapterEntry> skipped;
    for (const auto& e : listing.entries) {
      if (e.programmer.value_or(false)) {
        chosen[e.position] = e;
        ++found;
      } else {
        skipped.push_back(e);
      }
    }
    // An adapter that an interrupted descriptor write left without its signature is no programmer now:
    // say how to restore it rather than pass it over in silence.
    PrintInterruptedWrites(std::cerr, skipped, backendArgs);
    if (found == 0) {
      std::cerr << "--all: no attached adapter carries the programmer signature" << unopenedNote << '\n';
      return {};
    }
  }
  code = kDone;
  std::vector<AdapterEntry> result;
  for (auto& [position, entry] : chosen) result.push_back(entry);
  return result;
}

// "Enter" for the next chips, "q" + Enter or the end of input to stop; a stop signal ends the wait.
bool NextRound() {
  std::string line;
  for (;;) {
    if (StopSignalGuard::Pending() != 0) return false;
    pollfd p{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&p, 1, 50);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    char c = 0;
    const ssize_t got = ::read(STDIN_FILENO, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    if (c == '\n') return line != "q" && line != "Q";
    if (c != '\r') line += c;
  }
}

}  // namespace

int RunProgram(const Context& context, const ProgramOptions& o) {
  StopSignalGuard interrupts;
  if (o.adapters.empty() && o.serials.empty() && o.descriptions.empty() && !o.all) {
    std::cerr << "Choose the adapters: --adapter N, --serial S, --description D or --all\n";
    return kUsage;
  }
  core::OptionStates states;
  states.rc = o.osc == "rc";
  states.internal = o.osc == "internal";
  states.xtalHigh = o.osc == "xtal-high";
  states.xtalLow = o.osc == "xtal-low";
  states.startupDelay = !o.noStartupDelay;
  const core::ConfigWord config = core::ComputeConfigWord(states);
  if (int code = CheckImage(o.program, core::ImageKind::Program, config); code != kDone) return code;
  if (!o.data.empty()) {
    if (int code = CheckImage(o.data, core::ImageKind::Data, {}); code != kDone) return code;
  }
  RunLogFile log;
  if (!o.log.empty() && !log.Open(o.log)) return kUsage;
  auto library = context.OpenBackend();
  if (!library) return kFailure;
  int code = kDone;
  std::vector<AdapterEntry> chosen = Choose(*library, o, context.BackendArgs(), code);
  if (chosen.empty()) return code;

  Workshop workshop(context, o, *library, log, std::move(chosen), config);
  int done = 0, failed = 0, cancelled = 0;
  bool stoppedAtPrompt = false;
  for (int round = 1;; ++round) {
    const Round counts = workshop.RunRound(round);
    done += counts.done;
    failed += counts.failed;
    cancelled += counts.cancelled;
    if (!o.repeat || StopSignalGuard::Pending() != 0) break;
    std::cerr << "Запрограммировано микросхем: " << done << ", с ошибкой: " << failed << '\n'
              << "Установите следующие микросхемы и нажмите Enter (q и Enter — выход): " << std::flush;
    const bool next = NextRound();
    // A terminal has echoed the Enter; elsewhere the next lines start on a line of their own.
    if (::isatty(STDIN_FILENO) != 1) std::cerr << '\n';
    stoppedAtPrompt = StopSignalGuard::Pending() != 0;
    if (!next) break;
  }
  // The runs' outcomes decide, not the signal: a signal that stopped no run (it came during the last
  // frames, too late for any wait to notice) leaves the exit code of the runs. One at the prompt of
  // --repeat stopped the command.
  const int signal = StopSignalGuard::Pending();
  if (signal != 0 && (cancelled > 0 || stoppedAtPrompt)) return StopExitCode(signal);
  return failed == 0 ? kDone : kFailure;
}

int RunReset(const Context& context, int index) {
  auto library = context.OpenBackend();
  if (!library) return kFailure;
  const AdapterListing listing = ListDescriptions(*library);
  if (listing.status != FT_OK) {
    std::cerr << ErrorBox("", core::texts::kNoDevices, listing.detail);
    return kFailure;
  }
  if (index >= static_cast<int>(listing.entries.size())) {
    std::cerr << "Адаптер " << index << " не подключён (подключено: " << listing.reported << ")\n";
    return kFailure;
  }
  core::ProgrammerState state(*library);
  RunConsole console(false, 0);
  ConsoleMainWindow window(console, "");
  if (!core::OpenAdapterAt(state, window, index) || !state.link.ProgrammerOpen) {
    core::ReleaseAdapter(state);
    return kFailure;
  }
  core::ResetLines(state, window);
  core::ReleaseAdapter(state);
  // A write that failed has been shown as the window shows it.
  if (!window.lastError.empty()) return kFailure;
  std::cout << "Линии адаптера " << index << " установлены в 1\n";
  return kDone;
}

}  // namespace cli
