// Ulvenstack, the adapter configurator: chooses the adapter backend (--bench DIR, --d2xx[=PATH], real
// adapters otherwise), then runs the main form until it is closed.
#include <QIcon>
#include <QSettings>
#include <QStyleFactory>
#include <exception>
#include <memory>

#include "adapter/backend.h"
#include "configurator/gui/ulvenstack.h"

int main(int argc, char** argv) {
  adapter::BackendOptions options;
  std::string optionError;
  const bool optionsRead = adapter::TakeBackendOptions(argc, argv, options, optionError);

  configurator::UlvenstackApplication app(argc, argv);
  QApplication::setApplicationName("Ulvenstack");
  QApplication::setOrganizationName("Ulvenstack");
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  QApplication::setWindowIcon(QIcon(":/ulvenstack/ulvenstack.png"));

  try {
    if (!optionsRead) {
      configurator::MakeBox(configurator::BoxKind::Failure, optionError)->exec();
      return 2;
    }
    std::string backendError;
    std::unique_ptr<adapter::AdapterLibrary> library = adapter::CreateBackend(options, backendError);
    if (!library) {
      configurator::MakeBox(configurator::BoxKind::Failure,
                            "Нет доступа к адаптерам: " + backendError)
          ->exec();
      return 1;
    }
    QSettings settings;
    configurator::Ulvenstack ulvenstack(*library, configurator::MakerInfo::Load(settings));
    ulvenstack.Start();
    return app.exec();
  } catch (const std::exception& e) {
    configurator::ShowExceptionBox(e.what());
    return 1;
  }
}
