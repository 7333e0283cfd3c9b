#include "programmer/gui/main_window.h"

#include <QAbstractButton>
#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include "programmer/core/ids.h"
#include "programmer/core/texts.h"
#include "programmer/gui/dialog_template.h"

namespace programmer {

namespace {

// Qt reads "&" in menu texts as a mnemonic mark; adapter descriptions are shown as they are.
QString LiteralMenuText(const QString& text) {
  QString t = text;
  return t.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("IDD_MAIN"));
  // Caption, minimise box and close box; no maximise box. The size is fixed below.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  setWindowTitle(QString::fromUtf8(texts::kMainCaption));
  setWindowIcon(ProgramIcon(kFirstIconSizes));  // every size after the first paint (ProgrammerWindows)

  auto* client = new QWidget(this);
  client->setObjectName(QStringLiteral("client"));
  setCentralWidget(client);
  const BuiltDialog built = BuildDialog(client, MainDialogTemplate());
  controls_ = built.controls;
  oscillators_.setExclusive(true);
  for (int id : {IDC_OSC_RC, IDC_OSC_INTERNAL, IDC_OSC_XTAL_HIGH, IDC_OSC_XTAL_LOW}) {
    oscillators_.addButton(static_cast<QAbstractButton*>(controls_.at(id)), id);
  }
  for (int id : {IDC_PROGRAM, IDC_RESET, IDC_EXIT}) {
    connect(static_cast<QAbstractButton*>(controls_.at(id)), &QAbstractButton::clicked, this,
            [this, id] { Dispatch(id); });
  }
  client->setFixedSize(built.clientSize);

