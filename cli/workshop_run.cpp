#include "cli/workshop_run.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/detail.h"
#include "cli/list.h"
#include "cli/signals.h"
#include "common/file_open.h"
#include "programmer/core/programmer.h"
#include "programmer/core/workshop.h"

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

// The main window of `reset` on the console: its error boxes, the last one kept.
class ConsoleMainWindow : public core::MainWindowServices {
 public:
  explicit ConsoleMainWindow(RunConsole& console) : console_(console) {}

  std::string lastError;

  void SetTitle(const std::string&) override {}
  void ShowError(const std::string& text) override { ShowError(text, std::string()); }
  void ShowError(const std::string& text, const std::string& detail) override {
    lastError = text;
    console_.Message(ErrorBox("", text, detail));
  }
  void SetMenuItem(int, const std::string&, bool) override {}
  bool IsOptionChecked(int) const override { return false; }
  void SetOptionChecked(int, bool) override {}
  std::optional<std::filesystem::path> ChooseFile(core::FileDialogKind,
                                                  const std::filesystem::path&) override {
    return std::nullopt;
  }
  void RunProgressWindow() override {}
  void EndMainWindow(int) override {}

 private:
  RunConsole& console_;
};

// The progress window of one run on the console: a progress line on a terminal, phase lines otherwise.
// Called from the run's worker thread.
class ConsoleProgress : public core::ProgressServices {
 public:
  ConsoleProgress(RunConsole& console, std::size_t row, std::string prefix)
      : console_(console), row_(row), prefix_(std::move(prefix)) {
    if (console_.Terminal()) {
      Draw(true);
    } else {
      console_.Line(prefix_ + core::texts::kPhaseErase);
    }
  }

  void SetPhaseText(const std::string& text) override {
    std::lock_guard<std::mutex> g(mutex_);
    phase_ = text;
    lastReport_ = Clock::now();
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
    // As the window's bar does: a step past the maximum starts the bar over.
    position_ += step_;
    if (position_ > maximum_) position_ = minimum_ + step_;
    lastReport_ = Clock::now();
    if (console_.Terminal()) Draw(false);
  }
  void ShowError(const std::string& text) override { ShowError(text, std::string()); }
  void ShowError(const std::string& text, const std::string& detail) override {
    std::lock_guard<std::mutex> g(mutex_);
    console_.Message(ErrorBox(prefix_, text, detail));
  }
  // "Отмена" (Ctrl-C, a signal or the time-out) closes the window: the bar says so, and the reports the
  // run still makes are no longer shown.
  void RequestClose() override {
    std::lock_guard<std::mutex> g(mutex_);
    if (closed_) return;
    closed_ = true;
    phase_ += " — отменено";
    if (console_.Terminal()) Draw(true);
  }
  void WorkerEnded() override {
    std::lock_guard<std::mutex> g(mutex_);
    ended_ = true;
    if (console_.Terminal()) Draw(true);
  }

  // Called now and then while the runs go on: a run whose board has not answered for kSilentFor (no
  // progress since) gets one line saying so and what to check; the wait itself goes on until "Отмена".
  void HintIfSilent() {
    std::lock_guard<std::mutex> g(mutex_);
    if (hinted_ || ended_ || closed_ || Clock::now() - lastReport_ < kSilentFor) return;
    hinted_ = true;
    console_.Message(prefix_ + kSilentBoardHint);
  }
  static constexpr std::chrono::seconds kSilentFor{3};
  static constexpr const char* kSilentBoardHint =
      "Плата программатора не отвечает 3 с: проверьте, что она подключена к этому каналу адаптера и на неё "
      "подано питание. Ожидание продолжается; Ctrl-C или --timeout его прекращают.\n";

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
  std::mutex mutex_;
  using Clock = std::chrono::steady_clock;
  std::string phase_ = core::texts::kPhaseErase;
  int minimum_ = 0, maximum_ = 100, step_ = 10, position_ = 0;
  Clock::time_point lastReport_ = Clock::now();
  bool closed_ = false, ended_ = false, hinted_ = false;
};

// The runs of one round on the console. With several adapters each run's lines carry "[position] ", and
// from its start "[position serial] ".
class ConsoleRuns : public core::WorkshopViews {
 public:
  ConsoleRuns(RunConsole& console, const std::vector<core::WorkshopAdapter>& adapters)
      : console_(console), adapters_(adapters), runPrefixes_(adapters.size()) {}

  void ShowError(std::size_t run, const std::string& text, const std::string& detail) override {
    console_.Message(ErrorBox(Prefix(run), text, detail));
  }
  std::shared_ptr<core::ProgressServices> RunProgress(std::size_t run,
                                                      const core::WorkshopRun& record) override {
    if (Several()) {
      const std::string& serial = record.adapter.serial;
      runPrefixes_[run] =
          "[" + std::to_string(record.adapter.position) + (serial.empty() ? "" : " " + serial) + "] ";
    }
    auto progress = std::make_shared<ConsoleProgress>(console_, run, runPrefixes_[run]);
    progresses_.push_back(progress);
    return progress;
  }
  void Tick() override {
    for (const auto& progress : progresses_) progress->HintIfSilent();
  }
  void LockWait(std::size_t run, const std::string& text) override {
    console_.Message(Prefix(run) + text + '\n');
  }
  void Notice(std::size_t, const std::string& text) override { console_.Message(text); }
  void WorkerNotCreated(std::size_t run) override {
    console_.Message(runPrefixes_[run] + "Программирование не запущено: не удалось создать рабочий поток\n");
  }
  bool StopRequested() override { return StopSignalGuard::Pending() != 0; }

