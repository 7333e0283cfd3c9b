// Start-up measurement (benchmarks/desktop/startup_figures): when the environment variable
// Q7_FIRST_PAINT_EXIT is set, the program prints "first-paint <microseconds since the epoch>" on stdout as
// soon as its first window has been painted and flushed to the screen, then quits. The measuring script
// takes the time before it launches the program, so the figure includes loading the libraries. Without
// the variable nothing changes.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cstdio>

namespace qtsupport {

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
        QApplication::exit(0);
      });
    }
    return false;
  }

 private:
  bool seen_ = false;
};

// Call once the application object exists.
inline void ExitAtFirstPaintWhenMeasured(QApplication& app) {
  if (qEnvironmentVariableIsSet("Q7_FIRST_PAINT_EXIT")) app.installEventFilter(new FirstPaintExit(&app));
}

}  // namespace qtsupport
