#include "programmer/gui/programmer_windows.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <atomic>
#include <vector>

#include "adapter/backend.h"
#include "programmer/core/ids.h"
#include "programmer/core/link.h"
#include "programmer/core/texts.h"
#include "programmer/core/windows.h"
#include "programmer/gui/progress_bar.h"

namespace programmer {

QString ToQString(const std::filesystem::path& path) {
  return QFile::decodeName(QByteArray::fromStdString(path.string()));
}

std::filesystem::path ToPath(const QString& name) {
  return std::filesystem::path(QFile::encodeName(name).toStdString());
}

// The progress window's services for one run. The worker calls them; each report is carried over to the
// GUI thread (where `context` lives) and handled there before the worker goes on. Once the window has
// ended, reports are dropped without waiting.
class QtProgressServices : public ProgressServices, public std::enable_shared_from_this<QtProgressServices> {
 public:
  QtProgressServices(ProgrammerWindows* context, ProgressWindow* window)
      : context_(context), window_(window) {}

  // GUI thread: the window has ended; from now on every report is dropped.
  void Detach() { open_.store(false, std::memory_order_release); }

  void SetPhaseText(const std::string& text) override {
    Report([text](ProgressWindow& w, ProgrammerWindows&) { w.SetPhaseText(QString::fromStdString(text)); });
  }
  void SetRange(int minimum, int maximum) override {
    Report(
        [minimum, maximum](ProgressWindow& w, ProgrammerWindows&) { w.Bar()->SetRange(minimum, maximum); });
  }
  void SetStep(int step) override {
    Report([step](ProgressWindow& w, ProgrammerWindows&) { w.Bar()->SetStep(step); });
  }
  void StepIt() override {
    Report([](ProgressWindow& w, ProgrammerWindows&) { w.Bar()->StepIt(); });
  }
  void ShowError(const std::string& text) override {
    Report([text](ProgressWindow& w, ProgrammerWindows& windows) {
      windows.boxes_.Show(&w, QString::fromUtf8(texts::kErrorCaption), QString::fromStdString(text),
                          BoxIcon::Error);
    });
  }
  void ShowError(const std::string& text, const std::string& detail) override {
    Report([text, detail](ProgressWindow& w, ProgrammerWindows& windows) {
      windows.boxes_.Show(&w, QString::fromUtf8(texts::kErrorCaption), QString::fromStdString(text),
                          BoxIcon::Error, QString::fromStdString(detail));
    });
  }
  // Both posts keep this object alive until they are handled, and are handled only while `context` lives
  // (a post to a destroyed receiver is dropped); the window is looked at on the GUI thread alone.
  void RequestClose() override {
    QMetaObject::invokeMethod(
        context_,
        [self = shared_from_this()] {
          if (self->window_) self->window_->End(1);
        },
        Qt::QueuedConnection);
  }
  void WorkerEnded() override {
    QMetaObject::invokeMethod(
        context_, [self = shared_from_this()] { self->context_->OnWorkerEnded(); }, Qt::QueuedConnection);
  }

 private:
  template <typename F>
  void Report(F apply) {
    if (!open_.load(std::memory_order_acquire)) return;
    auto run = [this, apply] {
      if (open_.load(std::memory_order_acquire) && window_ && !window_->HasEnded())
        apply(*window_, *context_);
    };
    if (QThread::currentThread() == context_->thread()) {
      run();  // the window's own set-up (range and step ahead of the worker's start)
    } else {
      QMetaObject::invokeMethod(context_, run, Qt::BlockingQueuedConnection);
    }
  }

