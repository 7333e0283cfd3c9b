/*
 * Shows the program's modal message boxes and its open-file dialog through Qt widgets. Both Show
 * overloads end in one QMessageBox, while a file request passes through ConfigureOpenFileDialog,
 * which has the filters converted to Qt's form before the dialog runs. Nothing is kept between
 * calls: each box or dialog lives on the stack of the call that shows it, which blocks until it is
 * closed.
 */
#include "programmer/gui/dialogs.h"

#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>

namespace programmer {

void QtMessageBoxes::Show(QWidget* owner, const QString& caption, const QString& text, BoxIcon icon) {
  Show(owner, caption, text, icon, QString());
}

void QtMessageBoxes::Show(QWidget* owner, const QString& caption, const QString& text, BoxIcon icon,
                          const QString& detail) {
  QMessageBox box(icon == BoxIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon, caption, text,
                  QMessageBox::Ok, owner);
  box.setTextFormat(Qt::PlainText);  // descriptions and file names are shown as they are
  if (!detail.isEmpty()) {
    // QMessageBox creates the informative label in this call, so the lookup below must come after
    // it; if no label has that Qt-internal name, the text format stays as Qt set it.
    box.setInformativeText(detail);
    // The detail names adapters and files as the library found them: plain text as well.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
      label->setTextFormat(Qt::PlainText);
  }
  box.exec();
}

namespace {

// "*.hex" -> "*.[hH][eE][xX]"; "*.*" (every file on the system the filters come from) -> "*".
QString CaseBlindPattern(const QString& pattern) {
  if (pattern == QStringLiteral("*.*")) return QStringLiteral("*");
  QString out;
  for (const QChar c : pattern) {
    // Digits, dots, wildcards and letters without a case pair are copied unchanged: "*.h8" becomes
    // "*.[hH]8".
    if (c.isLetter() && c.toLower() != c.toUpper()) {
      out += QLatin1Char('[') + c.toLower() + c.toUpper() + QLatin1Char(']');
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

QStringList QtNameFilters(const std::vector<texts::FileFilter>& filters) {
  QStringList list;
  for (const auto& f : filters) {
    QStringList patterns;
    // "*.hex; *.bin" gives two patterns; trimming matters because a space separates patterns in
    // the joined result.
    for (const QString& p : QString::fromUtf8(f.patterns).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      patterns << CaseBlindPattern(p.trimmed());
    }
    list << QString::fromUtf8(f.label) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                QLatin1Char(')');
  }
  return list;
}

void ConfigureOpenFileDialog(QFileDialog& dialog, const std::vector<texts::FileFilter>& filters,
                             const QString& initial) {
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  // Qt's own dialog: it honours hidden filter details, so the labels read exactly as ours.
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  const QStringList names = QtNameFilters(filters);
  dialog.setNameFilters(names);
  // The guard keeps front() off an empty list when no filters are given.
  if (!names.isEmpty()) dialog.selectNameFilter(names.front());
  // An absolute path also moves the dialog to that file's directory.
  if (!initial.isEmpty()) dialog.selectFile(initial);
}

std::optional<QString> QtFileDialogs::OpenExistingFile(QWidget* owner,
                                                       const std::vector<texts::FileFilter>& filters,
                                                       const QString& initial) {
  QFileDialog dialog(owner);
  ConfigureOpenFileDialog(dialog, filters, initial);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return std::nullopt;
  return files.front();
}

}  // namespace programmer
