// Input widgets that take only what the adapter can hold: characters of the Windows-1251 code page.
// A character outside it is refused where it is typed or pasted (the field stays as it was), never
// replaced or dropped silently later.
#pragma once

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>
#include <QValidator>

namespace configurator {

// True when every character of `text` has a Windows-1251 byte.
bool TextFitsCp1251(const QString& text);

// Validator for the edit boxes: a text with a character outside the code page is Invalid, and so is
// input that makes the text longer than `byteLimit` bytes, so the edit box refuses the key press or the
// paste that would bring it in. The limit binds the user only: a longer text the adapter holds is shown
// whole (the box's own maxLength would cut it and write the cut text back) and can be shortened.
class Cp1251Validator : public QValidator {
  Q_OBJECT
 public:
  Cp1251Validator(QLineEdit* edit, int byteLimit);
  State validate(QString& input, int& pos) const override;
  int ByteLimit() const { return byteLimit_; }
  // Call ahead of putting a text into the box from the program (the adapter's data): that text is
  // accepted whatever its length.
  void AcceptProgramText(const QString& text) { previousLength_ = int(text.size()); }

 private:
  int byteLimit_;
  // Byte length of the box's text before the change being validated (the box already holds the new
  // text while it asks).
  int previousLength_ = 0;
};

// The memo of the User Area text: a plain text box that refuses typed, pasted, dropped or composed text
// holding a character outside the code page. The text as a whole is never rewritten. The control
// pictures it shows for a lone CR or LF of the adapter's text (QtFormView) are outside the code page too,
// so they cannot be typed or pasted: in the memo they stand only for bytes read from the adapter.
class Cp1251Memo : public QPlainTextEdit {
  Q_OBJECT
 public:
  using QPlainTextEdit::QPlainTextEdit;

 signals:
  // A piece of input was refused (the widget also beeps).
  void inputRefused(const QString& text);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  bool Refuse(const QString& text);
};

}  // namespace configurator
