// The programmer's window operations that are not toolkit work: the title, the start-up listing, the
// command dispatch, the start of a run, its cancellation and the end of its worker.
//
// Typical flow in the GUI (all on the GUI thread unless noted):
//   main window created      -> InitMainWindow
//   main window first painted
//   (or its first command)   -> ListAdaptersAtStart
//   menu / button command    -> DispatchCommand (or the named routine directly)
//   "Программирование"       -> StartProgramming -> main.RunProgressWindow() (modal) whose creation calls
//                               InitProgressWindow(state, progressServices): the worker starts
//   worker thread            -> the adapter's lock (a wait while its EEPROM is being changed), progress
//                               reports, then progress.RequestClose() on a completed run (after the error
//                               box of a failed adapter call, if any), and always progress.WorkerEnded()
//                               last
//   "Отмена"                 -> CancelProgramming: the window closes at once, the worker stops on its own
//   WorkerEnded arrives      -> FinishWorker: joins; the adapter commands are available again; a failed
//                               library call the progress window could not show (a cancelled run) is
//                               shown in the main window
// While state.worker.Busy(), the GUI refuses "Программирование", "Сброс", "Поиск устройств", "Открыть
// порт" and "Открыть", and defers "Выход" until the worker has ended (the core routines also refuse,
// returning false).
#pragma once

#include <memory>
#include <string>

#include "programmer/core/services.h"
#include "programmer/core/state.h"

namespace programmer {

// The main window title: "Quorin7Box    ", the open adapter's description (UTF-8) while an adapter is
// open, then TitleSuffix.
std::string ComposeTitleText(const ProgrammerState& state);
// Sets that title through the services.
void ComposeTitle(const ProgrammerState& state, MainWindowServices& main);

// Creation of the main window: checks "Задержка пуска" and "Кварц > 100кГц". The icon and the menu are
// the GUI's.
void InitMainWindow(ProgrammerState& state, MainWindowServices& main);

// The start-up listing: sets up the DeviceNames table and lists the adapters once, silently, into the
// "Открыть порт" items. Opens no adapter. The window runs it right after its first paint (a listing of
// real adapters takes USB transfers that need not delay the window), and before any command it handles.
void ListAdaptersAtStart(ProgrammerState& state, MainWindowServices& main);

// Runs the operation of a main window command id (low 16 bits of the command); other ids, Esc (IDCANCEL)
// and Enter (IDOK) among them, are ignored. IDM_ABOUT is the GUI's own (returns false for it). Returns
// true when the id was handled. The title is rebuilt after "Открыть", and after the link's commands when
// they say it changed (LinkResult).
bool DispatchCommand(ProgrammerState& state, MainWindowServices& main, int commandId);

// "Программирование": updates ConfigWord; "Не выбран порт" without an open adapter, then "Не найден файл"
// without a program file, then the message of a malformed Intel HEX file; otherwise runs the progress
// window. Returns false when it refused (or a worker is busy).
bool StartProgramming(ProgrammerState& state, MainWindowServices& main);

// Creation of the progress window (GUI thread): range 0..1025 and step 1 through `progress`, clears
// CancelRequested, marks the window open and starts the worker. The worker holds the lock of the
// adapter's physical chip for the run, shared with other runs (common/adapter_lock.h): while the EEPROM is
// being changed it waits first, the phase text saying so, and gives up after state.AdapterLockWait with
// an error box (RunOutcome::AdapterBusy) or at "Отмена" (RunOutcome::Cancelled), sending nothing either
// way; then it runs RunProgramming. False when a worker is still busy or the system could not create the
// worker's thread (nothing started).
bool InitProgressWindow(ProgrammerState& state, std::shared_ptr<ProgressServices> progress);

// A command of the progress window: for IDC_CANCEL sets CancelRequested, stops further reports and asks
// the window to close (progress.RequestClose()). Never waits for the worker.
void CancelProgramming(ProgrammerState& state, ProgressServices& progress, int commandId);

// After the worker's WorkerEnded notification has arrived on the GUI thread: joins it (returns at once).
void FinishWorker(ProgrammerState& state);
// The same, then the run's remembered failed library call, when the progress window did not show it
// (RunCallLog::failureShown: "Отмена" had closed it), in the main window's error box with the library's
// detail: the same text as on the progress window (AdapterErrorText). A cancelled run stays cancelled.
void FinishWorker(ProgrammerState& state, MainWindowServices& main);

}  // namespace programmer
