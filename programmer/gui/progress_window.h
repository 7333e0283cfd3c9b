// The progress window of a programming run (IDD_PROGRESS): caption "Программирование", no close box, the
// phase text, the bar and "Отмена". It holds no logic: "Отмена" is handed on by its command id, and the
// window ends only when it is told to (End), never by Esc or a close request of the window manager.
#pragma once

#include <QDialog>
#include <functional>
#include <map>

class QLabel;
class QPushButton;

namespace programmer {

class Win32ProgressBar;

class ProgressWindow : public QDialog {
  Q_OBJECT

 public:
  explicit ProgressWindow(QWidget* owner);

  void SetCommandHandler(std::function<void(int)> handler) { onCommand_ = std::move(handler); }

  void SetPhaseText(const QString& text);
  Win32ProgressBar* Bar() const { return bar_; }
  QLabel* PhaseText() const { return phase_; }
  QPushButton* CancelButton() const { return cancel_; }
  QWidget* Control(int controlId) const;

  // Ends the window (its modal loop returns `result`). Later calls do nothing.
  void End(int result);
  bool HasEnded() const { return ended_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 public slots:
  void reject() override {}  // Esc and the like: only "Отмена" stops a run

 private:
  std::function<void(int)> onCommand_;
  std::map<int, QWidget*> controls_;
  Win32ProgressBar* bar_ = nullptr;
  QLabel* phase_ = nullptr;
  QPushButton* cancel_ = nullptr;
  bool ended_ = false;
};

}  // namespace programmer
