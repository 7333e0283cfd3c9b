// The real message boxes after a failed library call: the box keeps its caption, icon, button and exact
// text, and the adapter library's detail of that call is its informative text, shown as plain text; no
// detail, no informative text. The form runs offscreen over the recording fake.
#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QtTest>
#include <vector>

#include "configurator/gui/ulvenstack.h"
#include "tests/adapter/fake_adapter_library.h"
#include "tests/adapter/last_call_detail.h"
#include "ui_form1.h"

namespace {

using Library = adapter::testing::LastCallDetail<adapter::testing::FakeAdapterLibrary>;

// What a real box showed.
struct Seen {
  QString caption, text, informative;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  bool plainDetail = false;
};

// Records every message box that opens while `action` runs, answering Yes where it asks, else OK.
std::vector<Seen> BoxesDuring(const std::function<void()>& action) {
  std::vector<Seen> seen;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    seen.push_back({box->windowTitle(), box->text(), box->informativeText(), box->icon(),
                    box->standardButtons(), !label || label->textFormat() == Qt::PlainText});
    QAbstractButton* answer = box->button(QMessageBox::Yes);
    if (!answer) answer = box->button(QMessageBox::Ok);
    answer->click();
  });
  poll.start();  // armed before the action, which blocks inside each box
  action();
  poll.stop();
  return seen;
}

}  // namespace

class ErrorDetailTest : public QObject {
  Q_OBJECT

 private slots:
  void failureBoxShowsTheDetailAsInformativeText_data() {
    QTest::addColumn<bool>("openFirst");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("text");
    const QString noPermission =
        "Нет прав на доступ к адаптеру 0403:6001 (шина 1, порт 2). Установите правило udev "
        "/usr/lib/udev/rules.d/60-quorin7box.rules и подключите адаптер заново.";
    // "Устройство 2" is listed as the backend lists an adapter it may not open.
    QTest::newRow("open without permission") << false << "N21"
                                             << "FT_Open" << int(FT_DEVICE_NOT_OPENED) << noPermission
                                             << "Ошибка при открытии порта: устройство не открыто";
    QTest::newRow("open, no detail") << false << "N21"
                                     << "FT_Open" << int(FT_DEVICE_NOT_OPENED) << QString()
                                     << "Ошибка при открытии порта: устройство не открыто";
    QTest::newRow("EEPROM read while opening")
        << false << "N11"
        << "FT_EE_Read" << int(FT_EEPROM_READ_FAILED)
        << "Адаптер перестал отвечать: передача по USB остановлена (stall)."
        << "Ошибка при чтении из EEPROM: ошибка чтения EEPROM";
    // After the question box, which carries no detail; markup characters are shown as they stand.
    QTest::newRow("erase") << true << "N12"
                           << "FT_EraseEE" << int(FT_EEPROM_ERASE_FAILED)
                           << "Слово <b>0x0A</b> читается как 0x1234 & вместо 0x0000."
                           << "Ошибка при стирании EEPROM: ошибка очистки EEPROM";
  }

  void failureBoxShowsTheDetailAsInformativeText() {
    QFETCH(bool, openFirst);
    QFETCH(QString, item);
    QFETCH(QString, op);
    QFETCH(int, status);
    QFETCH(QString, detail);
    QFETCH(QString, text);
    Library library;
    // "нет доступа: 0403:6001, 1-2" in Windows-1251.
    library.descriptions = {"DLP USB232M", "\xED\xE5\xF2 \xE4\xEE\xF1\xF2\xF3\xEF\xE0: 0403:6001, 1-2"};
    configurator::Ulvenstack app(library, configurator::MakerInfo::Defaults());  // real message boxes
    app.Start();
    QVERIFY(QTest::qWaitForWindowExposed(&app.Form()));
    Ui::Form1& ui = app.Form().Controls();
    QCOMPARE(ui.N21->text(), QString("нет доступа: 0403:6001, 1-2"));
    QVERIFY(ui.N21->isEnabled());
    if (openFirst) {
      QVERIFY(BoxesDuring([&] { ui.N11->trigger(); }).empty());
    }
    const QString status0 = app.Form().StatusPanel(0)->text();

    library.FailNextWithDetail(op.toStdString(), FT_STATUS(status), detail.toStdString());
    QAction* action = app.Form().MenuItem(item.toStdString());
    QVERIFY(action && action->isEnabled());
    const std::vector<Seen> seen = BoxesDuring([&] { action->trigger(); });

    QVERIFY(!seen.empty());
    for (std::size_t i = 0; i + 1 < seen.size(); ++i) QCOMPARE(seen[i].informative, QString());
    const Seen& failure = seen.back();
    QCOMPARE(failure.caption, QString("ERROR"));
    QCOMPARE(failure.text, text);
    QCOMPARE(failure.informative, detail);
    QCOMPARE(failure.icon, QMessageBox::Critical);
    QCOMPARE(failure.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(failure.plainDetail);
    // The detail is in the box only.
    if (!detail.isEmpty()) {
      QVERIFY(!app.Form().StatusPanel(0)->text().contains(detail));
      QVERIFY(!app.Form().StatusPanel(1)->text().contains(detail));
    }
    if (item == "N21") QCOMPARE(app.Form().StatusPanel(0)->text(), status0);  // a failed open changes nothing
    app.Form().close();
  }
};

int RunErrorDetailTest(int argc, char** argv) {
  ErrorDetailTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "error_detail_test.moc"