  BuildMenu();
  // The menu bar is laid out above the client area; the whole window keeps its size.
  const QSize total(built.clientSize.width(), built.clientSize.height() + menuBar()->sizeHint().height());
  setFixedSize(total);
}

void MainWindow::BuildMenu() {
  QMenuBar* bar = menuBar();
  bar->setNativeMenuBar(false);
  auto add = [this](QMenu* menu, int id, const char* name, const char* text, bool enabled) {
    QAction* a = menu->addAction(QString::fromUtf8(text));
    a->setObjectName(QString::fromLatin1(name));
    a->setProperty("commandId", id);
    a->setEnabled(enabled);
    connect(a, &QAction::triggered, this, [this, id] { Dispatch(id); });
    menuItems_[id] = a;
    itemEnabled_[id] = enabled;
  };
  QMenu* file = bar->addMenu(QStringLiteral("Файл"));
  add(file, IDM_OPEN, "IDM_OPEN", "Открыть", true);
  file->addSeparator();
  add(file, IDM_EXIT, "IDM_EXIT", "Выход", true);
  QMenu* setup = bar->addMenu(QStringLiteral("Настройка"));
  add(setup, IDM_FIND_DEVICES, "IDM_FIND_DEVICES", "Поиск устройств", true);
  portMenu_ = setup->addMenu(QStringLiteral("Открыть порт"));
  static const char* const kDeviceNames[4] = {"IDM_DEVICE1", "IDM_DEVICE2", "IDM_DEVICE3", "IDM_DEVICE4"};
  static const char* const kDeviceTexts[4] = {"Устройство 1", "Устройство 2", "Устройство 3", "Устройство 4"};
  for (int i = 0; i < 4; ++i) add(portMenu_, DeviceMenuIds[i], kDeviceNames[i], kDeviceTexts[i], false);
  QMenu* help = bar->addMenu(QStringLiteral("Помощь"));
  add(help, IDM_ABOUT, "IDM_ABOUT", "О программе", true);
  file->setObjectName(QStringLiteral("menuFile"));
  setup->setObjectName(QStringLiteral("menuSetup"));
  portMenu_->setObjectName(QStringLiteral("menuOpenPort"));
  help->setObjectName(QStringLiteral("menuHelp"));
}

void MainWindow::SetTitle(const QString& title) {
  // Qt reads "[*]" in a title as the placeholder of the modified mark; "[*][*]" shows it literally.
  QString t = title;
  setWindowTitle(t.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]")));
}

void MainWindow::SetMenuItem(int commandId, const QString& text, bool enabled) {
  auto it = menuItems_.find(commandId);
  if (it == menuItems_.end()) return;
  it->second->setText(LiteralMenuText(text));
  itemEnabled_[commandId] = enabled;
  ApplyEnabled(commandId);
}

void MainWindow::SetCommandAvailable(int commandId, bool available) {
  if (available) {
    unavailable_.erase(commandId);
  } else {
    unavailable_.insert(commandId);
  }
  ApplyEnabled(commandId);
}

void MainWindow::ApplyEnabled(int commandId) {
  const bool available = unavailable_.count(commandId) == 0;
  if (auto it = menuItems_.find(commandId); it != menuItems_.end()) {
    it->second->setEnabled(available && itemEnabled_[commandId]);
  } else if (QWidget* control = Control(commandId)) {
    control->setEnabled(available);
  }
}

bool MainWindow::IsOptionChecked(int controlId) const {
  auto it = controls_.find(controlId);
  if (it == controls_.end()) return false;
  auto* b = qobject_cast<QAbstractButton*>(it->second);
  return b && b->isCheckable() && b->isChecked();
}

void MainWindow::SetOptionChecked(int controlId, bool checked) {
  auto it = controls_.find(controlId);
  if (it == controls_.end()) return;
  auto* b = qobject_cast<QAbstractButton*>(it->second);
  if (b && b->isCheckable()) b->setChecked(checked);
}

void MainWindow::End(int result) {
  if (ended_) return;
  ended_ = true;
  close();
  emit Ended(result);
}

QWidget* MainWindow::Control(int controlId) const {
  auto it = controls_.find(controlId);
  return it == controls_.end() ? nullptr : it->second;
}

QAction* MainWindow::MenuItem(int commandId) const {
  auto it = menuItems_.find(commandId);
  return it == menuItems_.end() ? nullptr : it->second;
}

QPoint MainWindow::ClientOrigin() const { return centralWidget()->mapToGlobal(QPoint(0, 0)); }

void MainWindow::closeEvent(QCloseEvent* event) {
  if (ended_) {
    event->accept();
    return;
  }
  // The close box asks; the window ends only when the close handler ends it (which may be later, when a
  // cancelled run has finished).
  if (onClose_) onClose_();
  event->setAccepted(ended_);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter presses the push button that has the focus; otherwise, like Esc, it does nothing.
      if (auto* b = qobject_cast<QPushButton*>(focusWidget()); b && b->isEnabled()) b->click();
      event->accept();
      return;
    case Qt::Key_Escape:
      event->accept();
      return;
    default:
      QMainWindow::keyPressEvent(event);
  }
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (placed_) return;
  placed_ = true;
  // Centred on the screen; the first control with a tab stop takes the focus.
  if (QScreen* screen = this->screen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  if (QWidget* first = Control(IDC_STARTUP_DELAY)) first->setFocus(Qt::OtherFocusReason);
}

QIcon ProgramIcon(std::span<const int> sizes) {
  // Sixteen colours, drawn without smoothing: a chip with its pins and a red marker of the first pin,
  // under a yellow arrow of data going in.
  auto draw = [](int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, false);
    const double u = size / 16.0;
    auto r = [u](double x, double y, double w, double h) {
      return QRectF(x * u, y * u, w * u, h * u).toAlignedRect();
    };
    const QColor black(0, 0, 0), gray(128, 128, 128), silver(192, 192, 192), navy(0, 0, 128), red(255, 0, 0),
        yellow(255, 255, 0), white(255, 255, 255);
    // Pins on both long sides.
    for (int i = 0; i < 4; ++i) {
      p.fillRect(r(1, 6 + i * 2.5, 3, 1), silver);
      p.fillRect(r(12, 6 + i * 2.5, 3, 1), silver);
    }
    // The body.
    p.fillRect(r(3, 5, 10, 11), black);
    p.fillRect(r(4, 6, 8, 9), navy);
    p.fillRect(r(5, 7, 1, 1).adjusted(0, 0, std::max(0, int(u) - 1), 0), red);
    p.fillRect(r(6, 12, 4, 1), gray);
    // The arrow: stem and head, pointing down into the chip.
    p.fillRect(r(7, 0, 2, 4), yellow);
    p.fillRect(r(5, 3, 6, 1), yellow);
    p.fillRect(r(6, 4, 4, 1), yellow);
    p.fillRect(r(7, 5, 2, 1), white);
    p.end();
    return pm;
  };
  // Each size drawn for itself, so no size is scaled from another.
  QIcon icon;
  for (const int size : sizes) icon.addPixmap(draw(size));
  return icon;
}

}  // namespace programmer
