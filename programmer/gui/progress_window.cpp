#include "programmer/gui/progress_window.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "programmer/core/ids.h"
#include "programmer/core/texts.h"
#include "programmer/gui/dialog_template.h"
#include "programmer/gui/progress_bar.h"

namespace programmer {

ProgressWindow::ProgressWindow(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("IDD_PROGRESS"));
  // A caption and nothing else: no system menu, so no close box.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowTitle(QString::fromUtf8(texts::kProgressCaption));
  setModal(true);
  const BuiltDialog built = BuildDialog(
      this, ProgressDialogTemplate(),
      {{IDC_PHASE_TEXT, {QString::fromUtf8(texts::kPhaseProgram), QString::fromUtf8(texts::kPhaseData)}}});
  controls_ = built.controls;
  setFixedSize(built.clientSize);
  bar_ = static_cast<Win32ProgressBar*>(controls_.at(IDC_PROGRESS));
  phase_ = static_cast<QLabel*>(controls_.at(IDC_PHASE_TEXT));
  cancel_ = static_cast<QPushButton*>(controls_.at(IDC_CANCEL));
  // "Отмена" is the window's only push button; it has the focus, so Enter and Space press it.
  cancel_->setAutoDefault(true);
  cancel_->setFocus(Qt::OtherFocusReason);
  connect(cancel_, &QPushButton::clicked, this, [this] {
    if (onCommand_) onCommand_(IDC_CANCEL);
  });
}

void ProgressWindow::SetPhaseText(const QString& text) { phase_->setText(text); }

QWidget* ProgressWindow::Control(int controlId) const {
  auto it = controls_.find(controlId);
  return it == controls_.end() ? nullptr : it->second;
}

void ProgressWindow::End(int result) {
  if (ended_) return;
  ended_ = true;
  done(result);
}

void ProgressWindow::closeEvent(QCloseEvent* event) {
  // The window has no close box; a close request from outside does not stop the run.
  if (ended_) {
    event->accept();
  } else {
    event->ignore();
  }
}

void ProgressWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace programmer
