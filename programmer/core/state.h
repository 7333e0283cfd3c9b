// The programmer's program-wide state: the link to the adapter, the file choices and options, the image
// storage and the programming worker. One object per program (tests create a fresh one each).
//
// Names: members such as AdapterHandle, ProgrammerOpen, DeviceNames or CancelRequested keep the names the
// system's documentation and windows give that state, so that each can be looked up there by name; the
// parts this implementation adds around them (library, link, images, worker, the options' rc, xtalHigh, …)
// are lowerCamelCase.
//
// Threads: the GUI thread writes everything here. While a worker runs (worker.Busy()), the worker alone
// uses the adapter, the image storage, ConfigWord and the file choices; the GUI thread must not call any
// routine that touches them (the core routines refuse themselves while busy) and only sets
// CancelRequested.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "adapter/adapter_library.h"
#include "common/adapter_lock.h"

namespace programmer {

struct ReadImages;

// The configuration word, word 1024 of the program memory: the option bits in the low byte, the
// oscillator flag (0 or 1) in the high byte.
struct ConfigWord {
  std::uint8_t low = 0x3F;
  std::uint8_t high = 0;
  std::uint16_t Value() const { return static_cast<std::uint16_t>(high << 8 | low); }
  bool operator==(const ConfigWord&) const = default;
};

// The states of the option controls that make the configuration word.
struct OptionStates {
  bool rc = false;           // "RC" (IDC_OSC_RC)
  bool internal = false;     // "Внутренний 50кГц" (IDC_OSC_INTERNAL)
  bool xtalHigh = true;      // "Кварц > 100кГц" (IDC_OSC_XTAL_HIGH)
  bool xtalLow = false;      // "Кварц < 100кГц" (IDC_OSC_XTAL_LOW)
  bool startupDelay = true;  // "Задержка пуска" (IDC_STARTUP_DELAY)
};

// A library call that did not return FT_OK: a call of a run, or a set-up call of the open.
struct CallFailure {
  std::string operation;  // "FT_Write", "FT_GetBitMode", "FT_SetBitMode", ...
  FT_STATUS status = FT_OK;
  std::string detail;  // the library's LastErrorText(), read on the calling thread right after the call
  bool operator==(const CallFailure&) const = default;
};

// The link to the adapter.
struct LinkState {
  static constexpr int kMaxDevices = 4;
  static constexpr int kNameSize = 64;

  FT_HANDLE AdapterHandle = nullptr;  // valid only while ProgrammerOpen
  bool ProgrammerOpen = false;        // an adapter with the signature is open and in bit-bang mode
  std::int32_t SelectedDevice = 0;    // list position of the open adapter
  DWORD DeviceCount = 0;              // number of adapters of the last listing
  // Descriptions of the listed adapters (Windows-1251 bytes, NUL-terminated), in list order.
  std::array<std::array<char, kNameSize>, kMaxDevices> DeviceNames{};
  // The table handed to the listing: the four buffers in list order, then a null entry.
  std::array<char*, kMaxDevices + 1> DeviceNameTable{};
  FT_STATUS LastStatus = FT_OK;  // status of the last listing, open or User Area read
  // The set-up call (after the signature check) that made the last open fail; empty when the last open
  // ended before its set-up or went through it.
  std::optional<CallFailure> SetupFailure;
  // The call that made the last open fail before the set-up (FT_Open, or the User Area read of the
  // signature check), with its status and detail; empty when the open got past them.
  std::optional<CallFailure> OpenFailure;
};

// File choices, options and the image storage.
struct ImageState {
  static constexpr std::size_t kProgramBytes = 2048;  // 1024 little-endian words
  static constexpr std::size_t kImageBytes = 2050;    // with the configuration word at 2048..2049
  static constexpr std::size_t kDataBytes = 64;

  std::filesystem::path ProgramFilePath;  // any length, any bytes
  std::filesystem::path DataFilePath;
  bool HaveProgramFile = false;
  bool HaveDataFile = false;  // never true while HaveProgramFile is false
  std::string TitleSuffix;    // file part of the main window title
  ConfigWord Config;          // `ConfigWord`, derived by UpdateConfigWord
  // The images read once for several runs (UseReadImages, images.h); empty in the window, which reads
  // the chosen files at every run.
  std::shared_ptr<const ReadImages> Given;
  // ProgramImage (bytes 0..2049) and, during the data phase, DataImage (bytes 0..63). Worker only.
  std::array<std::uint8_t, kImageBytes> Image{};
};

// How the last run ended; written by the worker, read by the GUI thread after FinishWorker.
enum class RunOutcome {
  None,        // no run yet
  Completed,   // every phase sent, programming mode left, close requested
  Cancelled,   // Cancel seen in a wait; programming mode left
  ImageError,  // an image file could not be opened or read as Intel HEX; programming mode left
  // A library call of the run failed: reported after programming mode was left, instead of success. Also
  // the end of a run whose adapter is gone (its writes or its reads failing for kAdapterGoneAfter,
  // sequence.h).
  AdapterError,
  // The run's adapter stayed locked for a change of its EEPROM for the whole wait (or its lock could not
  // be used): nothing was sent.
  AdapterBusy,
};

// What a run keeps of its library calls. Cleared when a run starts; written by the worker alone while it
// runs, read by other threads only after the worker has been joined (FinishWorker).
struct RunCallLog {
  // Status value (ReadStatus) of D6 low: acknowledged, not ready.
  static constexpr std::uint8_t kNotReady = 0x02;

