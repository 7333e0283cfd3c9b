// The main form Form1: the Designer form (form1.ui, whose object names are the control names) with its
// look, the two status-bar panels, the field input rules, and the wiring of every window event to the
// configurator's handlers.
#pragma once

#include <QMainWindow>
#include <memory>
#include <string_view>

class QAction;
class QLabel;

namespace Ui {
class Form1;
}

namespace configurator {

class Configurator;

class MainForm : public QMainWindow {
  Q_OBJECT
 public:
  // Width of the status bar's first panel; the second takes the rest of the bar.
  static constexpr int kPanel0Width = 300;
  // The client area below the menu bar, status bar included.
  static constexpr int kClientWidth = 550;
  static constexpr int kClientHeight = 374;
  static constexpr int kStatusBarHeight = 19;

  explicit MainForm(QWidget* parent = nullptr);
  ~MainForm() override;

  Ui::Form1& Controls() { return *ui_; }
  // A control of the client area by its name, or null.
  QWidget* Control(std::string_view name) const;
  // A menu item by its name: the action of an item, or the item that opens a submenu. Null if unknown.
  QAction* MenuItem(std::string_view name) const;
  // Panel 0 or 1 of StatusBar1, or null.
  QLabel* StatusPanel(int panel) const;

  // Forwards every event of the form to `core`: menu clicks, Edit1's double click and key presses,
  // Button1, and the closing of the form. The form's creation (OnCreate) is run by the owner once the
  // core exists. N3 ("Выход") closes the form; N8 ("О программе...") shows the About window.
  void Bind(Configurator* core, QWidget* aboutWindow);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void ShowAbout();

  std::unique_ptr<Ui::Form1> ui_;
  QLabel* panels_[2] = {nullptr, nullptr};
  Configurator* core_ = nullptr;
  QWidget* about_ = nullptr;
  bool centred_ = false;
};

}  // namespace configurator
