#include "configurator/gui/qt_form_view.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QtDebug>

#include "configurator/gui/cp1251_input.h"
#include "configurator/gui/form_look.h"
#include "configurator/gui/main_form.h"

namespace configurator {
namespace {

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
std::string ToUtf8(const QString& text) { return text.toUtf8().toStdString(); }

// The memo and the logic's text. The logic gives and takes one character per User Area byte, lines
// joined with CR LF, and every byte must come back as it went. Qt's text document keeps every such
// character but three: it takes a lone CR and a lone LF for line breaks (read back as CR LF, one byte
// more each, which may even push the text past the area), and its plain text turns the no-break space
// 0xA0 into a space. So a CR LF pair becomes the memo's line break; a lone CR or LF is shown as its
// control picture, which stands for that byte only; and the text is read back raw (toRawText), its
// line breaks (paragraph and line separators, as Enter and Shift+Enter make them) as CR LF. The pictures
// are no characters of the code page, so the user cannot type or paste them (Cp1251Memo).
constexpr char16_t kLoneCrPicture = 0x240D;  // ␍
constexpr char16_t kLoneLfPicture = 0x240A;  // ␊

QString MemoFromLogic(const std::string& text) {
  const QString s = FromUtf8(text);
  QString memo;
  memo.reserve(s.size());
  for (qsizetype i = 0; i < s.size(); ++i) {
    const char16_t c = s.at(i).unicode();
    if (c == u'\r' && i + 1 < s.size() && s.at(i + 1) == u'\n') {
      memo += u'\n';
      ++i;
    } else if (c == u'\r') {
      memo += QChar(kLoneCrPicture);
    } else if (c == u'\n') {
      memo += QChar(kLoneLfPicture);
    } else {
      memo += s.at(i);
    }
  }
  return memo;
}

std::string MemoToLogic(const QPlainTextEdit& memo) {
  const QString raw = memo.document()->toRawText();
  QString text;
  text.reserve(raw.size() + memo.document()->blockCount());
  for (const QChar c : raw) {
    switch (c.unicode()) {
      case QChar::ParagraphSeparator:
      case QChar::LineSeparator:
        text += u"\r\n";
        break;
      case kLoneCrPicture:
        text += u'\r';
        break;
      case kLoneLfPicture:
        text += u'\n';
        break;
      default:
        text += c;
    }
  }
  return ToUtf8(text);
}

template <typename W>
W* Find(const MainForm& form, std::string_view name) {
  W* widget = qobject_cast<W*>(form.Control(name));
  if (!widget)
    qWarning("Ulvenstack: the form has no control %.*s of that kind", int(name.size()), name.data());
  return widget;
}

QAction* FindItem(const MainForm& form, std::string_view name) {
  QAction* action = form.MenuItem(name);
  if (!action) qWarning("Ulvenstack: the menu has no item %.*s", int(name.size()), name.data());
  return action;
}

}  // namespace

void QtFormView::SetText(std::string_view control, const std::string& text) {
  QWidget* w = form_.Control(control);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    const QString value = FromUtf8(text);
    if (auto* validator = qobject_cast<const Cp1251Validator*>(edit->validator())) {
      const_cast<Cp1251Validator*>(validator)->AcceptProgramText(value);
    }
    edit->setText(value);
  } else if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) {
    memo->setPlainText(MemoFromLogic(text));
  } else if (auto* label = qobject_cast<QLabel*>(w)) {
    label->setText(FromUtf8(text));
    AutoSizeLabel(label);
  } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    button->setText(FromUtf8(text));
  } else {
    qWarning("Ulvenstack: no text control %.*s", int(control.size()), control.data());
  }
}

std::string QtFormView::GetText(std::string_view control) const {
  QWidget* w = form_.Control(control);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return ToUtf8(edit->text());
  if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) return MemoToLogic(*memo);
  if (auto* label = qobject_cast<QLabel*>(w)) return ToUtf8(label->text());
  if (auto* button = qobject_cast<QAbstractButton*>(w)) return ToUtf8(button->text());
  qWarning("Ulvenstack: no text control %.*s", int(control.size()), control.data());
  return {};
}

void QtFormView::SetItemIndex(std::string_view control, int index) {
  if (auto* combo = Find<QComboBox>(form_, control)) combo->setCurrentIndex(index);
}

int QtFormView::GetItemIndex(std::string_view control) const {
  auto* combo = Find<QComboBox>(form_, control);
  return combo ? combo->currentIndex() : -1;
}

void QtFormView::SetChecked(std::string_view control, bool checked) {
  if (auto* box = Find<QAbstractButton>(form_, control)) box->setChecked(checked);
}

bool QtFormView::GetChecked(std::string_view control) const {
  auto* box = Find<QAbstractButton>(form_, control);
  return box && box->isChecked();
}

void QtFormView::SetEnabled(std::string_view control, bool enabled) {
  if (auto* w = Find<QWidget>(form_, control)) w->setEnabled(enabled);
}

bool QtFormView::GetEnabled(std::string_view control) const {
  auto* w = Find<QWidget>(form_, control);
  return w && w->isEnabled();
}

void QtFormView::SetVisible(std::string_view control, bool visible) {
  if (auto* w = Find<QWidget>(form_, control)) w->setVisible(visible);
}

bool QtFormView::GetVisible(std::string_view control) const {
  // The control's own state, also while the form itself is not shown yet.
  auto* w = Find<QWidget>(form_, control);
  return w && !w->isHidden();
}

void QtFormView::SetReadOnly(std::string_view control, bool readOnly) {
  QWidget* w = form_.Control(control);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    edit->setReadOnly(readOnly);
  } else if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) {
    memo->setReadOnly(readOnly);
  } else {
    qWarning("Ulvenstack: no edit box %.*s", int(control.size()), control.data());
  }
}

bool QtFormView::GetReadOnly(std::string_view control) const {
  QWidget* w = form_.Control(control);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit->isReadOnly();
  if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) return memo->isReadOnly();
  qWarning("Ulvenstack: no edit box %.*s", int(control.size()), control.data());
  return false;
}

void QtFormView::SetMenuItemEnabled(std::string_view item, bool enabled) {
  if (QAction* a = FindItem(form_, item)) a->setEnabled(enabled);
}

bool QtFormView::GetMenuItemEnabled(std::string_view item) const {
  QAction* a = FindItem(form_, item);
  return a && a->isEnabled();
}

void QtFormView::SetMenuItemCaption(std::string_view item, const std::string& caption) {
  // Descriptions come from the adapter: an "&" in one is shown, not taken as a mnemonic.
  if (QAction* a = FindItem(form_, item)) a->setText(FromUtf8(caption).replace("&", "&&"));
}

std::string QtFormView::GetMenuItemCaption(std::string_view item) const {
  QAction* a = FindItem(form_, item);
  return a ? ToUtf8(a->text().replace("&&", "&")) : std::string();
}

void QtFormView::SetMenuItemVisible(std::string_view item, bool visible) {
  if (QAction* a = FindItem(form_, item)) a->setVisible(visible);
}

bool QtFormView::GetMenuItemVisible(std::string_view item) const {
  QAction* a = FindItem(form_, item);
  return a && a->isVisible();
}

void QtFormView::SetStatusPanelText(int panel, const std::string& text) {
  if (QLabel* label = form_.StatusPanel(panel)) label->setText(FromUtf8(text));
}

std::string QtFormView::GetStatusPanelText(int panel) const {
  QLabel* label = form_.StatusPanel(panel);
  return label ? ToUtf8(label->text()) : std::string();
}

}  // namespace configurator
