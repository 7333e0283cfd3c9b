// `program` and `reset`: the programmer without its windows. The same core routines run as in the GUI;
// the console stands in for the window services: options come from the command line, the file dialogs
// answer with the given paths, error boxes are lines on stderr, and the progress window is a bar on
// stderr (or plain phase lines when stderr is not a terminal). Ctrl-C, SIGTERM and SIGHUP are "Отмена":
// programming mode is left as after Cancel, and the command exits with 130, 143 or 129 (cli/signals.h).
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/detail.h"
#include "cli/eeprom_session.h"
#include "cli/signals.h"
#include "programmer/core/programmer.h"

namespace cli {

namespace {

namespace core = ::programmer;

void PrintError(const std::string& text) { std::cerr << core::texts::kErrorCaption << ' ' << text << '\n'; }

// The box's text, then the adapter library's detail on the lines after it (cli/detail.h).
void PrintError(const std::string& text, const std::string& detail) {
  PrintError(text);
  PrintDetail(std::cerr, detail);
}

class ConsoleMainWindow : public core::MainWindowServices {
 public:
  std::map<int, bool> options;
  std::optional<std::filesystem::path> programFile, dataFile;
  std::function<void()> runProgress;

  void SetTitle(const std::string&) override {}
  void ShowError(const std::string& text) override { PrintError(text); }
  void ShowError(const std::string& text, const std::string& detail) override { PrintError(text, detail); }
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
};

// The progress window on stderr. Called from the worker thread.
class ConsoleProgress : public core::ProgressServices {
 public:
  explicit ConsoleProgress(bool terminal) : terminal_(terminal) {
    if (!terminal_) std::cerr << core::texts::kPhaseErase << '\n';
  }

