#include "configurator/gui/qt_dialogs.h"

#include <QLabel>
#include <memory>

#include "configurator/gui/form_look.h"

namespace configurator {

std::unique_ptr<QMessageBox> MakeBox(BoxKind kind, const std::string& text) {
  const BoxLook look = BoxLookOf(kind);
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (look.icon) {
    case BoxIcon::None:
      icon = QMessageBox::NoIcon;
      break;
    case BoxIcon::Error:
      icon = QMessageBox::Critical;
      break;
    case BoxIcon::Warning:
      icon = QMessageBox::Warning;
      break;
    case BoxIcon::Question:
      icon = QMessageBox::Question;
      break;
  }
  const bool yesNo = look.buttons == BoxButtons::YesNo;
  auto box = std::make_unique<QMessageBox>(
      icon, QString::fromUtf8(look.caption.data(), qsizetype(look.caption.size())),
      QString::fromUtf8(text.data(), qsizetype(text.size())),
      yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
  // Texts carry adapter data and file names: shown as they are, never as markup.
  box->setTextFormat(Qt::PlainText);
  // Every Yes/No box asks before a change that cannot be undone (erase, clear, an unusual Vendor ID):
  // Enter answers No, so only a deliberate Yes changes the adapter.
  box->setDefaultButton(yesNo ? QMessageBox::No : QMessageBox::Ok);
  if (yesNo) box->setEscapeButton(QMessageBox::No);
  // No owner window: the box blocks every window of the program until it is answered.
  box->setWindowModality(Qt::ApplicationModal);
  box->setFont(FormFont());
  return box;
}

std::unique_ptr<QMessageBox> MakeBox(BoxKind kind, const std::string& text, const std::string& detail) {
  auto box = MakeBox(kind, text);
  if (!detail.empty()) {
    box->setInformativeText(QString::fromUtf8(detail.data(), qsizetype(detail.size())));
    // The detail names files and adapters as the library found them: plain text, like the main text.
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
      label->setTextFormat(Qt::PlainText);
  }
  return box;
}

bool QtDialogs::Show(BoxKind kind, const std::string& text) { return Show(kind, text, std::string()); }

bool QtDialogs::Show(BoxKind kind, const std::string& text, const std::string& detail) {
  auto box = MakeBox(kind, text, detail);
  const int answer = box->exec();
  if (BoxLookOf(kind).buttons == BoxButtons::YesNo) return answer == QMessageBox::Yes;
  return true;
}

}  // namespace configurator
