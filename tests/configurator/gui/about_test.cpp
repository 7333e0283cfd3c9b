// The About window: its layout and texts, the maker's details as settings, the web link and what it may
// open, and the look of each kind of message box.
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "configurator/gui/about_window.h"
#include "configurator/gui/qt_dialogs.h"

using configurator::AboutWindow;
using configurator::MakerInfo;

// Qt Test runs the private slots as tests. A slot ending in _data fills a table, and the slot of
// the same name without that ending runs once for each row, fetching the columns by name. Column
// names and types must therefore match between the two. Since the class carries Q_OBJECT and lives
// in a .cpp file, its moc output is included at the end.
class AboutTest : public QObject {
  Q_OBJECT

 private slots:
  void windowLayout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    QTest::addColumn<QString>("text");
    // These runs of blanks are part of the exact texts. The comparison covers every character, so
    // trimming them in the window fails the row.
    const QString blanks80(80, ' '), blanks40(40, ' ');
    // The empty text of an image row is not compared; for names starting with "Image" the test
    // looks for a picture instead.
    QTest::newRow("Image2") << "Image2" << QRect(16, 16, 73, 41) << "";
    QTest::newRow("StaticText1") << "StaticText1" << QRect(104, 16, 81, 33) << "Ulvenstack Версия 0.3";
    QTest::newRow("StaticText5")
        << "StaticText5" << QRect(16, 64, 361, 57)
        << "Программа предназначена для работы с внешней памятью EEPROM модулей DLP USB232M, DLP USB245M и "
           "DLP USB2232M. Для корректной работы требуется, чтобы на компьютере были установлены новые  "
           "VCP/D2XX драйвера для FT2232C.";
    QTest::newRow("StaticText6")
        << "StaticText6" << QRect(16, 128, 361, 41)
        << "Для начала работы с EEPROM необходимо, чтобы программа нашла устройство и "
           "установила с ним связь: ФАЙЛ=>ПОИСК УСТРОЙСТВ, затем ФАЙЛ=>ОТКРЫТЬ "
           "ПОРТ=>\"Название устройства\".";
    QTest::newRow("StaticText3")
        << "StaticText3" << QRect(16, 176, 361, 57)
        << "Для считывания идентификаторов USB выберете пункт меню EEPROM=>ЧИТАТЬ." + blanks80 +
               "Для записи идентификаторов USB выберете пункт меню EEPROM=>ЗАПИСАТЬ.";
    QTest::newRow("StaticText4")
        << "StaticText4" << QRect(16, 240, 361, 57)
        << "Для считывания содержимого UserArea выберете пункт меню UserArea=>ЧИТАТЬ. Для записи содержимого "
           "окошка в UserArea выберете пункт меню UserArea=>ЗАПИСАТЬ." +
               blanks40 + "Для очистки UserArea выберете пункт меню UserArea=>СТЕРЕТЬ";
    QTest::newRow("Panel1") << "Panel1" << QRect(9, 304, 377, 113) << "";
    QTest::newRow("Image1") << "Image1" << QRect(8, 8, 73, 65) << "";
    QTest::newRow("StaticText2") << "StaticText2" << QRect(88, 8, 281, 65) << "contact";
    QTest::newRow("Button1") << "Button1" << QRect(296, 80, 75, 25) << "Ok";
  }
  void windowLayout() {
    QFETCH(QString, name);
    QFETCH(QRect, place);
    QFETCH(QString, text);
    // The contact passed in here is the text that the StaticText2 row expects.
    AboutWindow about({"contact", "www.example.org"});
    QCOMPARE(about.windowTitle(), QString("О программе"));
    // Equal minimum and maximum sizes are what keeps the window from being resized; the fixed
    // positions below depend on it.
    QCOMPARE(about.minimumSize(), QSize(395, 426));
    QCOMPARE(about.maximumSize(), QSize(395, 426));
    QVERIFY(!(about.windowFlags() & Qt::WindowMaximizeButtonHint));
    QWidget* w = about.findChild<QWidget*>(name);
    QVERIFY(w);
    // Geometry is relative to the parent widget, so moving a widget into another container changes
    // the numbers expected here, even if it stays at the same place on screen.
    QCOMPARE(w->geometry(), place);
    if (auto* label = qobject_cast<QLabel*>(w)) {
      // Pictures are QLabels too, so they have to be told apart by name before the text checks.
      if (name.startsWith("Image")) {
        QVERIFY(!label->pixmap().isNull());
      } else {
        QCOMPARE(label->text(), text);
        // Wrapping has to be on, because a long text on a single line would be cut off at the
        // width of its box.
        QVERIFY(label->wordWrap());
        // The text fits its fixed box.
        QVERIFY2(label->heightForWidth(label->width()) <= label->height(), qPrintable(name));
      }
    } else if (auto* button = qobject_cast<QPushButton*>(w)) {
      QCOMPARE(button->text(), text);
    }
  }

  void makerDetailsComeFromSettings() {
    QTemporaryDir dir;
    QSettings settings(dir.filePath("ulvenstack.ini"), QSettings::IniFormat);
    const MakerInfo defaults = MakerInfo::Defaults();
    // The settings are still empty, so both values must come from the defaults.
    MakerInfo loaded = MakerInfo::Load(settings);
    QCOMPARE(loaded.contact, defaults.contact);
    QCOMPARE(loaded.webAddress, defaults.webAddress);
    QVERIFY(!defaults.contact.isEmpty());
    // The default address takes the same route as a configured one, so it has to be something the
    // link can open.
    QVERIFY(configurator::WebLinkTarget(defaults.webAddress).isValid());

    // In the INI format the part before the slash becomes the group, so these keys land under
    // [maker].
    settings.setValue("maker/contact", "Мастерская, т. 123");
    settings.setValue("maker/web", "https://maker.example.net");
    loaded = MakerInfo::Load(settings);
    AboutWindow about(loaded);
    QCOMPARE(about.findChild<QLabel*>("StaticText2")->text(), QString("Мастерская, т. 123"));
    auto* link = about.findChild<QLabel*>("Label1");
    QCOMPARE(link->text(), QString("https://maker.example.net"));
    // The label must be wide enough for the whole configured address and still end to the left of
    // the button. The second check compares x positions directly, which makes sense only while
    // both widgets share a parent.
    QVERIFY(link->width() >= link->sizeHint().width());
    QVERIFY(link->x() + link->width() <= about.findChild<QWidget*>("Button1")->x());
    QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
  }

  void webLinkTarget_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("opens");
    QTest::newRow("bare host") << "www.example.org"
                               << "http://www.example.org";
    QTest::newRow("http") << "http://example.org/a?b=1"
                          << "http://example.org/a?b=1";
    QTest::newRow("https") << " https://example.org "
                           << "https://example.org";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("file") << "file:///etc/passwd"
                          << "";
    QTest::newRow("local program") << "/usr/bin/xterm"
                                   << "";
    QTest::newRow("javascript") << "javascript:alert(1)"
                                << "";
    QTest::newRow("other scheme") << "smb://server/share"
                                  << "";
  }
  void webLinkTarget() {
    QFETCH(QString, address);
    QFETCH(QString, opens);
    // An empty QUrl prints as an empty string, which is how the rows express a refusal.
    QCOMPARE(configurator::WebLinkTarget(address).toString(), opens);
  }

  void clickingTheLinkOpensItAndAFailureShowsNothing() {
    AboutWindow about({"contact", "www.example.org"});
    QList<QUrl> asked;
    // The replacement opener records the URL and reports failure, so the test starts no browser.
    // It captures the list by reference, so the list has to outlive the clicks.
    about.SetUrlOpener([&](const QUrl& url) {
      asked << url;
      return false;  // no browser
    });
    about.show();
    // The mouse events need a window that is really shown, so the test waits for it before
    // clicking.
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QTest::mouseClick(about.findChild<QLabel*>("Label1"), Qt::LeftButton);
    QCOMPARE(asked, QList<QUrl>{QUrl("http://www.example.org")});
    QVERIFY(about.isVisible());
    // The About window is modal itself. An error box would have taken its place as the active
    // modal widget, so this shows that the failed open stayed silent.
    QCOMPARE(QApplication::activeModalWidget(), &about);  // no box of its own on top
    QTest::mouseClick(about.findChild<QPushButton*>("Button1"), Qt::LeftButton);
    QVERIFY(!about.isVisible());
  }

  void messageBoxLooks_data() {
    using configurator::BoxKind;
    // Kinds, icons and buttons travel through the table as int, a type Qt already knows, which
    // spares registering the enums as metatypes.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("buttons");
    QTest::newRow("failure") << int(BoxKind::Failure) << "ERROR" << int(QMessageBox::Critical)
                             << int(QMessageBox::Ok);
    QTest::newRow("done") << int(BoxKind::Done) << "Message" << int(QMessageBox::NoIcon)
                          << int(QMessageBox::Ok);
    QTest::newRow("risk") << int(BoxKind::ConfirmRisk) << "Warning" << int(QMessageBox::Warning)
                          << int(QMessageBox::Yes | QMessageBox::No);
    QTest::newRow("clear") << int(BoxKind::ConfirmClear) << "Message" << int(QMessageBox::Question)
                           << int(QMessageBox::Yes | QMessageBox::No);
    QTest::newRow("exception") << int(BoxKind::Exception) << "Ulvenstack" << int(QMessageBox::Critical)
                               << int(QMessageBox::Ok);
  }
  void messageBoxLooks() {
    QFETCH(int, kind);
    QFETCH(QString, caption);
    QFETCH(int, icon);
    QFETCH(int, buttons);
    // The text holds a tag and an ampersand on purpose. Message boxes detect rich text by default,
    // and the tag would then vanish into bold type; plain text shows messages exactly as they were
    // passed in.
    auto box = configurator::MakeBox(configurator::BoxKind(kind), "<b>x</b> & y");
    QCOMPARE(box->windowTitle(), caption);
    QCOMPARE(int(box->icon()), icon);
    QCOMPARE(int(box->standardButtons()), buttons);
    QCOMPARE(box->text(), QString("<b>x</b> & y"));
    QCOMPARE(box->textFormat(), Qt::PlainText);
    // Without a parent there is no window to be modal to, so application modality is what blocks
    // the others while the box is open.
    QVERIFY(!box->parentWidget());
    QCOMPARE(box->windowModality(), Qt::ApplicationModal);
  }
};

// The caller has to create the QApplication first, since the tests build widgets and none is
// created here. The result is non-zero when a test fails, so it can be passed on as an exit code.
int RunAboutTest(int argc, char** argv) {
  AboutTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "about_test.moc"
