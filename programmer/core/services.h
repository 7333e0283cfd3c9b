// The window services the programmer's core routines need. The Qt windows (programmer/gui), the workshop's
// runs (programmer/core/workshop.cpp), the command line's `reset` and the tests implement them. Every text
// passed here is UTF-8; adapter descriptions have already been decoded from Windows-1251 by the core.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace programmer {

// Which of the two file dialogs of "Открыть" is shown.
enum class FileDialogKind {
  Program,  // filters texts::kProgramFileFilters
  Data,     // filters texts::kDataFileFilters
};

// Services of the main window. Called by the core on the GUI thread only, from inside the routines the
// GUI calls (FindAdapters, OpenAdapter, StartProgramming, ...).
class MainWindowServices {
 public:
  virtual ~MainWindowServices() = default;

  // Sets the main window title (ComposeTitle).
  virtual void SetTitle(const std::string& title) = 0;

  // A modal error box owned by the main window: caption texts::kErrorCaption ("Ошибка!"), the error icon,
  // one OK button. Returns once the user has closed it.
  virtual void ShowError(const std::string& text) = 0;
  // The same box with the adapter library's detail (LastErrorText) as a second paragraph below `text`,
  // which stays exactly as given. An empty detail is the box above. Front ends with a place of their own
  // for it (a message box's informative text, a console line) override this.
  virtual void ShowError(const std::string& text, const std::string& detail) {
    ShowError(detail.empty() ? text : text + "\n\n" + detail);
  }

  // Changes the "Открыть порт" item with the command `commandId` (IDM_DEVICE1..IDM_DEVICE4): its text and
  // whether it is enabled. Items the core does not name keep their text and state.
  virtual void SetMenuItem(int commandId, const std::string& text, bool enabled) = 0;

  // State of an option control: IDC_OSC_RC, IDC_OSC_INTERNAL, IDC_OSC_XTAL_HIGH, IDC_OSC_XTAL_LOW,
  // IDC_STARTUP_DELAY. Checked = true.
  virtual bool IsOptionChecked(int controlId) const = 0;
  // Checks or unchecks an option control (InitMainWindow sets the defaults through this).
  virtual void SetOptionChecked(int controlId, bool checked) = 0;

  // A modal open-file dialog owned by the main window: the filters of `kind` (first one selected),
  // `initial` as the initial file name (may be empty); the file must exist. Nothing when cancelled.
  virtual std::optional<std::filesystem::path> ChooseFile(FileDialogKind kind,
                                                          const std::filesystem::path& initial) = 0;

  // Runs the modal progress window and returns when it has ended. Its creation must call
  // InitProgressWindow (windows.h) with the progress window's services; its "Отмена" button calls
  // CancelProgramming. The main window takes no input while it runs. The command line runs the progress
  // on the console here.
  virtual void RunProgressWindow() = 0;

  // Ends the main window with `result` (CloseProgrammer uses 1); the program then ends.
  virtual void EndMainWindow(int result) = 0;
};

// Services of the progress window, handed to the worker of one run. Called from the WORKER thread.
//
// The reports (SetPhaseText, SetRange, SetStep, StepIt, ShowError) are synchronous: the implementation
// carries each one over to the GUI thread, and returns once the window has handled it. Once the window
// has closed (after "Отмена" or the close request) they must be dropped at once, never block. The core
// already drops every report made after CancelProgramming, but a report may be on its way at that moment.
//
// RequestClose is posted (never waits). WorkerEnded is the worker's last act on every path, also after
// the window has closed: it must not block; the GUI reacts on its own thread by calling FinishWorker
// (windows.h), which joins the ended thread and makes the adapter commands available again.
//
// The core keeps the services object alive (shared_ptr) until the worker has ended.
class ProgressServices {
 public:
  virtual ~ProgressServices() = default;

  virtual void SetPhaseText(const std::string& text) = 0;  // IDC_PHASE_TEXT
  virtual void SetRange(int minimum, int maximum) = 0;     // IDC_PROGRESS range
  virtual void SetStep(int step) = 0;                      // IDC_PROGRESS step size
  // Advances the bar by one step; a step past the maximum starts the bar over from the minimum. A new
  // range does not move the bar.
  virtual void StepIt() = 0;
  // Modal error box owned by the progress window, caption "Ошибка!", error icon; returns once closed.
  virtual void ShowError(const std::string& text) = 0;
  // With the adapter library's detail, as MainWindowServices::ShowError(text, detail).
  virtual void ShowError(const std::string& text, const std::string& detail) {
    ShowError(detail.empty() ? text : text + "\n\n" + detail);
  }
  // The worker asks the progress window to close: a completed run, or a run whose failed adapter call has
  // just been shown with ShowError. Posted; does not wait.
  virtual void RequestClose() = 0;
  // The worker has ended (see above). Posted; does not wait.
  virtual void WorkerEnded() = 0;
};

}  // namespace programmer
