// quorin7box: the programmer's windows. Options: --bench DIR (the simulated bench) or --d2xx[=PATH] (the
// vendor's library); real adapters through libftdi1 otherwise. The rest of the arguments go to Qt.
#include <QApplication>
#include <memory>
#include <string>

#include "adapter/backend.h"
#include "programmer/core/state.h"
#include "programmer/core/texts.h"
#include "programmer/gui/dialogs.h"
#include "programmer/gui/main_window.h"
#include "programmer/gui/programmer_windows.h"

int main(int argc, char** argv) {
  adapter::BackendOptions options;
  std::string error;
  const bool optionsOk = adapter::TakeBackendOptions(argc, argv, options, error);

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quorin7Box"));
  QApplication::setDesktopFileName(QStringLiteral("quorin7box"));
  QApplication::setWindowIcon(programmer::ProgramIcon());

  programmer::QtMessageBoxes boxes;
  std::unique_ptr<adapter::AdapterLibrary> library;
  if (optionsOk) library = adapter::CreateBackend(options, error);
  if (!library) {
    boxes.Show(nullptr, QString::fromUtf8(programmer::texts::kErrorCaption),
               QStringLiteral("Нет доступа к адаптерам: %1").arg(QString::fromStdString(error)),
               programmer::BoxIcon::Error);
    return 1;
  }

  programmer::QtFileDialogs files;
  programmer::ProgrammerState state(*library);
  {
    programmer::ProgrammerWindows windows(state, boxes, files);
    QObject::connect(&windows.Main(), &programmer::MainWindow::Ended, &app, [] { QApplication::quit(); });
    windows.Main().show();
    QApplication::exec();
    windows.WaitForWorker();
  }
  return 0;
}
