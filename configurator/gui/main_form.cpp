/*
 * Builds the window in the constructor, then connects it to the core in Bind; from there menu
 * clicks, Button1, Edit1's keys and closing end in calls on the core. Each of those calls checks
 * for a null core first, so the form can be built, shown and closed before Bind. The core and the
 * About window are plain pointers that are not deleted here, so both must outlive the events that
 * use them.
 */
#include "configurator/gui/main_form.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QStatusBar>

#include "configurator/core/configurator.h"
#include "configurator/gui/cp1251_input.h"
#include "configurator/gui/form_look.h"
#include "ui_form1.h"

namespace configurator {

// CustomizeWindowHint switches off the default title-bar set, leaving just the hints listed here:
// there is no maximize button, as the size is fixed.
MainForm::MainForm(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint),
      ui_(std::make_unique<Ui::Form1>()) {
  // Comes before setupUi so that a picture the form asks for by resource path can be found.
  LoadResources();
  ui_->setupUi(this);
  ApplyWindowLook(this);
  // Menus pop up as windows of their own, which take no font from the form.
  ui_->MainMenu1->setFont(FormFont());
  for (QMenu* menu : ui_->MainMenu1->findChildren<QMenu*>()) menu->setFont(FormFont());

  // Fields: grey, and taking only what the adapter can hold.
  for (QLineEdit* edit : ui_->ClientArea->findChildren<QLineEdit*>()) {
    ApplyFieldLook(edit);
    // The limit is a property set on the edit box itself. A box without it gets 0, and the
    // validator then refuses any input that lengthens the text. The box is the validator's parent
    // and deletes it.
    edit->setValidator(new Cp1251Validator(edit, edit->property("byteLimit").toInt()));
  }
  for (QComboBox* combo : ui_->ClientArea->findChildren<QComboBox*>()) {
    ApplyFieldLook(combo);
    // Nothing is selected until an index is set.
    combo->setCurrentIndex(-1);
  }
  // A check box whose caption is wider in this font than its box grows to the right, into free room.
  for (QCheckBox* box : ui_->ClientArea->findChildren<QCheckBox*>()) {
    box->resize(qMax(box->width(), box->sizeHint().width()), box->height());
  }
  ApplyFieldLook(ui_->Memo1);
  ui_->Edit1->setFont(FixedPitchFont());
  ApplyHighlightText(ui_->StaticText1);
  ui_->Button1->setVisible(false);
  // Captions can carry adapter descriptions: never read them as markup.
  for (QLabel* label : ui_->ClientArea->findChildren<QLabel*>()) {
    label->setTextFormat(Qt::PlainText);
    // Needs the font and text format already in place, since the size hint is computed from both.
    AutoSizeLabel(label);
  }

  // StatusBar1: two sunken panels, the first 300 pixels wide.
  QStatusBar* bar = ui_->StatusBar1;
  bar->setFixedHeight(kStatusBarHeight);
  bar->setContentsMargins(0, 0, 0, 0);
  bar->setStyleSheet("QStatusBar::item { border: none; }");
  const char* first[] = {"Нет найденных устройств", "Найдено устройств: 0"};
  for (int i = 0; i < 2; ++i) {
    panels_[i] = new QLabel(QString::fromUtf8(first[i]), bar);
    panels_[i]->setObjectName(QString("StatusBar1Panel%1").arg(i));
    panels_[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panels_[i]->setIndent(2);
    panels_[i]->setTextFormat(Qt::PlainText);
  }
  panels_[0]->setFixedWidth(kPanel0Width);
  bar->addWidget(panels_[0], 0);
  bar->addWidget(panels_[1], 1);

  // The status bar's share is taken off: 374 - 19 leaves 355 pixels for the controls.
  ui_->ClientArea->setFixedSize(kClientWidth, kClientHeight - kStatusBarHeight);
  // The menu bar comes on top of the client height: with a menu bar 20 high the window is 394
  // high.
  setFixedSize(kClientWidth, ui_->MainMenu1->sizeHint().height() + kClientHeight);

  ui_->Edit1->installEventFilter(this);
}

// Defined here, where Ui::Form1 is complete; the header only declares it, and unique_ptr needs the
// full type to delete it.
MainForm::~MainForm() = default;

QWidget* MainForm::Control(std::string_view name) const {
  // Searches at any depth, but only under ClientArea, so menus and status panels are not found.
  return ui_->ClientArea->findChild<QWidget*>(QString::fromUtf8(name.data(), qsizetype(name.size())));
}

QAction* MainForm::MenuItem(std::string_view name) const {
  const QString key = QString::fromUtf8(name.data(), qsizetype(name.size()));
  // A submenu is looked up first, because its action belongs to the QMenu and is not a direct
  // child of the form.
  if (QMenu* menu = ui_->MainMenu1->findChild<QMenu*>(key)) return menu->menuAction();
  return findChild<QAction*>(key, Qt::FindDirectChildrenOnly);
}

QLabel* MainForm::StatusPanel(int panel) const { return panel == 0 || panel == 1 ? panels_[panel] : nullptr; }

// Call it once: a second call would add a second set of connections, and each click would then run
// its handler twice.
void MainForm::Bind(Configurator* core, QWidget* aboutWindow) {
  core_ = core;
  about_ = aboutWindow;
  Ui::Form1& u = *ui_;
  const auto forward = [this](QAction* action, void (*handler)(Configurator&)) {
    connect(action, &QAction::triggered, this, [this, handler] {
      if (core_) handler(*core_);
    });
  };
  forward(u.N10, [](Configurator& c) { c.N10Click(); });
  forward(u.N11, [](Configurator& c) { c.N11Click(); });
  forward(u.N21, [](Configurator& c) { c.N21Click(); });
  forward(u.N31, [](Configurator& c) { c.N31Click(); });
  forward(u.N41, [](Configurator& c) { c.N41Click(); });
  forward(u.N1, [](Configurator& c) { c.N1Click(); });
  forward(u.N2, [](Configurator& c) { c.N2Click(); });
  forward(u.N12, [](Configurator& c) { c.N12Click(); });
  forward(u.N6, [](Configurator& c) { c.N6Click(); });
  forward(u.N4, [](Configurator& c) { c.N4Click(); });
  forward(u.N5, [](Configurator& c) { c.N5Click(); });
  // Goes through closeEvent, so the core's OnClose runs just as it does for the title-bar button.
  connect(u.N3, &QAction::triggered, this, &QWidget::close);
  connect(u.N8, &QAction::triggered, this, &MainForm::ShowAbout);
  connect(u.Button1, &QPushButton::clicked, this, [this] {
    if (core_) core_->Button1Click();
  });
}

void MainForm::ShowAbout() {
  // A null pointer or a widget that is not a QDialog gives null here, and the menu item does
  // nothing.
  auto* about = qobject_cast<QDialog*>(about_);
  if (!about) return;
  // Centred over the main window, wherever that has been moved.
  const QRect frame = frameGeometry();
  about->move(frame.center() -
              QPoint(about->frameGeometry().width() / 2, about->frameGeometry().height() / 2));
  about->exec();
}

// Runs before Edit1 handles the event, so the core is called while the box still holds its text
// from before the key. toUcs4 joins surrogate pairs, giving one call per character; a key without
// text gives none.
bool MainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->Edit1 && core_) {
    if (event->type() == QEvent::MouseButtonDblClick) {
      // Only the left button's double click asks to unlock the Vendor ID.
      if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) core_->Edit1DblClick();
    } else if (event->type() == QEvent::KeyPress) {
      // Every character the key delivers takes part, control characters included; the key still
      // reaches the edit box.
      for (char32_t c : static_cast<QKeyEvent*>(event)->text().toUcs4()) core_->Edit1KeyPress(c);
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void MainForm::closeEvent(QCloseEvent* event) {
  // OnClose has no say in the outcome: the event is accepted after it.
  if (core_) core_->OnClose();
  event->accept();
}

void MainForm::showEvent(QShowEvent* event) {
  if (!centred_) {
    // Only the first show centres the form; after hiding and showing again it stays where the user
    // moved it.
    centred_ = true;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      // On a 1920 by 1040 area at the origin the centre is (959, 519), so a form 550 wide starts
      // at x = 959 - 275 = 684.
      move(area.center() - QPoint(width() / 2, height() / 2));
    }
  }
  QMainWindow::showEvent(event);
}

}  // namespace configurator
