#include "configurator/gui/qt_dialogs.h"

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
  box->setDefaultButton(yesNo ? QMessageBox::Yes : QMessageBox::Ok);
  if (yesNo) box->setEscapeButton(QMessageBox::No);
  // No owner window: the box blocks every window of the program until it is answered.
  box->setWindowModality(Qt::ApplicationModal);
  box->setFont(FormFont());
  return box;
}

bool QtDialogs::Show(BoxKind kind, const std::string& text) {
  auto box = MakeBox(kind, text);
  const int answer = box->exec();
  if (BoxLookOf(kind).buttons == BoxButtons::YesNo) return answer == QMessageBox::Yes;
  return true;
}

}  // namespace configurator
