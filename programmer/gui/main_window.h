// The main window of the programmer (IDD_MAIN with the menu IDR_MAINMENU). It holds no logic: every
// button and menu item is handed on by its command id, and the close box by its own handler; the core
// reaches the window through the accessors below (title, menu items, option states, ending).
#pragma once

#include <QButtonGroup>
#include <QMainWindow>
#include <functional>
#include <map>
#include <set>
#include <span>

class QAbstractButton;
class QAction;
class QMenu;

namespace programmer {

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(QWidget* parent = nullptr);

  // Every command of the window, by id: the push buttons and the menu items.
  void SetCommandHandler(std::function<void(int)> handler) { onCommand_ = std::move(handler); }
  // The close box (and the window manager's close request).
  void SetCloseHandler(std::function<void()> handler) { onClose_ = std::move(handler); }

  // Sets the title; it is shown exactly as given.
  void SetTitle(const QString& title);
  // Text and enabled state of a menu item by command id; the text is shown literally.
  void SetMenuItem(int commandId, const QString& text, bool enabled);
  // Takes a command (push button or menu item, by id) away while `available` is false, whatever state
  // SetMenuItem gave it; made available again, it is back in the state SetMenuItem last gave it.
  void SetCommandAvailable(int commandId, bool available);
  bool IsOptionChecked(int controlId) const;
  // Radio buttons stay exclusive: checking one unchecks the others; the checked one cannot be unchecked.
  void SetOptionChecked(int controlId, bool checked);
  // Ends the window with `result`: it closes for good and `Ended` is emitted once.
  void End(int result);
  bool HasEnded() const { return ended_; }

  QWidget* Control(int controlId) const;
  QAction* MenuItem(int commandId) const;
  QMenu* PortMenu() const { return portMenu_; }
  QWidget* ClientArea() const { return centralWidget(); }
  // The screen position of the client area's origin, where the progress window is placed.
  QPoint ClientOrigin() const;

 signals:
  void Ended(int result);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void BuildMenu();
  void ApplyEnabled(int commandId);
  void Dispatch(int id) {
    if (onCommand_) onCommand_(id);
  }

  std::function<void(int)> onCommand_;
  std::function<void()> onClose_;
  std::map<int, QWidget*> controls_;
  std::map<int, QAction*> menuItems_;
  std::map<int, bool> itemEnabled_;  // the menu items' states as SetMenuItem gave them
  std::set<int> unavailable_;        // commands taken away by SetCommandAvailable
  QButtonGroup oscillators_;
  QMenu* portMenu_ = nullptr;
  bool ended_ = false;
  bool placed_ = false;
};

// The sizes of the program icon: those the package installs into the icon theme (packaging/icons).
inline constexpr int kProgramIconSizes[] = {16, 32, 48, 64, 128, 256};
// The sizes a window starts with: what title bars and task bars show. Every image of a window's icon goes
// to the X server before the window is painted, and the larger sizes hold 69 times the pixels of these, so
// the main window gets them right after its first paint.
inline constexpr int kFirstIconSizes[] = {16, 32};
// The program icon (IDI_MAIN), drawn at each of `sizes`.
QIcon ProgramIcon(std::span<const int> sizes = kProgramIconSizes);

}  // namespace programmer
