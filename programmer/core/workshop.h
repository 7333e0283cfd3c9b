// The workshop: one programming run per chosen adapter, all at once. Each run is the core's own (its
// programmer state, window operations, worker, rules, texts and byte stream), on images read once for all
// of them. The workshop opens the adapters (holding each one's lock from before the open), starts the runs,
// cancels a run past its time-out or every run at a stop, and keeps the record of each run: its outcome
// with the text the summary shows, its times, the images as sent and its first failed library call.
// Toolkit-free: the command line drives it through WorkshopViews, a window may as well.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "adapter/adapter_library.h"
#include "common/file_open.h"
#include "programmer/core/images.h"
#include "programmer/core/services.h"
#include "programmer/core/state.h"

namespace programmer {

// An adapter chosen for the workshop, by its list position.
struct WorkshopAdapter {
  int position = 0;
  std::string description;  // UTF-8, as listed
  std::string serial;       // UTF-8; when the choice read it (the open reads it again)
};

struct WorkshopSettings {
  OptionStates options;                      // the option controls every run reads
  std::shared_ptr<const ReadImages> images;  // read once, sent by every run
  double timeout = 0;  // seconds; 0: a run is waited for until a stop, as the window waits for "Отмена"
  std::string backendArgs;  // the global options that chose the backend, for the command lines of notices
  // How long a run waits for its adapter while the adapter's EEPROM is being changed. Tests shorten it.
  std::chrono::milliseconds adapterLockWait = common::kAdapterLockWait;
};

enum class WorkshopOutcome { Completed, Cancelled, TimedOut, Failed };

// The record of one run.
struct WorkshopRun {
  WorkshopAdapter adapter;  // the serial number as the open read it, when it could
  bool started = false;     // the worker ran
  WorkshopOutcome outcome = WorkshopOutcome::Failed;
  // The outcome as the summary shows it: "завершено", "отменено", "нет ответа за N с" (with "; " and the
  // failed call a cancelled run had met), the failed call, the error box of a run that failed otherwise,
  // "не запущено".
  std::string text;
  std::chrono::system_clock::time_point startWall;
  std::chrono::steady_clock::time_point start, end;
  // The images exactly as the run sent them (the program image with its configuration word, the data
  // image); empty for an image the run never reached.
  std::optional<std::vector<std::uint8_t>> programSent, dataSent;
  // The run's first failed library call, or the set-up call that made its open fail.
  std::optional<CallFailure> failure;
};

// What a front end shows of the runs of one round; `run` is the index of the run among the adapters.
class WorkshopViews {
 public:
  virtual ~WorkshopViews() = default;
  // An error box of a run outside its progress window: its open, its lock, its start, and a failed call
  // that a cancelled run could no longer show. Called on the round's thread.
  virtual void ShowError(std::size_t run, const std::string& text, const std::string& detail) = 0;
  // The progress window of a run, made as its worker starts (the record carries the serial number the open
  // read). Its reports come from the run's worker thread (ProgressServices).
  virtual std::shared_ptr<ProgressServices> RunProgress(std::size_t run, const WorkshopRun& record) = 0;
  // The run waits for its adapter while the adapter's EEPROM is being changed; `text` says by what.
  virtual void LockWait(std::size_t run, const std::string& text) = 0;
  // A notice on an opened adapter: the record an interrupted descriptor write left, with the command lines
  // that restore the adapter.
  virtual void Notice(std::size_t run, const std::string& text) = 0;
  // The system could not create the run's worker thread: the run did not start.
  virtual void WorkerNotCreated(std::size_t run) = 0;
  // A stop of every run was asked for ("Отмена" for all of them). Polled on the round's thread.
  virtual bool StopRequested() = 0;
  // Called on the round's thread at every look at the runs while they go on (at least every 10 ms).
  virtual void Tick() {}
};

class Workshop {
 public:
  Workshop(adapter::AdapterLibrary& library, WorkshopSettings settings,
           std::vector<WorkshopAdapter> adapters);

  // One run on every adapter, all at once: every adapter is locked and opened first, then every run
  // starts. Returns once every run has ended and its adapter is released, with the records in the
  // adapters' order. A stop before a run has started leaves it not started.
  std::vector<WorkshopRun> RunRound(WorkshopViews& views);

  const std::vector<WorkshopAdapter>& Adapters() const { return adapters_; }
  const WorkshopSettings& Settings() const { return settings_; }
  // The configuration word every run sends, from the options.
  ConfigWord Config() const { return config_; }

 private:
  adapter::AdapterLibrary& library_;
  const WorkshopSettings settings_;
  const std::vector<WorkshopAdapter> adapters_;
  const ConfigWord config_;
};

// "0,5": seconds as the summary writes them, with a decimal comma.
std::string SecondsText(double seconds);

// --- The run log: one JSON object per run and line. ---

// What the log says of the round beyond the run's record.
struct RunRecordFields {
  int round = 1;
  std::string program, data;  // the files as given (made absolute in the line); data empty without one
  std::string osc;            // the oscillator option's name
  bool startupDelay = true;
  ConfigWord config;
};
// The line of one run (terminated by '\n'): time, round, adapter, description, serial, program, data,
// program_sha256, data_sha256, osc, startup_delay, config_word, outcome, message, duration_ms,
// library_status.
std::string RunRecordLine(const WorkshopRun& run, const RunRecordFields& fields);

// The log file, appended to: each line in one write(2) on an O_APPEND descriptor, so that lines of runs
// that end together, of this process or another, never interleave. Only ever a regular file, opened
// without waiting.
class RunRecordFile {
 public:
  common::OpenResult Open(const std::filesystem::path& path);
  // Appends to an open descriptor of the caller's (standard output), which stays the caller's.
  void UseDescriptor(int fd) { fd_ = fd; }
  bool IsOpen() const { return fd_ >= 0; }
  // 0 when the whole line was written; otherwise errno, or -1 for a short write.
  int Append(const std::string& line);

 private:
  common::FileDescriptor file_;
  int fd_ = -1;
  bool lineBreakFirst_ = false;  // the file ended in a cut-off line
};

}  // namespace programmer
