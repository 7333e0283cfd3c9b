// Ulvenstack on a desktop: Qt's own texts in Russian while the program's own stay as they are, a start
// on a machine where real adapters cannot be reached, and the maker's details from the settings file.
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>
#include <memory>

#include "adapter/backend.h"
#include "configurator/gui/qt_dialogs.h"
#include "gui_test_support.h"
#include "qtsupport/translation.h"
#include "ui_form1.h"

using configurator::BoxKind;
using configurator::MakerInfo;
using configurator::testing::ScriptedDialogs;

class DesktopTest : public QObject {
  Q_OBJECT

  bool russian_ = false;

 private slots:
  void initTestCase() { russian_ = qtsupport::InstallQtRussian(*QCoreApplication::instance()); }

  // Standard buttons and edit menus speak Russian; "OK" and the About window's "Ok" stay as they are.
  void qtTextsAreRussianAndOwnTextsStay() {
    if (!russian_) {
      QSKIP(qPrintable(
          QStringLiteral("%1.qm is not in %2 (Debian package qt6-translations-l10n)")
              .arg(QString::fromLatin1(qtsupport::kQtRussianCatalog), qtsupport::QtTranslationsFolder())));
    }
    auto question = configurator::MakeBox(BoxKind::ConfirmRisk, "Вы уверены?");
    QCOMPARE(question->windowTitle(), QString("Warning"));
    QCOMPARE(question->button(QMessageBox::Yes)->text().remove('&'), QString("Да"));
    QCOMPARE(question->button(QMessageBox::No)->text().remove('&'), QString("Нет"));
    // Enter on a question before a change answers No.
    for (const BoxKind kind : {BoxKind::ConfirmRisk, BoxKind::ConfirmClear}) {
      auto asked = configurator::MakeBox(kind, "?");
      QCOMPARE(asked->defaultButton(), asked->button(QMessageBox::No));
      QCOMPARE(asked->escapeButton(), asked->button(QMessageBox::No));
    }
    // Numbers, sizes and dates that Qt formats follow the Russian locale.
    QCOMPARE(QLocale().language(), QLocale::Russian);
    auto failure = configurator::MakeBox(BoxKind::Failure, "Ошибка");
    QCOMPARE(failure->windowTitle(), QString("ERROR"));
    QCOMPARE(failure->button(QMessageBox::Ok)->text(), QString("OK"));

    configurator::AboutWindow about(MakerInfo::Defaults());
    QCOMPARE(about.findChild<QPushButton*>("Button1")->text(), QString("Ok"));
    QCOMPARE(about.windowTitle(), QString("О программе"));

    configurator::testing::FakeForm form;
    Ui::Form1& ui = form.form().Controls();
    QCOMPARE(ui.N10->text(), QString("Поиск устройств"));
    std::unique_ptr<QMenu> menu(ui.Edit2->createStandardContextMenu());
    QStringList texts;
    for (QAction* a : menu->actions()) {
      if (!a->isSeparator()) texts << a->text();
    }
    QVERIFY(!texts.isEmpty());
    const QRegularExpression cyrillic(QStringLiteral("\\p{Cyrillic}"));
    for (const QString& text : texts) QVERIFY2(text.contains(cyrillic), qPrintable(text));
  }

  // libusb does not start: the configurator starts all the same, says why once, and the first search and
  // every later one find no adapter, as with none attached.
  void withoutUsbTheFormStartsAndFindsNoAdapters() {
    const std::string reason =
        "libusb не запускается на этой машине (нет поддержки USB или нет /dev/bus/usb)";
    adapter::BackendOptions options;
    options.createLibftdi = [&](std::string& error) -> std::unique_ptr<adapter::AdapterLibrary> {
      error = reason;
      return nullptr;
    };
    adapter::StartedBackend backend = adapter::StartBackend(options);
    QVERIFY(backend.library);
    QCOMPARE(backend.unavailable, reason);

    ScriptedDialogs dialogs;
    configurator::Ulvenstack app(*backend.library, MakerInfo::Defaults(), &dialogs);
    app.Create();
    QVERIFY(dialogs.shown.empty());
    app.TellAdaptersUnavailable(backend.unavailable);
    QCOMPARE(dialogs.shown.size(), size_t(1));
    QCOMPARE(dialogs.shown[0].first, BoxKind::Failure);
    QCOMPARE(dialogs.shown[0].second, std::string(adapter::kAdaptersUnavailableText) + "\n\n" + reason);
    for (int search = 0; search < 2; ++search) {
      app.Form().Controls().N10->trigger();
      QCOMPARE(dialogs.shown.size(), size_t(1));
      QCOMPARE(app.Form().StatusPanel(1)->text(), QString("Найдено устройств: 0"));
      QCOMPARE(app.Form().StatusPanel(0)->text(), QString("Устройства найдены. Необходимо открыть порт"));
      for (QAction* item : {app.Form().Controls().N11, app.Form().Controls().N21, app.Form().Controls().N31,
                            app.Form().Controls().N41}) {
        QVERIFY(!item->isEnabled());
      }
    }
  }

  // The maker's details as the settings file holds them (the test program points XDG_CONFIG_HOME at a
  // folder of its own): UTF-8, the group [maker], "\n" for a new line in the contact text.
  void makerDetailsComeFromTheSettingsFile() {
    const QString folder = qEnvironmentVariable("XDG_CONFIG_HOME");
    QVERIFY2(!folder.isEmpty() && folder != QDir::homePath() + "/.config", qPrintable(folder));
    QVERIFY(QDir().mkpath(folder + "/Ulvenstack"));
    const QString path = folder + "/Ulvenstack/Ulvenstack.conf";
    {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(
          "[maker]\n"
          "contact=\"Мастерская «Север», Новосибирск\\nТел.: +7 (000) 000-00-00\"\n"
          "web=\"https://sever.example.org\"\n");
    }
    const MakerInfo maker = MakerInfo::LoadInstalled();
    QCOMPARE(maker.contact, QString("Мастерская «Север», Новосибирск\nТел.: +7 (000) 000-00-00"));
    QCOMPARE(maker.webAddress, QString("https://sever.example.org"));
    configurator::AboutWindow about(maker);
    QCOMPARE(about.findChild<QLabel*>("StaticText2")->text(), maker.contact);
    QCOMPARE(about.findChild<QLabel*>("Label1")->text(), maker.webAddress);

    // Without the file: the defaults.
    QVERIFY(QFile::remove(path));
    const MakerInfo defaults = MakerInfo::LoadInstalled();
    QCOMPARE(defaults.contact, MakerInfo::Defaults().contact);
    QCOMPARE(defaults.webAddress, MakerInfo::Defaults().webAddress);
  }
};

int RunDesktopTest(int argc, char** argv) {
  DesktopTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "desktop_test.moc"
