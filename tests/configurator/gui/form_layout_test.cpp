// The main form as the user sees it after start-up: names, places, captions, menu tree and states, the
// look of the fields, focus order, and captions that are not clipped by the chosen font.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QtTest>

#include "configurator/core/memory_form_view.h"
#include "configurator/gui/form_look.h"
#include "gui_test_support.h"
#include "ui_form1.h"

using configurator::MainForm;
using configurator::testing::FakeForm;

// All tests here share one form, started with no adapter attached, since they mostly look at it
// without changing it. A test that does change something has to put it back: labels() restores
// each caption and the window test hides the form again. startUpStateOfTheControls() runs near the
// end and would otherwise see the leftovers.
class FormLayoutTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<FakeForm> fixture_;
  MainForm& form() { return fixture_->form(); }

 private slots:
  // Runs once for the whole class, unlike init(), which Qt Test would call before every test and
  // every data row.
  void initTestCase() { fixture_ = std::make_unique<FakeForm>(); }
  void cleanupTestCase() { fixture_.reset(); }

  void windowIsFixedWithTheClientAreaBelowTheMenu() {
    MainForm& f = form();
    QCOMPARE(f.windowTitle(), QString("Ulvenstack"));
    // Equal minimum and maximum sizes are what keep the window from being resized.
    QCOMPARE(f.minimumSize(), f.maximumSize());
    QVERIFY(!(f.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(f.windowFlags() & Qt::WindowMinimizeButtonHint);
    // The menu's height depends on style and font, so it is asked for and not written as a number.
    // The 374 below it is the client area's 355 plus the status bar's 19.
    const int menuHeight = f.Controls().MainMenu1->sizeHint().height();
    QCOMPARE(f.height(), menuHeight + 374);
    QCOMPARE(f.width(), 550);
    f.show();
    // The geometry of the central widget and the status bar is settled by the layout once the
    // window is shown, so it is compared after this wait.
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QCOMPARE(f.centralWidget()->geometry(), QRect(0, menuHeight, 550, 355));
    QCOMPARE(f.statusBar()->geometry(), QRect(0, menuHeight + 355, 550, 19));
    QCOMPARE(f.StatusPanel(0)->width(), 300);
    QVERIFY(f.StatusPanel(1)->geometry().left() >= 300);
    f.hide();
  }

  void controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("caption");
    struct Row {
      const char *name, *kind, *parent;
      QRect place;
      const char* caption;
    };
    // Places are x, y, width and height within the named parent, so GroupBox2 at {8, 24} is
    // measured from the corner of GroupBox1. A combo box lists its items in order, joined by "|".
    // For the edit boxes and the memo the caption column is not compared.
    const Row rows[] = {
        {"Edit1", "QLineEdit", "ClientArea", {224, 8, 57, 21}, ""},
        {"Edit2", "QLineEdit", "ClientArea", {224, 32, 57, 21}, ""},
        {"Edit3", "QLineEdit", "ClientArea", {192, 56, 89, 21}, ""},
        {"Edit4", "QLineEdit", "ClientArea", {192, 80, 89, 21}, ""},
        {"Edit5", "QLineEdit", "ClientArea", {136, 104, 145, 21}, ""},
        {"Edit6", "QLineEdit", "ClientArea", {440, 8, 97, 21}, ""},
        {"Edit7", "QLineEdit", "ClientArea", {496, 32, 41, 21}, ""},
        {"ComboBox1", "QComboBox", "ClientArea", {440, 56, 97, 21}, "Запрещено|Разрешено"},
        {"ComboBox2", "QComboBox", "ClientArea", {440, 80, 97, 21}, "От USB|От устройства"},
        {"ComboBox3", "QComboBox", "ClientArea", {440, 104, 97, 21}, "Невозможно|Возможно"},
        {"ComboBox8", "QComboBox", "ClientArea", {440, 128, 97, 21}, "USB 1.1|USB 2.0"},
        {"CheckBox3", "QCheckBox", "ClientArea", {304, 160, 129, 17}, "Serial Number Enable"},
        {"Memo1", "configurator::Cp1251Memo", "ClientArea", {16, 152, 265, 57}, ""},
        {"StaticText1",
         "QLabel",
         "ClientArea",
         {304, 184, 217, 33},
         "Внимание! При записи параметров USB, все данные в UserArea уничтожаются!"},
        {"Button1", "QPushButton", "ClientArea", {72, 8, 145, 25}, "Записать EEPROM в файл"},
        {"GroupBox1", "QGroupBox", "ClientArea", {16, 224, 521, 121}, "Дополнительные настройки для FT2232C"},
        {"GroupBox2", "QGroupBox", "GroupBox1", {8, 24, 225, 89}, "Канал A"},
        {"ComboBox6", "QComboBox", "GroupBox2", {8, 32, 89, 21}, "232 UART|245 FIFO|CPU FIFO|Fast Serial"},
        {"ComboBox4", "QComboBox", "GroupBox2", {112, 32, 97, 21}, "D2XX-Driver|VCP-Driver"},
        {"CheckBox1", "QCheckBox", "GroupBox2", {8, 64, 81, 17}, "High current"},
        {"GroupBox3", "QGroupBox", "GroupBox1", {288, 24, 225, 89}, "Канал B"},
        {"ComboBox7", "QComboBox", "GroupBox3", {8, 32, 89, 21}, "232 UART|245 FIFO|CPU FIFO|Fast Serial"},
        {"ComboBox5", "QComboBox", "GroupBox3", {112, 32, 97, 21}, "D2XX-Driver|VCP-Driver"},
        {"CheckBox2", "QCheckBox", "GroupBox3", {8, 64, 81, 17}, "High current"},
    };
    for (const Row& r : rows) {
      QTest::newRow(r.name) << r.name << r.kind << r.parent << r.place << QString::fromUtf8(r.caption);
    }
  }

  void controls() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, parent);
    QFETCH(QRect, place);
    QFETCH(QString, caption);
    QWidget* w = form().Control(name.toStdString());
    QVERIFY2(w, qPrintable(name));
    // className() is compared as the exact class name, namespace included; a cast would let a
    // derived class pass unnoticed.
    QCOMPARE(QString(w->metaObject()->className()), kind);
    QCOMPARE(w->parentWidget()->objectName(), parent);
    if (qobject_cast<QCheckBox*>(w)) {
      // A check box may be wider than given when its caption needs the room.
      QCOMPARE(w->pos(), place.topLeft());
      QCOMPARE(w->height(), place.height());
      QVERIFY(w->width() >= place.width());
      // The extra width a check box may take still has to end inside its parent.
      QVERIFY(w->x() + w->width() <= w->parentWidget()->width());
    } else {
      QCOMPARE(w->geometry(), place);
    }
    // Check boxes and push buttons both go through the QAbstractButton branch; only the combo box
    // needs its items gathered first.
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
      QStringList items;
      for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
      QCOMPARE(items.join('|'), caption);
      QVERIFY(!combo->isEditable());
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      QCOMPARE(button->text(), caption);
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
      QCOMPARE(group->title(), caption);
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
      QCOMPARE(label->text(), caption);
    }
  }

  // Labels sit where the form puts them and, being as wide as their caption, end before the field they
  // name (Label1 before Button1, which can appear between it and Edit1).
  void labels_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("next");
    struct Row {
      const char* name;
      QPoint at;
      const char *caption, *next;
    };
    // The x of `next` sets the room a caption has. Label1 starts at 16 and Button1 at 72, which
    // leaves 56 pixels; Label8 starts at 304 and ComboBox1 at 440, which leaves 136. An empty
    // `next` means the parent's right edge is the limit.
    const Row rows[] = {
        {"Label1", {16, 16}, "Vendor ID", "Button1"},
        {"Label2", {16, 40}, "Product ID", "Edit2"},
        {"Label3", {16, 64}, "Производитель", "Edit3"},
        {"Label4", {16, 88}, "Код производителя", "Edit4"},
        {"Label5", {16, 112}, "Описание устройства", "Edit5"},
        {"Label6", {304, 16}, "Серийный номер", "Edit6"},
        {"Label7", {304, 40}, "Макс. потребляемый ток, мА", "Edit7"},
        {"Label8", {304, 64}, "Plug and Play", "ComboBox1"},
        {"Label9", {304, 88}, "Питание", "ComboBox2"},
        {"Label10", {304, 112}, "Remote WakeUp", "ComboBox3"},
        {"Label15", {304, 136}, "Версия USB:", "ComboBox8"},
        // The longest caption Label19 gets: the size of a large User Area.
        {"Label19", {16, 136}, "Содержание User Area. Размер UA: 65535 байт", "Label15"},
        {"Label12", {8, 16}, "Режим работы:", "Label11"},
        {"Label11", {112, 16}, "Тип драйвера:", ""},
        {"Label14", {8, 16}, "Режим работы:", "Label13"},
        {"Label13", {112, 16}, "Тип драйвера:", ""},
    };
    for (const Row& r : rows)
      QTest::newRow(r.name) << r.name << r.at << QString::fromUtf8(r.caption) << r.next;
  }

  void labels() {
    QFETCH(QString, name);
    QFETCH(QPoint, at);
    QFETCH(QString, caption);
    QFETCH(QString, next);
    auto* label = qobject_cast<QLabel*>(form().Control(name.toStdString()));
    QVERIFY(label);
    // The caption is replaced for the measurement and put back at the end, because the form is
    // shared with the tests that follow.
    const QString before = label->text();
    // Set through the view, the way the logic does it, so the label's width is taken after a
    // change of caption at run time. For Label19 the long caption must fit between 16 and Label15
    // at 304, that is in 288 pixels.
    fixture_->view().SetText(name.toStdString(), caption.toStdString());
    QCOMPARE(label->pos(), at);
    QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(name + " is clipped"));
    QVERIFY2(label->height() >= label->fontMetrics().height(), qPrintable(name + " is clipped"));
    // x() is relative to the parent, so `next` must name a widget in the same parent as the label,
    // or the comparison below means nothing.
    QWidget* right = next.isEmpty() ? label->parentWidget() : form().Control(next.toStdString());
    const int limit = next.isEmpty() ? right->width() : right->x();
    QVERIFY2(label->x() + label->width() <= limit, qPrintable(name + " runs into " + next));
    fixture_->view().SetText(name.toStdString(), before.toStdString());
  }

  void buttonsAndFramesAreNotClipped() {
    // sizeHint() is the size the current style and font ask for, so a font with wider letters
    // makes this fail before a user sees a cut caption.
    for (const char* name : {"CheckBox1", "CheckBox2", "CheckBox3", "Button1"}) {
      QWidget* w = form().Control(name);
      QVERIFY2(w->sizeHint().width() <= w->width(), name);
    }
    for (const char* name : {"GroupBox1", "GroupBox2", "GroupBox3"}) {
      auto* group = qobject_cast<QGroupBox*>(form().Control(name));
      // The title must leave 16 pixels of the frame's width free: for GroupBox2, which is 225
      // wide, it may take at most 209.
      QVERIFY2(group->fontMetrics().horizontalAdvance(group->title()) + 16 <= group->width(), name);
    }
    auto* warning = qobject_cast<QLabel*>(form().Control("StaticText1"));
    QVERIFY(warning->wordWrap());
    // With word wrap on, the height needed depends on the width. The question is how tall the text
    // becomes at the label's 217 pixels, and the answer may not exceed its 33.
    QVERIFY(warning->heightForWidth(warning->width()) <= warning->height());
    for (QComboBox* combo : form().findChildren<QComboBox*>()) {
      QStyleOptionComboBox option;
      option.initFrom(combo);
      option.editable = false;
      // The style tells how much of the combo box is left for text once the frame and the arrow
      // are taken off; the full width would overstate the room.
      const int room = combo->style()
                           ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo)
                           .width();
      // Every item is measured, not just the current one, since any of them may be chosen later.
      for (int i = 0; i < combo->count(); ++i) {
        QVERIFY2(combo->fontMetrics().horizontalAdvance(combo->itemText(i)) <= room,
                 qPrintable(combo->itemText(i) + " room " + QString::number(room)));
      }
    }
  }

  void fieldsAreGreyAndEdit1IsGuarded() {
    for (const char* name : {"Edit1", "Edit2", "Edit3", "Edit4", "Edit5", "Edit6", "Edit7", "Memo1"}) {
      // Text fields paint their background with the Base colour; the combo boxes below, which are
      // not editable, are checked on the Button colour instead.
      QCOMPARE(form().Control(name)->palette().color(QPalette::Base), configurator::kScrollBarGrey);
    }
    for (QComboBox* combo : form().findChildren<QComboBox*>()) {
      QCOMPARE(combo->palette().color(QPalette::Button), configurator::kScrollBarGrey);
    }
    auto* edit1 = form().Controls().Edit1;
    QVERIFY(edit1->isReadOnly());
    QCOMPARE(edit1->toolTip(), QString("Двойной щелчок для редактирования"));
    // QFontInfo describes the font actually picked on this machine, while QFont would just repeat
    // what was asked for.
    QVERIFY(QFontInfo(edit1->font()).fixedPitch());
    QCOMPARE(form().Controls().StaticText1->palette().color(QPalette::WindowText), configurator::kHighlight);
    QCOMPARE(form().Controls().Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  }

  // The expected order differs from the order on screen: for example, CheckBox3 comes after both
  // channel groups although it stands above them.
  void focusMovesInTheFormOrder() {
    const QStringList expected = {"Edit1",     "Edit2",     "Edit3",     "Edit4",     "Edit5",
                                  "Edit6",     "Edit7",     "ComboBox1", "ComboBox2", "ComboBox3",
                                  "Memo1",     "Button1",   "CheckBox1", "ComboBox4", "ComboBox6",
                                  "CheckBox2", "ComboBox5", "ComboBox7", "CheckBox3", "ComboBox8"};
    QStringList chain;
    QWidget* w = form().Controls().Edit1;
    // The focus chain is a ring that also runs through labels, frames and the inner parts of
    // widgets, so names outside the list are skipped. The loop ends when all 20 are found; the
    // limit of 200 steps stops it if a name never turns up.
    for (int guard = 0; guard < 200 && chain.size() < expected.size(); ++guard, w = w->nextInFocusChain()) {
      if (expected.contains(w->objectName()) && !chain.contains(w->objectName())) chain << w->objectName();
    }
    QCOMPARE(chain, expected);
  }

  // The menu tree, in display order, with the states after start-up with no adapter attached.
  void menuTree() {
    // An item holds its own submenu as a vector of the same type, so the nested braces below read
    // like the menu itself. An empty vector marks a plain command.
    struct Item {
      const char *name, *caption;
      bool enabled;
      std::vector<Item> children;
    };
    const std::vector<Item> tree = {
        {"A1",
         "Файл",
         true,
         {{"N10", "Поиск устройств", true, {}},
          {"N9",
           "Открыть порт",
           true,
           {{"N11", "Устройство 1", false, {}},
            {"N21", "Устройство 2", false, {}},
            {"N31", "Устройство 3", false, {}},
            {"N41", "Устройство 4", false, {}}}},
          {"N3", "Выход", true, {}}}},
        {"EEPROM1",
         "EEPROM",
         true,
         {{"N1", "Читать", false, {}}, {"N2", "Записать", false, {}}, {"N12", "Стереть", false, {}}}},
        {"UserArea1",
         "User Area",
         true,
         {{"N6", "Читать", false, {}}, {"N4", "Записать", false, {}}, {"N5", "Очистить", false, {}}}},
        {"N7", "Помощь", true, {{"N8", "О программе...", true, {}}}},
    };
    // A std::function is used because the check calls itself for submenus, and a lambda held in an
    // `auto` variable could not name itself.
    std::function<void(const QList<QAction*>&, const std::vector<Item>&)> check =
        [&](const QList<QAction*>& actions, const std::vector<Item>& items) {
          // A failed check leaves just this call of the lambda, not the whole test. That is enough
          // to keep actions[i] below within range when the sizes differ.
          QCOMPARE(actions.size(), qsizetype(items.size()));
          for (size_t i = 0; i < items.size(); ++i) {
            QAction* action = actions[qsizetype(i)];
            // The lookup by name must give the very action that stands at this place, so a name
            // bound to the wrong item is caught even if the captions agree.
            QCOMPARE(action, form().MenuItem(items[i].name));
            QCOMPARE(action->text(), QString::fromUtf8(items[i].caption));
            QVERIFY2(action->isEnabled() == items[i].enabled, items[i].name);
            if (!items[i].children.empty()) {
              // Must come before the recursion, which follows the menu pointer.
              QVERIFY2(action->menu(), items[i].name);
              check(action->menu()->actions(), items[i].children);
            }
          }
        };
    check(form().Controls().MainMenu1->actions(), tree);
  }

  // The names the logic and the command line use (form_controls.h) are the Qt form's object names, both
  // ways: each names a widget or menu item of the form, and no named control of the form is missing.
  void controlNamesAreTheFormsObjectNames() {
    QStringList known;
    for (std::string_view name : configurator::form_names::kControls) {
      // A string_view need not end in a zero, so its length is passed along.
      const QString key = QString::fromUtf8(name.data(), qsizetype(name.size()));
      QVERIFY2(form().Control(name), qPrintable(key));
      known << key;
    }
    // findChildren() goes down through all levels, so the controls inside the three group boxes
    // are covered as well.
    for (QWidget* widget : form().Controls().ClientArea->findChildren<QWidget*>()) {
      const QString name = widget->objectName();
      if (name.isEmpty() || name.startsWith("qt_")) continue;  // Qt's own parts of a widget
      QVERIFY2(known.contains(name), qPrintable(name + " is missing from form_names::kControls"));
    }
    QStringList items;
    for (std::string_view name : configurator::form_names::kMenuItems) {
      items << QString::fromUtf8(name.data(), qsizetype(name.size()));
      QVERIFY2(form().MenuItem(name), qPrintable(items.back()));
    }
    // The second direction: walks the real menu and looks each name up in the list gathered above.
    std::function<void(const QList<QAction*>&)> check = [&](const QList<QAction*>& actions) {
      for (QAction* action : actions) {
        // An entry that opens a submenu carries its object name on the menu, not on the action, so
        // the name is taken from there.
        const QString name = action->menu() ? action->menu()->objectName() : action->objectName();
        QVERIFY2(items.contains(name), qPrintable(name + " is missing from form_names::kMenuItems"));
        if (action->menu()) check(action->menu()->actions());
      }
    };
    check(form().Controls().MainMenu1->actions());
  }

  void startUpStateOfTheControls() {
    configurator::FormView& v = fixture_->view();
    QVERIFY(!v.GetVisible("Button1"));
    // An index of -1 means that no item is selected: with no adapter opened there is no setting to
    // show.
    for (auto name : configurator::form_names::kDescriptorCombos) QCOMPARE(v.GetItemIndex(name), -1);
    for (auto name : configurator::form_names::kChannelControls) QVERIFY(!v.GetEnabled(name));
    // The frames stay enabled while the channel controls inside them do not. Disabling a frame
    // would also disable everything in it, so the two states are checked apart.
    for (const char* name : {"GroupBox1", "GroupBox2", "GroupBox3"}) QVERIFY(v.GetEnabled(name));
    QCOMPARE(v.GetStatusPanelText(0), std::string("Устройства найдены. Необходимо открыть порт"));
    QCOMPARE(v.GetStatusPanelText(1), std::string("Найдено устройств: 0"));
  }

  // Before the form's creation event the Qt form holds what the form resource declares, exactly as the
  // view the command line and the core's tests use.
  void resourceStateMatchesTheMemoryView() {
    // Start() is not called on this second instance, unlike in the ordinary run, so it still shows
    // the state of the resource. It borrows the library and the dialogs of the shared fixture.
    configurator::Ulvenstack fresh(fixture_->library, configurator::MakerInfo::Defaults(),
                                   &fixture_->dialogs);
    configurator::FormView& qt = fresh.View();
    // A default-constructed memory view serves as the expected side, so the values are not
    // repeated here: a default changed in one of the two views has to be changed in the other.
    configurator::MemoryFormView memory;
    const char* edits[] = {"Edit1", "Edit2", "Edit3", "Edit4", "Edit5", "Edit6", "Edit7"};
    for (const char* name : edits) {
      QCOMPARE(qt.GetText(name), memory.GetText(name));
      // QVERIFY2 is used for the yes/no states so that a failure names the control; QCOMPARE would
      // print just true and false.
      QVERIFY2(qt.GetReadOnly(name) == memory.GetReadOnly(name), name);
    }
    for (const char* name : {"Memo1", "Label19", "StaticText1"})
      QCOMPARE(qt.GetText(name), memory.GetText(name));
    for (auto name : configurator::form_names::kDescriptorCombos)
      QCOMPARE(qt.GetItemIndex(name), memory.GetItemIndex(name));
    for (const char* name : {"CheckBox1", "CheckBox2", "CheckBox3"})
      QVERIFY2(qt.GetChecked(name) == memory.GetChecked(name), name);
    QVERIFY(qt.GetVisible("Button1") == memory.GetVisible("Button1"));
    // Submenu entries such as "A1" and "N9" are compared along with the commands, since the view
    // answers for both by name.
    for (const char* item : {"A1", "N10", "N9", "N11", "N21", "N31", "N41", "N3", "EEPROM1", "N1", "N2",
                             "N12", "UserArea1", "N6", "N4", "N5", "N7", "N8"}) {
      QCOMPARE(qt.GetMenuItemCaption(item), memory.GetMenuItemCaption(item));
      QVERIFY2(qt.GetMenuItemEnabled(item) == memory.GetMenuItemEnabled(item), item);
    }
    for (int panel : {0, 1}) QCOMPARE(qt.GetStatusPanelText(panel), memory.GetStatusPanelText(panel));
  }
};

// Returns the result of qExec, which is 0 when no test failed.
int RunFormLayoutTest(int argc, char** argv) {
  FormLayoutTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "form_layout_test.moc"
