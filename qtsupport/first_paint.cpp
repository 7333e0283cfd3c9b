#include "qtsupport/first_paint.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <utility>

namespace qtsupport {

namespace {

const QEvent::Type kRunEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

AfterFirstPaint::AfterFirstPaint(QWidget& window, std::function<void()> work)
    : QObject(&window), watched_(window), anyWindow_(false), work_(std::move(work)) {
  watched_.installEventFilter(this);
}

AfterFirstPaint::AfterFirstPaint(QApplication& app, std::function<void()> work)
    : QObject(&app), watched_(app), anyWindow_(true), work_(std::move(work)) {
  watched_.installEventFilter(this);
}

bool AfterFirstPaint::Now() {
  if (done_) return false;
  done_ = true;
  watched_.removeEventFilter(this);
  if (work_) work_();
  return true;
}

bool AfterFirstPaint::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Paint && !queued_ && !done_) {
    const bool window = anyWindow_ ? watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()
                                   : watched == &watched_;
    if (window) {
      queued_ = true;
      // The paint goes on and the window is flushed to the screen before the event loop takes the next
      // posted event; at low priority the call also lets what was posted before it go first. The watcher
      // is a child of what it watches, so the call is dropped with it.
      QCoreApplication::postEvent(this, new QEvent(kRunEvent), Qt::LowEventPriority);
    }
  }
  return QObject::eventFilter(watched, event);
}

bool AfterFirstPaint::event(QEvent* event) {
  if (event->type() != kRunEvent) return QObject::event(event);
  Now();
  return true;
}

}  // namespace qtsupport
