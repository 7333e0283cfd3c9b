// Ulvenstack, the adapter configurator: chooses the adapter backend (--bench DIR, --d2xx[=PATH], real
// adapters otherwise), then runs the main form until it is closed.
#include <QIcon>
#include <QStyleFactory>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "adapter/backend.h"
#include "configurator/gui/ulvenstack.h"
#include "qtsupport/first_paint.h"
#include "qtsupport/translation.h"

int main(int argc, char** argv) {
  // Answered before Qt starts, so it needs no display. Q7_VERSION is the CMake project's version.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("ulvenstack %s\n", Q7_VERSION);
      return 0;
    }
  }
  adapter::BackendOptions options;
  std::string optionError;
  const bool optionsRead = adapter::TakeBackendOptions(argc, argv, options, optionError);

  configurator::UlvenstackApplication app(argc, argv);
  QApplication::setApplicationName("Ulvenstack");
  QApplication::setOrganizationName("Ulvenstack");
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  QApplication::setWindowIcon(QIcon(":/ulvenstack/ulvenstack.png"));
  qtsupport::InstallQtRussian(app);  // without Qt's translations installed, Qt's own texts stay English
  qtsupport::ExitAtFirstPaintWhenMeasured(app);  // only for the start-up figures

  try {
    if (!optionsRead) {
      configurator::MakeBox(configurator::BoxKind::Failure, optionError)->exec();
      return 2;
    }
    // Without USB support on the machine the program still runs, with no adapters, and says so once.
    adapter::StartedBackend started = adapter::StartBackend(options);
    if (!started.library) {
      configurator::MakeBox(configurator::BoxKind::Failure, "Нет доступа к адаптерам: " + started.error)
          ->exec();
      return 1;
    }
    configurator::Ulvenstack ulvenstack(*started.library, configurator::MakerInfo::LoadInstalled());
    ulvenstack.Start();
    if (!started.unavailable.empty()) ulvenstack.TellAdaptersUnavailable(started.unavailable);
    return app.exec();
  } catch (const std::exception& e) {
    configurator::ShowExceptionBox(e.what());
    return 1;
  }
}
