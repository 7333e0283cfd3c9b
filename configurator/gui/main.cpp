// Ulvenstack, the adapter configurator: chooses the adapter backend (--bench DIR, --d2xx[=PATH], real
// adapters otherwise), then runs the main form until it is closed. Qt's own options go to Qt.
#include <QIcon>
#include <QStyleFactory>
#include <exception>
#include <memory>

#include "configurator/gui/ulvenstack.h"
#include "qtsupport/window_program.h"

int main(int argc, char** argv) {
  qtsupport::WindowProgram program;
  program.command = "ulvenstack";
  program.purpose = "The adapter configurator: reads, edits and writes the EEPROM of FTDI adapters.";
  program.exitCodes = "Exit codes: 0 the form was closed; 1 no adapter backend could be started; 2 usage.";
  // QApplication keeps references to the argument count and array, so the count is taken by
  // reference and must outlive the application object.
  program.makeApplication = [](int& qtArgc, char** qtArgv) -> std::unique_ptr<QApplication> {
    auto app = std::make_unique<configurator::UlvenstackApplication>(qtArgc, qtArgv);
    QApplication::setOrganizationName("Ulvenstack");
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    return app;
  };
  program.applicationName = QStringLiteral("Ulvenstack");
  program.icon = [] { return QIcon(":/ulvenstack/ulvenstack.png"); };
  program.showStartFailure = [](const QString& text) {
    // The temporary that owns the box lives until the end of the full expression, so the box
    // exists for as long as exec() runs.
    configurator::MakeBox(configurator::BoxKind::Failure, text.toStdString())->exec();
  };
  // The configurator object is a local of this callback: it lives through the event loop and is
  // destroyed before `started`, which belongs to the caller and holds the library it works on.
  program.run = [](QApplication& app, adapter::StartedBackend& started) {
    configurator::Ulvenstack ulvenstack(*started.library, configurator::MakerInfo::LoadInstalled());
    ulvenstack.Start();
    // Told after Start, so start-up has already run when this message comes; an empty text means
    // there is nothing to tell.
    if (!started.unavailable.empty()) ulvenstack.TellAdaptersUnavailable(started.unavailable);
    return app.exec();
  };
  program.onException = [](const std::exception& e) {
    configurator::ShowExceptionBox(e.what());
    return 1;
  };
  return qtsupport::RunWindowProgram(argc, argv, program);
}