  ProgrammerWindows* const context_;
  const QPointer<ProgressWindow> window_;  // read on the GUI thread only
  std::atomic<bool> open_{true};
};

ProgrammerWindows::ProgrammerWindows(ProgrammerState& state, MessageBoxes& boxes, FileDialogs& files)
    : state_(state), boxes_(boxes), files_(files) {
  main_.SetCommandHandler([this](int id) { DispatchCommand(id); });
  main_.SetCloseHandler([this] { CloseRequested(); });
  InitMainWindow(state_, *this);
  afterFirstPaint_ = new qtsupport::AfterFirstPaint(main_, [this] {
    ListAdaptersAtStart(state_, *this);
    main_.setWindowIcon(ProgramIcon());  // the large sizes as well, for the desktop's larger views
  });
}

ProgrammerWindows::~ProgrammerWindows() { WaitForWorker(); }

void ProgrammerWindows::WaitForWorker() {
  if (!state_.worker.Busy()) return;
  quitting_ = true;
  state_.CancelRequested.store(true);
  if (progressServices_) progressServices_->Detach();
  if (progress_) progress_->End(1);
  // The worker's last act posts WorkerEnded to this thread; handling it joins the worker.
  while (state_.worker.Busy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

namespace {

// The commands that touch the adapter or the file choices the worker reads.
constexpr int kRunCommands[] = {IDC_PROGRAM, IDC_RESET,   IDM_OPEN,    IDM_FIND_DEVICES,
                                IDM_DEVICE1, IDM_DEVICE2, IDM_DEVICE3, IDM_DEVICE4};
// The commands that stay while a run ends, until "Выход" has been asked for.
constexpr int kLastingCommands[] = {IDC_EXIT, IDM_EXIT, IDM_ABOUT};

bool IsExit(int commandId) { return commandId == IDC_EXIT || commandId == IDM_EXIT; }

}  // namespace

void ProgrammerWindows::DispatchCommand(int commandId) {
  afterFirstPaint_->Now();  // every command finds the "Открыть порт" items filled
  if (exitRequested_ || QApplication::activeModalWidget() != nullptr) return;
  if (commandId == IDM_ABOUT) {
    ShowAbout();
    return;
  }
  if (state_.worker.Busy()) {
    if (IsExit(commandId)) RequestExitAfterWorker();
    return;
  }
  ::programmer::DispatchCommand(state_, *this, commandId);
}

void ProgrammerWindows::CloseRequested() {
  if (exitRequested_) return;
  if (state_.worker.Busy()) {
    RequestExitAfterWorker();
    return;
  }
  CloseProgrammer(state_, *this);
}

void ProgrammerWindows::RequestExitAfterWorker() {
  exitRequested_ = true;
  ApplyCommandState();
}

void ProgrammerWindows::ApplyCommandState() {
  const bool running = state_.worker.Busy() || progress_ != nullptr;
  for (int id : kRunCommands) main_.SetCommandAvailable(id, !running && !exitRequested_);
  for (int id : kLastingCommands) main_.SetCommandAvailable(id, !exitRequested_);
  if (running || exitRequested_) {
    main_.setCursor(Qt::BusyCursor);
  } else {
    main_.unsetCursor();
  }
}

void ProgrammerWindows::OnWorkerEnded() {
  // A failure of a cancelled run is named in the main window's error box, unless the program is on its
  // way out.
  if (quitting_ || main_.HasEnded()) {
    FinishWorker(state_);
  } else {
    FinishWorker(state_, *this);
  }
  ApplyCommandState();
  emit WorkerFinished();
  if (exitRequested_ && !main_.HasEnded()) CloseProgrammer(state_, *this);
}

void ProgrammerWindows::TellAdaptersUnavailable(const std::string& reason) {
  boxes_.Show(&main_, QString::fromUtf8(texts::kErrorCaption),
              QString::fromUtf8(adapter::kAdaptersUnavailableText), BoxIcon::Error,
              QString::fromStdString(reason));
}

void ProgrammerWindows::ShowAbout() {
  boxes_.Show(&main_, QString::fromUtf8(texts::kAboutCaption), QString::fromUtf8(texts::kAboutText),
              BoxIcon::None);
}

// --- MainWindowServices ------------------------------------------------------------------------------

void ProgrammerWindows::SetTitle(const std::string& title) { main_.SetTitle(QString::fromStdString(title)); }

void ProgrammerWindows::ShowError(const std::string& text) {
  boxes_.Show(&main_, QString::fromUtf8(texts::kErrorCaption), QString::fromStdString(text), BoxIcon::Error);
}

void ProgrammerWindows::ShowError(const std::string& text, const std::string& detail) {
  boxes_.Show(&main_, QString::fromUtf8(texts::kErrorCaption), QString::fromStdString(text), BoxIcon::Error,
              QString::fromStdString(detail));
}

void ProgrammerWindows::SetMenuItem(int commandId, const std::string& text, bool enabled) {
  main_.SetMenuItem(commandId, QString::fromStdString(text), enabled);
}

bool ProgrammerWindows::IsOptionChecked(int controlId) const { return main_.IsOptionChecked(controlId); }

void ProgrammerWindows::SetOptionChecked(int controlId, bool checked) {
  main_.SetOptionChecked(controlId, checked);
}

std::optional<std::filesystem::path> ProgrammerWindows::ChooseFile(FileDialogKind kind,
                                                                   const std::filesystem::path& initial) {
  const auto& table = kind == FileDialogKind::Program ? texts::kProgramFileFilters : texts::kDataFileFilters;
  const std::vector<texts::FileFilter> filters(std::begin(table), std::end(table));
  auto chosen = files_.OpenExistingFile(&main_, filters, initial.empty() ? QString() : ToQString(initial));
  if (!chosen) return std::nullopt;
  return ToPath(*chosen);
}

void ProgrammerWindows::RunProgressWindow() {
  ProgressWindow window(&main_);
  auto services = std::make_shared<QtProgressServices>(this, &window);
  progress_ = &window;
  progressServices_ = services;
  ApplyCommandState();
  window.SetCommandHandler([this, services](int id) {
    CancelProgramming(state_, *services, id);
    // A report the worker made before "Отмена" may still wait in the queue: it is dropped like every
    // report after it, so that nothing (an error box least of all) appears in a window that is closing.
    if (id == IDC_CANCEL) services->Detach();
  });
  // Placed at the origin of the main window's client area.
  window.move(main_.ClientOrigin());
  // A worker the system could not create leaves the window up, without progress, until "Отмена", as
  // when no worker runs at all.
  if (InitProgressWindow(state_, services) || !state_.worker.Busy()) {
    emit ProgressWindowStarted(&window);
    window.exec();
  }
  services->Detach();
  progress_ = nullptr;
  ApplyCommandState();
}

void ProgrammerWindows::EndMainWindow(int result) { main_.End(result); }

}  // namespace programmer
