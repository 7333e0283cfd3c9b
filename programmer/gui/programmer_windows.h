// The programmer's windows over its core: the main window services and the progress window services in
// Qt, the dispatch of every window event to its core routine, and the life of the programming worker as
// the windows see it.
//
// Threads. The worker's reports are carried over to the GUI thread with a blocking queued call and handled
// there before the worker goes on; a report handled after "Отмена" or after the window has ended is
// dropped, also one the worker made before "Отмена" was pressed. After "Отмена" the progress window ends
// at once while the worker may still finish its leaving sequence; a failed library call that run had
// remembered is shown in the main window's error box once the worker has ended. From the start of a run until
// the worker's WorkerEnded notification has arrived here, the commands that would touch the adapter or the
// file choices ("Программирование", "Сброс", "Поиск устройств", "Открыть порт", "Открыть") are
// unavailable, and the main window shows a busy cursor; a click on them in that time does nothing, now or
// later. "Выход" (button, menu or close box) in that time wins: every command becomes unavailable, and
// the program ends as soon as the worker has ended, without starting anything else. The GUI thread never
// waits for the worker while the worker may be waiting for it.
//
// A command that arrives while another modal window is up (a message box, a file dialog, the progress
// window) was queued before that window opened: it is dropped, so nothing opens over that window.
#pragma once

#include <QObject>
#include <QPointer>
#include <memory>
#include <string>

#include "programmer/core/services.h"
#include "programmer/core/state.h"
#include "programmer/gui/dialogs.h"
#include "programmer/gui/main_window.h"
#include "programmer/gui/progress_window.h"
#include "qtsupport/first_paint.h"

namespace programmer {

class QtProgressServices;

class ProgrammerWindows : public QObject, private MainWindowServices {
  Q_OBJECT

 public:
  // Creates the main window and runs InitMainWindow. The start-up listing (ListAdaptersAtStart) and the
  // large sizes of the window's icon follow right after the main window's first paint, or come at its
  // first command if that is earlier. The boxes and file dialogs are injected so that tests can script
  // them. Nothing is shown yet.
  ProgrammerWindows(ProgrammerState& state, MessageBoxes& boxes, FileDialogs& files);
  // A worker still running is cancelled, and its end awaited while events go on being handled.
  ~ProgrammerWindows() override;

  MainWindow& Main() { return main_; }
  // The progress window while a run's window is up, else null.
  ProgressWindow* Progress() const { return progress_; }

  // Every command of the main window by its id, as its buttons and menu items call it: "О программе"
  // here, the rest through the core's DispatchCommand (refused while a run's worker may use the adapter,
  // except "Выход", which then waits for the worker's end).
  void DispatchCommand(int commandId);
  // The close box.
  void CloseRequested();
  // "Выход" was asked for while a worker was busy: the program ends once the worker has ended.
  bool ExitRequested() const { return exitRequested_; }

  // Tells the user once that real adapters cannot be reached (`reason`, the detail below the text): an
  // error box owned by the main window.
  void TellAdaptersUnavailable(const std::string& reason);

  // Cancels a running worker and handles events until it has ended (used on the way out of the program).
  void WaitForWorker();

  // Whether the work after the first paint is done: the start-up listing has filled the "Открыть порт"
  // items and the icon has all its sizes.
  bool AfterFirstPaintDone() const { return afterFirstPaint_->Done(); }

 signals:
  // The progress window has been created and its worker started, when the system could create it
  // (emitted before its modal loop runs).
  void ProgressWindowStarted(ProgressWindow* window);
  // A worker has ended and been joined.
  void WorkerFinished();

 private:
  // MainWindowServices, on the GUI thread.
  void SetTitle(const std::string& title) override;
  void ShowError(const std::string& text) override;
  void ShowError(const std::string& text, const std::string& detail) override;
  void SetMenuItem(int commandId, const std::string& text, bool enabled) override;
  bool IsOptionChecked(int controlId) const override;
  void SetOptionChecked(int controlId, bool checked) override;
  std::optional<std::filesystem::path> ChooseFile(FileDialogKind kind,
                                                  const std::filesystem::path& initial) override;
  void RunProgressWindow() override;
  void EndMainWindow(int result) override;

  void ShowAbout();
  void OnWorkerEnded();
  void RequestExitAfterWorker();
  // Makes the main window's commands and cursor follow the run and a pending exit.
  void ApplyCommandState();

  ProgrammerState& state_;
  MessageBoxes& boxes_;
  FileDialogs& files_;
  MainWindow main_;
  qtsupport::AfterFirstPaint* afterFirstPaint_;  // a child of main_
  QPointer<ProgressWindow> progress_;
  std::shared_ptr<QtProgressServices> progressServices_;
  bool exitRequested_ = false;
  bool quitting_ = false;  // WaitForWorker: the program is ending, no box comes up any more

  friend class QtProgressServices;
};

// Converts between the core's paths and Qt's file names (the local 8-bit encoding of file names).
QString ToQString(const std::filesystem::path& path);
std::filesystem::path ToPath(const QString& name);

}  // namespace programmer
