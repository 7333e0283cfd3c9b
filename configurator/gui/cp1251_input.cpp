#include "configurator/gui/cp1251_input.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>

#include "configurator/core/cp1251.h"

namespace configurator {

bool TextFitsCp1251(const QString& text) { return FitsCp1251(text.toUtf8().toStdString()); }

Cp1251Validator::Cp1251Validator(QLineEdit* edit, int byteLimit)
    : QValidator(edit), byteLimit_(byteLimit), previousLength_(int(edit->text().size())) {
  // Every character of the code page is one byte, so the text's length is its byte count.
  connect(edit, &QLineEdit::textChanged, this,
          [this](const QString& text) { previousLength_ = int(text.size()); });
}

QValidator::State Cp1251Validator::validate(QString& input, int&) const {
  const auto length = Cp1251Length(input.toUtf8().toStdString());
  if (!length) return Invalid;
  const auto bytes = static_cast<qsizetype>(*length);
  if (bytes > byteLimit_ && bytes > previousLength_) return Invalid;
  return Acceptable;
}

bool Cp1251Memo::Refuse(const QString& text) {
  if (text.isEmpty() || TextFitsCp1251(text)) return false;
  QApplication::beep();
  emit inputRefused(text);
  return true;
}

void Cp1251Memo::keyPressEvent(QKeyEvent* event) {
  // Keys that bring no text (arrows, Backspace, shortcuts) and control characters pass; a printable
  // character outside the code page is swallowed.
  const QString text = event->text();
  if (!text.isEmpty() && text.at(0).isPrint() && Refuse(text)) {
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void Cp1251Memo::inputMethodEvent(QInputMethodEvent* event) {
  if (Refuse(event->commitString())) {
    // Keep the preedit cleared but commit nothing.
    QInputMethodEvent empty;
    QPlainTextEdit::inputMethodEvent(&empty);
    event->accept();
    return;
  }
  QPlainTextEdit::inputMethodEvent(event);
}

bool Cp1251Memo::canInsertFromMimeData(const QMimeData* source) const {
  return source->hasText() && QPlainTextEdit::canInsertFromMimeData(source);
}

void Cp1251Memo::insertFromMimeData(const QMimeData* source) {
  if (!source->hasText() || Refuse(source->text())) return;
  QPlainTextEdit::insertFromMimeData(source);
}

}  // namespace configurator
