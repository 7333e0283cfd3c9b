// quorin7box: the programmer's windows. Options: --bench DIR (the simulated bench) or --d2xx[=PATH] (the
// vendor's library); real adapters through libftdi1 otherwise. Qt's own options go to Qt.
#include <QApplication>
#include <memory>

#include "programmer/core/state.h"
#include "programmer/core/texts.h"
#include "programmer/gui/dialogs.h"
#include "programmer/gui/main_window.h"
#include "programmer/gui/programmer_windows.h"
#include "qtsupport/window_program.h"

int main(int argc, char** argv) {
  programmer::QtMessageBoxes boxes;
  qtsupport::WindowProgram program;
  program.command = "quorin7box";
  program.purpose = "The programmer's window: programs KR1878VE1 chips through an FTDI adapter.";
  program.exitCodes = "Exit codes: 0 the window was closed; 1 no adapter backend could be started; 2 usage.";
  program.makeApplication = [&](int& qtArgc, char** qtArgv) {
    auto app = std::make_unique<QApplication>(qtArgc, qtArgv);
    QApplication::setDesktopFileName(QStringLiteral("quorin7box"));
    return app;
  };
  program.applicationName = QStringLiteral("Quorin7Box");
  // The boxes, dialogs and the progress window: the sizes a window starts with are theirs.
  program.icon = [] { return programmer::ProgramIcon(programmer::kFirstIconSizes); };
  program.showStartFailure = [&](const QString& text) {
    boxes.Show(nullptr, QString::fromUtf8(programmer::texts::kErrorCaption), text,
               programmer::BoxIcon::Error);
  };
  program.run = [&](QApplication& app, adapter::StartedBackend& started) {
    programmer::QtFileDialogs files;
    programmer::ProgrammerState state(*started.library);
    state.BackendArgs = adapter::BackendArguments(started.options);
    programmer::ProgrammerWindows windows(state, boxes, files);
    QObject::connect(&windows.Main(), &programmer::MainWindow::Ended, &app, [] { QApplication::quit(); });
    windows.Main().show();
    if (!started.unavailable.empty()) windows.TellAdaptersUnavailable(started.unavailable);
    QApplication::exec();
    windows.WaitForWorker();
    return 0;
  };
  return qtsupport::RunWindowProgram(argc, argv, program);
}