  void SetPhaseText(const std::string& text) override {
    std::lock_guard<std::mutex> g(mutex_);
    phase_ = text;
    if (terminal_) {
      Draw();
    } else {
      std::cerr << text << '\n';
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
    // As the window's bar does: a step past the maximum starts the bar over.
    position_ += step_;
    if (position_ > maximum_) position_ = minimum_ + step_;
    if (terminal_) Draw();
  }
  void ShowError(const std::string& text) override { ShowError(text, std::string()); }
  void ShowError(const std::string& text, const std::string& detail) override {
    std::lock_guard<std::mutex> g(mutex_);
    if (terminal_ && drawn_) std::cerr << '\n';
    drawn_ = false;
    PrintError(text, detail);
    shown_.push_back(text);
  }
  // Whether a box with this text has been printed (call once the worker has ended).
  bool Shown(const std::string& text) {
    std::lock_guard<std::mutex> g(mutex_);
    return std::find(shown_.begin(), shown_.end(), text) != shown_.end();
  }
  void RequestClose() override {}
  void WorkerEnded() override {
    std::lock_guard<std::mutex> g(mutex_);
    if (terminal_ && drawn_) std::cerr << '\n';
    ended_ = true;
    cv_.notify_all();
  }

  // Waits for the worker's end, turning a stop signal into "Отмена" once.
  void WaitEnded(core::ProgrammerState& state) {
    bool cancelled = false;
    std::unique_lock<std::mutex> l(mutex_);
    while (!ended_) {
      cv_.wait_for(l, std::chrono::milliseconds(20));
      if (StopSignalGuard::Pending() != 0 && !cancelled) {
        cancelled = true;
        l.unlock();
        core::CancelProgramming(state, *this, core::IDC_CANCEL);
        l.lock();
      }
    }
  }

 private:
  void Draw() {
    constexpr int kWidth = 40;
    const int span = std::max(1, maximum_ - minimum_);
    const int filled = std::clamp((position_ - minimum_) * kWidth / span, 0, kWidth);
    std::cerr << "\r[" << std::string(filled, '#') << std::string(kWidth - filled, '.') << "] " << position_
              << '/' << maximum_ << ' ' << phase_ << "\x1b[K" << std::flush;
    drawn_ = true;
  }

  const bool terminal_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::string phase_ = core::texts::kPhaseErase;
  int minimum_ = 0, maximum_ = 100, step_ = 10, position_ = 0;
  bool drawn_ = false;
  bool ended_ = false;
  std::vector<std::string> shown_;
};

struct ProgramOptions {
  int adapter = 0;
  std::string program;
  std::string data;
  std::string osc = "xtal-high";
  bool noStartupDelay = false;
};

// Lists, opens position `index` and checks its signature through the core; false after the message.
bool OpenProgrammer(core::ProgrammerState& state, ConsoleMainWindow& window, int index) {
  core::FindAdapters(state, window);
  if (state.link.LastStatus != FT_OK || state.link.DeviceCount > 4) return false;
  if (static_cast<DWORD>(index) >= state.link.DeviceCount) {
    std::cerr << "Адаптер " << index << " не подключён (подключено: " << state.link.DeviceCount << ")\n";
    return false;
  }
  core::OpenAdapter(state, window, index);
  return state.link.ProgrammerOpen;
}

// The files are looked at before the adapter is touched: missing is bad usage, malformed Intel HEX a
// failure. The run reads them again at the start of their phases.
int CheckFile(const std::filesystem::path& path, core::ImageKind kind) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    PrintError(std::string(core::texts::kFileNotFound) + ": " + path.string());
    return kUsage;
  }
  const auto result = core::ReadImageFile(path, kind);
  if (result.status != core::ImageReadResult::Status::Ok) {
    PrintError(result.message +
               (result.status == core::ImageReadResult::Status::NotFound ? ": " + path.string() : ""));
    return kFailure;
  }
  return kDone;
}

// Opens adapter `index` only to name it, and prints the notice of a User Area write-back left pending on
// it (eeprom_session.h).
void NoticePendingWriteBack(adapter::AdapterLibrary& library, const Context& context, int index) {
  FT_HANDLE handle = nullptr;
  if (library.FT_Open(index, &handle) != FT_OK) return;
  const std::string key = library.PhysicalAdapterKey(handle);
  library.FT_Close(handle);
  PrintPendingWriteBack(std::cerr, key, index, context.BackendArgs());
}

int RunProgram(const Context& context, const ProgramOptions& o) {
  StopSignalGuard interrupts;
  if (int code = CheckFile(o.program, core::ImageKind::Program); code != kDone) return code;
  if (!o.data.empty()) {
    if (int code = CheckFile(o.data, core::ImageKind::Data); code != kDone) return code;
  }
  auto library = context.OpenBackend();
  if (!library) return kFailure;
  core::ProgrammerState state(*library);
  ConsoleMainWindow window;
  const int osc = o.osc == "rc"         ? core::IDC_OSC_RC
                  : o.osc == "internal" ? core::IDC_OSC_INTERNAL
                  : o.osc == "xtal-low" ? core::IDC_OSC_XTAL_LOW
                                        : core::IDC_OSC_XTAL_HIGH;
  window.options = {{osc, true}, {core::IDC_STARTUP_DELAY, !o.noStartupDelay}};
  window.programFile = std::filesystem::path(o.program);
  if (!o.data.empty()) window.dataFile = std::filesystem::path(o.data);

  if (!OpenProgrammer(state, window, o.adapter)) {
    core::ReleaseAdapter(state);
    // A descriptor write cut short may be why the adapter is no programmer now: say how to restore.
    if (static_cast<DWORD>(o.adapter) < state.link.DeviceCount)
      NoticePendingWriteBack(*library, context, o.adapter);
    return kFailure;
  }
  PrintPendingWriteBack(std::cerr, library->PhysicalAdapterKey(state.link.AdapterHandle), o.adapter,
                        context.BackendArgs());
  core::SelectImageFiles(state, window);
  std::shared_ptr<ConsoleProgress> progress;
  window.runProgress = [&] {
    if (StopSignalGuard::Pending() != 0) return;  // a stop signal before the run: nothing is started
    auto console = std::make_shared<ConsoleProgress>(::isatty(STDERR_FILENO) == 1);
    if (!core::InitProgressWindow(state, console)) {
      // Nothing else can be running here: the worker thread could not be created.
      std::cerr << "Программирование не запущено: не удалось создать рабочий поток\n";
      return;
    }
    progress = console;
    progress->WaitEnded(state);
    core::FinishWorker(state);
  };
  const bool started = core::StartProgramming(state, window);
  core::ReleaseAdapter(state);
  if (!started || !progress) {
    if (StopSignalGuard::Pending() == 0) return kFailure;
    std::cerr << "Программирование отменено\n";
    return StopExitCode(StopSignalGuard::Pending());
  }
  // The run's outcome decides, not the signal: one during the last frame is noticed by no wait, so that
  // run completes and is reported as completed.
  switch (state.LastRunOutcome.load()) {
    case core::RunOutcome::Completed:
      std::cerr << "Программирование завершено\n";
      return kDone;
    case core::RunOutcome::Cancelled:
      std::cerr << "Программирование отменено\n";
      return StopSignalGuard::Pending() != 0 ? StopExitCode(StopSignalGuard::Pending()) : kCancelled;
    case core::RunOutcome::AdapterError:
      // The run prints it through the progress window, unless a Ctrl-C had closed that window already.
      if (const auto& failure = state.RunLog.firstFailure) {
        const std::string text = core::AdapterErrorText(*failure);
        if (!progress->Shown(text)) PrintError(text, failure->detail);
      }
      return kFailure;
    default:
      return kFailure;
  }
}

int RunReset(const Context& context, int index) {
  auto library = context.OpenBackend();
  if (!library) return kFailure;
  core::ProgrammerState state(*library);
  ConsoleMainWindow window;
  if (!OpenProgrammer(state, window, index)) {
    core::ReleaseAdapter(state);
    return kFailure;
  }
  core::ResetLines(state, window);
  core::ReleaseAdapter(state);
  return kDone;
}

}  // namespace

void AddProgramCommands(CLI::App& app, Context& context) {
  auto options = std::make_shared<ProgramOptions>();
  auto* program =
      app.add_subcommand("program", "Program a KR1878VE1: program memory, configuration word, data memory");
  program->add_option("--adapter", options->adapter, "Adapter position as listed (0..3)")
      ->required()
      ->check(CLI::Range(0, 3));
  program->add_option("--program", options->program, "Program memory image (raw, .sav or Intel HEX)")
      ->required();
  program->add_option("--data", options->data, "Data memory image (raw or Intel HEX)");
  program->add_option("--osc", options->osc, "Oscillator option (default xtal-high)")
      ->check(CLI::IsMember({"rc", "internal", "xtal-high", "xtal-low"}));
  program->add_flag("--no-startup-delay", options->noStartupDelay, "Clear the start-up delay option");
  program->callback([&context, options] { context.exitCode = RunProgram(context, *options); });

  auto resetIndex = std::make_shared<int>(0);
  auto* reset = app.add_subcommand("reset", "Set every line of the programmer high (\"Сброс\")");
  reset->add_option("--adapter", *resetIndex, "Adapter position as listed (0..3)")
      ->required()
      ->check(CLI::Range(0, 3));
  reset->callback([&context, resetIndex] { context.exitCode = RunReset(context, *resetIndex); });
}

}  // namespace cli
