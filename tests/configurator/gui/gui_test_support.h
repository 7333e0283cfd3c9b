// Shared pieces of the Ulvenstack window tests: scripted message boxes, and the real form built over the
// recording fake of the adapter library.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "configurator/core/dialogs.h"
#include "configurator/gui/ulvenstack.h"
#include "tests/adapter/fake_adapter_library.h"

namespace configurator::testing {

// Message boxes that record what they were asked and give scripted answers (Yes when none is left).
class ScriptedDialogs : public Dialogs {
 public:
  std::vector<std::pair<BoxKind, std::string>> shown;
  std::deque<bool> answers;

  bool Show(BoxKind kind, const std::string& text) override {
    shown.emplace_back(kind, text);
    if (answers.empty()) return true;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const auto& box : shown) texts.push_back(box.second);
    return texts;
  }
};

// The real form over a fake library, created (OnCreate run) but not shown unless a test shows it.
struct FakeForm {
  adapter::testing::FakeAdapterLibrary library;
  ScriptedDialogs dialogs;
  std::unique_ptr<Ulvenstack> app;

  explicit FakeForm(std::function<void(adapter::testing::FakeAdapterLibrary&)> setUp = {}) {
    if (setUp) setUp(library);
    app = std::make_unique<Ulvenstack>(library, MakerInfo::Defaults(), &dialogs);
    app->Create();
  }
  MainForm& form() { return app->Form(); }
  FormView& view() { return app->View(); }
};

// Types `text` into `widget` one character (code point) at a time, as a keyboard or input method
// delivers it: a key press carrying the character, then the release. Unlike QTest::keyClicks it takes
// any character, not only Latin-1.
inline void TypeText(QWidget* widget, const QString& text) {
  for (char32_t c : text.toUcs4()) {
    const QString one = QString::fromUcs4(&c, 1);
    const int key = c == '\r' || c == '\n' ? int(Qt::Key_Return) : c == '\b' ? int(Qt::Key_Backspace) : 0;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, one);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, one);
    QApplication::sendEvent(widget, &release);
  }
}

// Runs `onModal` on the first modal window that opens after this call, from a 10 ms timer armed before the
// action that opens it (which blocks inside the window's exec()). Gives up after `timeoutMs`.
inline void OnNextModal(std::function<void(QWidget*)> onModal, int timeoutMs = 5000) {
  auto* timer = new QTimer(qApp);
  auto waited = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, waited, onModal, timeoutMs] {
    *waited += 10;
    if (QWidget* modal = QApplication::activeModalWidget()) {
      timer->stop();
      timer->deleteLater();
      onModal(modal);
    } else if (*waited > timeoutMs) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start(10);
}

}  // namespace configurator::testing
