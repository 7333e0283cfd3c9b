// Loaded into quorin7box or ulvenstack with LD_PRELOAD by benchmarks/desktop/startup_figures, so that the
// programs themselves carry nothing for the start-up figures. When the program makes its application
// object, Qt runs the start-up function registered here, which watches for the first window painted; the
// program then prints "first-paint <microseconds since the epoch>" on stdout and quits. The measuring
// script takes the time before it launches the program, so the figure includes loading the libraries.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>

namespace {

class FirstPaintExit : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!seen_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow()) {
      seen_ = true;
      // A window paints all its widgets and flushes them in one go; the zero timer runs after that.
      QTimer::singleShot(0, this, [] {
        const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
            std::chrono::system_clock::now().time_since_epoch());
        std::printf("first-paint %lld\n", static_cast<long long>(now.count()));
        std::fflush(stdout);
        QCoreApplication::exit(0);
      });
    }
    return false;
  }

 private:
  bool seen_ = false;
};

void WatchFirstPaint() {
  QCoreApplication* app = QCoreApplication::instance();
  app->installEventFilter(new FirstPaintExit(app));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(WatchFirstPaint)
