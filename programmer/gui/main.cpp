// quorin7box: the programmer's windows. Options: --bench DIR (the simulated bench) or --d2xx[=PATH] (the
// vendor's library); real adapters through libftdi1 otherwise. The rest of the arguments go to Qt.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "adapter/backend.h"
#include "programmer/core/state.h"
#include "programmer/core/texts.h"
#include "programmer/gui/dialogs.h"
#include "programmer/gui/main_window.h"
#include "programmer/gui/programmer_windows.h"
#include "qtsupport/first_paint.h"
#include "qtsupport/translation.h"

int main(int argc, char** argv) {
  // Answered before Qt starts, so it needs no display. Q7_VERSION is the CMake project's version.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("quorin7box %s\n", Q7_VERSION);
      return 0;
    }
  }
  adapter::BackendOptions options;
  std::string error;
  const bool optionsOk = adapter::TakeBackendOptions(argc, argv, options, error);

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quorin7Box"));
  QApplication::setDesktopFileName(QStringLiteral("quorin7box"));
  QApplication::setWindowIcon(programmer::ProgramIcon());
  qtsupport::InstallQtRussian(app);  // without Qt's translations installed, Qt's own texts stay English
  qtsupport::ExitAtFirstPaintWhenMeasured(app);  // only for the start-up figures

  programmer::QtMessageBoxes boxes;
  // Without USB support on the machine the program still runs, with no adapters, and says so once.
  adapter::StartedBackend started;
  if (optionsOk) {
    started = adapter::StartBackend(options);
    error = started.error;
  }
  std::unique_ptr<adapter::AdapterLibrary> library = std::move(started.library);
  if (!library) {
    boxes.Show(nullptr, QString::fromUtf8(programmer::texts::kErrorCaption),
               QStringLiteral("Нет доступа к адаптерам: %1").arg(QString::fromStdString(error)),
               programmer::BoxIcon::Error);
    return 1;
  }

  programmer::QtFileDialogs files;
  programmer::ProgrammerState state(*library);
  state.BackendArgs = adapter::BackendArguments(options);
  {
    programmer::ProgrammerWindows windows(state, boxes, files);
    QObject::connect(&windows.Main(), &programmer::MainWindow::Ended, &app, [] { QApplication::quit(); });
    windows.Main().show();
    if (!started.unavailable.empty()) windows.TellAdaptersUnavailable(started.unavailable);
    QApplication::exec();
    windows.WaitForWorker();
  }
  return 0;
}
