// ulvenstack-startup LAUNCHED_AT_NS [--bench DIR | --d2xx[=PATH]]: starts the configurator exactly as the
// program does (application object, backend, form creation with the first device search, show), stops
// at the form's first paint, and prints how long that took since LAUNCHED_AT_NS (CLOCK_REALTIME, taken by
// the caller just before starting this process) and the process's peak memory.
#include <sys/resource.h>

#include <QApplication>
#include <QEvent>
#include <QSettings>
#include <QStyleFactory>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "adapter/program_options.h"
#include "configurator/gui/ulvenstack.h"

namespace {

long long RealtimeNs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// Quits the loop on the first paint of the watched window.
class FirstPaint : public QObject {
 public:
  long long paintedAt = 0;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && paintedAt == 0) {
      paintedAt = RealtimeNs();
      QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const long long mainAt = RealtimeNs();
  if (argc < 2) {
    std::fprintf(stderr, "usage: ulvenstack-startup LAUNCHED_AT_NS [--bench DIR | --d2xx[=PATH]]\n");
    return 2;
  }
  const long long launchedAt = std::atoll(argv[1]);
  const adapter::ProgramOptions options = adapter::ReadProgramOptions(
      std::vector<std::string>(argv + 2, argv + argc), adapter::OptionRules::CommandLine());
  if (!options.error.empty()) {
    std::fprintf(stderr, "ulvenstack-startup: %s\n", options.error.c_str());
    return 2;
  }
  int qtArgc = 1;
  configurator::UlvenstackApplication app(qtArgc, argv);
  QApplication::setApplicationName("Ulvenstack");
  QApplication::setOrganizationName("Ulvenstack");
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  std::string error;
  auto library = adapter::CreateBackend(options.backend, error);
  if (!library) {
    std::fprintf(stderr, "ulvenstack-startup: %s\n", error.c_str());
    return 1;
  }
  QSettings settings;
  configurator::Ulvenstack ulvenstack(*library, configurator::MakerInfo::Load(settings));
  FirstPaint watch;
  ulvenstack.Form().installEventFilter(&watch);
  ulvenstack.Start();
  QTimer::singleShot(10000, &app, &QCoreApplication::quit);  // never hang
  app.exec();
  if (watch.paintedAt == 0) {
    std::fprintf(stderr, "ulvenstack-startup: the form was never painted\n");
    return 1;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("startup_ms %.1f in_process_ms %.1f peak_rss_mb %.1f\n", (watch.paintedAt - launchedAt) / 1e6,
              (watch.paintedAt - mainAt) / 1e6, usage.ru_maxrss / 1024.0);
  return 0;
}