  std::optional<CallFailure> firstFailure;  // the run reports this one after leaving programming mode
  // The status value of the last pin read that succeeded; a failed read counts as this. Before the run's
  // first good read: not ready, so that the first wait for "ready" waits.
  std::uint8_t keptStatus = kNotReady;
  // When the current unbroken streak of failing pin writes, and of failing pin reads, began; each is empty
  // while the last call of its kind succeeded (sequence.h, kAdapterGoneAfter).
  std::optional<std::chrono::steady_clock::time_point> writesFailingSince, readsFailingSince;
  // The progress window showed firstFailure's error box. False when the run had none, or when "Отмена"
  // had closed the window first: then FinishWorker shows it in the main window.
  bool failureShown = false;
};

// One worker thread per run. Start, Busy and Join are for the GUI thread only.
class WorkerLifecycle {
 public:
  WorkerLifecycle() = default;
  WorkerLifecycle(const WorkerLifecycle&) = delete;
  WorkerLifecycle& operator=(const WorkerLifecycle&) = delete;
  // A worker still running here is joined: its owner must have cancelled it first.
  ~WorkerLifecycle();

  // Creates a worker's thread. Empty: a std::thread. Tests put one here that fails as std::thread does
  // when the system cannot create another thread (std::system_error).
  using Launcher = std::function<std::thread(std::function<void()>)>;
  void SetLauncher(Launcher launcher) { launcher_ = std::move(launcher); }

  // Starts `body` on a new thread; false (and nothing started) while a worker is still busy, or when the
  // system could not create the thread (no exception leaves here).
  bool Start(std::function<void()> body);
  // True from Start until Join: a worker may still use the adapter.
  bool Busy() const { return thread_.joinable(); }
  // True once the body has returned (any thread may ask; the GUI normally waits for WorkerEnded).
  bool Ended() const { return ended_.load(std::memory_order_acquire); }
  // Joins the worker; call after its WorkerEnded notification, when it returns at once. No-op when idle.
  void Join();

 private:
  std::thread thread_;
  std::atomic<bool> ended_{true};
  Launcher launcher_;
};

// The programmer's whole state.
struct ProgrammerState {
  explicit ProgrammerState(adapter::AdapterLibrary& lib) : library(lib) {}
  ProgrammerState(const ProgrammerState&) = delete;
  ProgrammerState& operator=(const ProgrammerState&) = delete;

  adapter::AdapterLibrary& library;
  LinkState link;
  ImageState images;

  // Set by "Отмена" (GUI thread, or the command line's Ctrl-C handler), cleared when a run starts, read
  // by every wait of the worker.
  std::atomic<bool> CancelRequested{false};
  // Cleared by CancelProgramming: from then on the core drops the worker's reports to the progress window.
  std::atomic<bool> ProgressWindowOpen{false};
  std::atomic<RunOutcome> LastRunOutcome{RunOutcome::None};
  RunCallLog RunLog;  // the library calls of the last run (see RunCallLog for who may read it when)

  // The global options that chose the backend ("--bench DIR"), for the command lines a notice prints.
  std::string BackendArgs;
  // How long a run waits for its adapter while the EEPROM is being changed (common/adapter_lock.h). Tests
  // shorten it.
  std::chrono::milliseconds AdapterLockWait = common::kAdapterLockWait;

  // The protocol's pauses (worker thread). Empty: a real sleep of that many milliseconds. Tests may record
  // the pauses instead; they must still return promptly.
  std::function<void(int milliseconds)> PauseHook;
  // The worker's clock, which times the streaks of failing calls (sequence.h, kAdapterGoneAfter). Empty: the
  // steady clock. Tests that skip the pauses give the run a clock of their own.
  std::function<std::chrono::steady_clock::time_point()> ClockHook;

  // Declared last so that it is destroyed (joined) first.
  WorkerLifecycle worker;
};

}  // namespace programmer