 private:
  bool Several() const { return adapters_.size() > 1; }
  std::string Prefix(std::size_t run) const {
    return Several() ? "[" + std::to_string(adapters_[run].position) + "] " : "";
  }

  RunConsole& console_;
  const std::vector<core::WorkshopAdapter>& adapters_;
  std::vector<std::string> runPrefixes_;
  std::vector<std::shared_ptr<ConsoleProgress>> progresses_;
};

// --- Image files ---------------------------------------------------------------------------------------

// The files are read once, before any adapter is touched, and every run sends what was read here:
// missing or unreadable is bad usage (2), malformed Intel HEX or a configuration word other than the
// options' a failure (1). Then it says which reading of the file the runs will use.
int CheckImage(const std::filesystem::path& path, core::ImageKind kind, core::ConfigWord config,
               core::ImageReadResult& read) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) {
    std::cerr << core::texts::kErrorCaption << ' ' << core::texts::kFileNotFound << ": " << path.string()
              << '\n';
    return kUsage;
  }
  // Opened without waiting: a FIFO under the name is refused, never read.
  read = core::ReadImageFile(path, kind);
  if (const common::OpenResult& opened = read.opened; !opened) {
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
      file_.UseDescriptor(STDOUT_FILENO);
      toStandardOutput_ = true;
      return true;
    }
    const common::OpenResult opened = file_.Open(path);
    if (opened.failure == common::OpenFailure::NotAFile) {
      std::cerr << "The log file " << path << " is not a regular file: it is "
                << common::FileKindName(opened.kind, common::Language::English) << '\n';
      return false;
    }
    if (!opened) {
      std::cerr << "Cannot open the log file " << path << ": " << std::strerror(opened.errorNumber) << '\n';
      return false;
    }
    return true;
  }
  bool ToStandardOutput() const { return toStandardOutput_; }
  bool IsOpen() const { return file_.IsOpen(); }
  void Append(const std::string& line) {
    if (ToStandardOutput()) std::cout.flush();
    if (const int failure = file_.Append(line); failure != 0)
      std::cerr << "The run log could not be written: "
                << (failure > 0 ? std::strerror(failure) : "short write") << '\n';
  }

 private:
  core::RunRecordFile file_;
  bool toStandardOutput_ = false;
};

// One adapter: the lines of today's `program`. Several: a summary table on standard output, or on stderr
// beside the progress when the run log goes to standard output, which then holds only its lines.
void Report(const std::vector<core::WorkshopRun>& runs, double timeout, bool logOnStandardOutput) {
  using core::WorkshopOutcome;
  if (runs.size() == 1) {
    const core::WorkshopRun& run = runs[0];
    if (!run.started && run.outcome != WorkshopOutcome::Cancelled) return;
    if (run.outcome == WorkshopOutcome::Completed) std::cerr << "Программирование завершено\n";
    if (run.outcome == WorkshopOutcome::Cancelled) std::cerr << "Программирование отменено\n";
    if (run.outcome == WorkshopOutcome::TimedOut)
      std::cerr << "Программирование отменено: нет ответа за " << core::SecondsText(timeout) << " с\n";
    return;
  }
  std::vector<std::array<std::string, 4>> rows;
  rows.push_back({"Adapter", "Serial", "Outcome", "Duration"});
  for (const auto& run : runs) {
    std::ostringstream duration;
    duration << std::fixed << std::setprecision(1)
             << std::chrono::duration<double>(run.end - run.start).count() << " s";
    rows.push_back({std::to_string(run.adapter.position) + " " + run.adapter.description, run.adapter.serial,
                    run.text, duration.str()});
  }
  auto width = [](const std::string& utf8) {
    std::size_t n = 0;
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
  };
  std::array<std::size_t, 3> widths{};
  for (const auto& row : rows)
    for (std::size_t c = 0; c < 3; ++c) widths[c] = std::max(widths[c], width(row[c]));
  std::ostream& out = logOnStandardOutput ? std::cerr : std::cout;
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < 3; ++c) out << row[c] << std::string(widths[c] - width(row[c]) + 2, ' ');
    out << row[3] << '\n';
  }
  out.flush();
}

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
      std::cerr << NotAttachedText(index, listing.reported);
      code = kUsage;
      return {};
    }
    chosen[index] = listing.entries[static_cast<std::size_t>(index)];
  }
  const auto unopened = std::count_if(listing.entries.begin(), listing.entries.end(),
                                      [](const AdapterEntry& e) { return !e.opened; });
  const std::string unopenedNote =
      inspect && unopened > 0 ? ", не открылось: " + std::to_string(unopened) : "";
  code = kUsage;
  // `with`: the field after «с» (instrumental), `to`: after a verb of matching (dative).
  auto select = [&](const std::vector<std::string>& values, const char* with, const char* to,
                    std::string AdapterEntry::*field) {
    for (const auto& value : values) {
      std::vector<AdapterEntry> matches;
      for (const auto& e : listing.entries)
        if (e.opened && e.*field == value) matches.push_back(e);
      if (matches.empty()) {
        std::cerr << NotAttachedText(with, value, listing.reported, unopenedNote);
        return false;
      }
      if (matches.size() > 1) {
        std::cerr << "Адаптеры " << Positions(matches) << " подходят к " << to << " \"" << value
                  << "\"; выберите один через --adapter\n";
        return false;
      }
      chosen[matches[0].position] = matches[0];
    }
    return true;
  };
  if (!select(o.serials, "серийным номером", "серийному номеру", &AdapterEntry::serial)) return {};
  if (!select(o.descriptions, "описанием", "описанию", &AdapterEntry::description)) return {};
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
    if (c == '\n') {
      // Blanks around the answer do not change it ("  q  " ends as "q" does).
      const auto first = line.find_first_not_of(" \t");
      const std::string answer =
          first == std::string::npos ? "" : line.substr(first, line.find_last_not_of(" \t") - first + 1);
      return answer != "q" && answer != "Q";
    }
    if (c != '\r') line += c;
  }
}

