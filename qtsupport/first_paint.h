// Work a window program does not need before its first window is on the screen (the silent listing of
// adapters into a menu, Qt's Russian catalogue) is done right after that window's first paint: the window
// appears as soon as a bare Qt window would, and the work is done before the user can reach what it fills.
#pragma once

#include <QObject>
#include <functional>

class QApplication;
class QWidget;

namespace qtsupport {

// Calls `work` once on the GUI thread, right after `window` (a top-level widget), or with the application
// given any top-level widget, has been painted for the first time and flushed to the screen: the first
// paint queues the call, which runs as soon as the event loop is back (after the events posted before it),
// ahead of the user's input that follows the paint. Nothing is called when the window (the application) is
// destroyed before. `Now()` does the work at once instead, for what needs it earlier; after it, or after the
// work has run, the watcher does nothing more.
class AfterFirstPaint : public QObject {
 public:
  AfterFirstPaint(QWidget& window, std::function<void()> work);
  AfterFirstPaint(QApplication& app, std::function<void()> work);
  // Runs the work unless it has run already. Returns true when it ran now.
  bool Now();
  bool Done() const { return done_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QObject& watched_;
  const bool anyWindow_;
  std::function<void()> work_;
  bool queued_ = false;
  bool done_ = false;
};

}  // namespace qtsupport