// When and how large an image file was when it was read, to tell a later round that it has changed.
struct FileStamp {
  std::filesystem::file_time_type written{};
  std::uintmax_t size = 0;
  bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> StampOf(const std::filesystem::path& path) {
  std::error_code ec;
  FileStamp stamp;
  stamp.written = std::filesystem::last_write_time(path, ec);
  if (ec) return std::nullopt;
  stamp.size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  return stamp;
}

// Every round of --repeat sends the images read when the command started; an image file changed since is
// said, so that nobody takes the old image for the new one.
void TellChangedImages(const std::vector<std::pair<std::filesystem::path, std::optional<FileStamp>>>& read) {
  for (const auto& [path, stamp] : read) {
    if (StampOf(path) == stamp) continue;
    std::cerr << "Файл " << path.string()
              << " изменился после чтения: программируется образ, прочитанный при запуске команды; чтобы "
                 "взять новый, запустите команду снова\n";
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
  auto images = std::make_shared<core::ReadImages>();
  std::vector<std::pair<std::filesystem::path, std::optional<FileStamp>>> stamps;
  stamps.emplace_back(o.program, StampOf(o.program));
  if (!o.data.empty()) stamps.emplace_back(o.data, StampOf(o.data));
  images->programPath = o.program;
  if (int code = CheckImage(o.program, core::ImageKind::Program, config, images->program); code != kDone)
    return code;
  if (!o.data.empty()) {
    images->dataPath = o.data;
    if (int code = CheckImage(o.data, core::ImageKind::Data, {}, images->data); code != kDone) return code;
  }
  RunLogFile log;
  if (!o.log.empty() && !log.Open(o.log)) return kUsage;
  auto library = context.OpenBackend();
  if (!library) return kFailure;
  int code = kDone;
  std::vector<AdapterEntry> chosen = Choose(*library, o, context.BackendArgs(), code);
  if (chosen.empty()) return code;

  std::vector<core::WorkshopAdapter> adapters;
  for (const AdapterEntry& entry : chosen)
    adapters.push_back({entry.position, entry.description, entry.serial});
  core::WorkshopSettings settings;
  settings.options = states;
  settings.images = std::move(images);
  settings.timeout = o.timeout;
  settings.backendArgs = context.BackendArgs();
  core::Workshop workshop(*library, std::move(settings), std::move(adapters));
  core::RunRecordFields fields;
  fields.program = o.program;
  fields.data = o.data;
  fields.osc = o.osc;
  fields.startupDelay = !o.noStartupDelay;
  fields.config = config;

  int done = 0, failed = 0, cancelled = 0;
  bool stoppedAtPrompt = false;
  for (int round = 1;; ++round) {
    if (round > 1) TellChangedImages(stamps);
    RunConsole console(::isatty(STDERR_FILENO) == 1, workshop.Adapters().size());
    ConsoleRuns views(console, workshop.Adapters());
    const std::vector<core::WorkshopRun> runs = workshop.RunRound(views);
    fields.round = round;
    for (const core::WorkshopRun& run : runs) {
      if (log.IsOpen()) log.Append(core::RunRecordLine(run, fields));
      (run.outcome == core::WorkshopOutcome::Completed ? done : failed)++;
      if (run.outcome == core::WorkshopOutcome::Cancelled) ++cancelled;
    }
    Report(runs, o.timeout, log.ToStandardOutput());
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
    std::cerr << NotAttachedText(index, listing.reported);
    return kUsage;
  }
  core::ProgrammerState state(*library);
  RunConsole console(false, 0);
  ConsoleMainWindow window(console);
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
