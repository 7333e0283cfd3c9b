// Every event of the form reaches the configurator: menu commands, Edit1's double click and key presses,
// Button1, closing the form and the About item; seen through the recording fake of the adapter library
// and the scripted message boxes.
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <fstream>
#include <sstream>

#include "gui_test_support.h"
#include "ui_form1.h"

using adapter::testing::FakeAdapterLibrary;
using configurator::BoxKind;
using configurator::testing::FakeForm;

namespace {

// Goes to the FakeForm constructor in init(), so both adapters are in place before the start-up
// search that firstSearchFillsTheDeviceMenu() looks at.
void TwoAdapters(FakeAdapterLibrary& lib) {
  // The second description is Windows-1251 bytes ("Адаптер & Ко").
  lib.descriptions = {"DLP USB232M", "\xC0\xE4\xE0\xEF\xF2\xE5\xF0 & \xCA\xEE"};
  lib.deviceType = FT_DEVICE_BM;
  // The size shows up in the recorded calls: the User Area rows of menuCommandsReachTheCore_data()
  // expect "FT_EE_UARead 20" and "FT_EE_UAWrite 20", so a change here has to be made there too.
  lib.userArea.assign(20, 0);
}

// Compares whole log lines, arguments included: "FT_Open 1" is not satisfied by "FT_Open 0" or by
// "FT_Open" alone.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

// Each test drives the form's own widgets and actions, then reads the outcome from the fake
// library's call log, from the boxes recorded in `dialogs`, or from the widgets. Nothing carries
// over between tests, because init() and cleanup() replace the whole fixture around every one.
class FormEventsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<FakeForm> f_;
  Ui::Form1& ui() { return f_->form().Controls(); }
  // Opens "Устройство 1" and forgets the calls and boxes so far.
  void OpenFirst() {
    // The open completes inside trigger(), so its calls can be dropped straight after it. Tests
    // that compare the whole log or look at the first box depend on this clean start.
    ui().N11->trigger();
    f_->library.ClearCalls();
    f_->dialogs.shown.clear();
  }

 private slots:
  // Qt Test runs this before every test function and again before every data row, so a row never
  // sees the adapter opened by the row before it.
  void init() { f_ = std::make_unique<FakeForm>(TwoAdapters); }
  void cleanup() { f_.reset(); }

  // Two descriptions fill the first two device items in order; the third stays disabled because
  // there is no adapter for it.
  void firstSearchFillsTheDeviceMenu() {
    QVERIFY(ui().N11->isEnabled());
    QVERIFY(ui().N21->isEnabled());
    QVERIFY(!ui().N31->isEnabled());
    QCOMPARE(ui().N11->text(), QString("DLP USB232M"));
    // Decoded from the code page, and the ampersand is shown rather than taken as a shortcut mark.
    QCOMPARE(ui().N21->text(), QString("Адаптер && Ко"));
    // The view undoes the doubling: the action holds "&&" for display, while the logic gets back
    // the single "&" that came from the adapter.
    QCOMPARE(f_->view().GetMenuItemCaption("N21"), std::string("Адаптер & Ко"));
    QCOMPARE(f_->form().StatusPanel(1)->text(), QString("Найдено устройств: 2"));
  }

  // Each row names an item, the text to type first, one call that must be in the log and the first
  // box expected. Every row starts with "Устройство 1" already open.
  void menuCommandsReachTheCore_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("memo");
    QTest::addColumn<QString>("expectedCall");
    QTest::addColumn<int>("expectedBox");  // -1: none
    QTest::newRow("N10 search") << "N10"
                                << ""
                                << "FT_ListDevices 0x20000002" << -1;
    // The library counts adapters from 0, so the second menu item opens index 1.
    QTest::newRow("N21 open 2") << "N21"
                                << ""
                                << "FT_Open 1" << -1;
    QTest::newRow("N1 read EEPROM") << "N1"
                                    << ""
                                    << "FT_EE_Read 1" << -1;
    QTest::newRow("N2 write EEPROM") << "N2"
                                     << ""
                                     << "FT_EE_Program 1" << int(BoxKind::Done);
    // The call is expected although no answer is scripted, so the scripted boxes have to accept a
    // question by default. The box listed is that question, which comes before the erase.
    QTest::newRow("N12 erase EEPROM") << "N12"
                                      << ""
                                      << "FT_EraseEE" << int(BoxKind::ConfirmRisk);
    QTest::newRow("N6 read UA") << "N6"
                                << ""
                                << "FT_EE_UARead 20" << -1;
    // Ten characters are typed but 20 bytes are written: the command writes the whole User Area,
    // not just the length of the text.
    QTest::newRow("N4 write UA") << "N4"
                                 << "Quorin7Box"
                                 << "FT_EE_UAWrite 20" << int(BoxKind::Done);
    // Clearing issues the same call as writing; the confirmation box is what tells this row from
    // the one above.
    QTest::newRow("N5 clear UA") << "N5"
                                 << ""
                                 << "FT_EE_UAWrite 20" << int(BoxKind::ConfirmClear);
  }

  void menuCommandsReachTheCore() {
    QFETCH(QString, item);
    QFETCH(QString, memo);
    QFETCH(QString, expectedCall);
    QFETCH(int, expectedBox);
    // Opening an adapter reads its EEPROM, so the descriptor must be filled in before OpenFirst().
    f_->library.descriptor.record.VendorId = 0x0403;
    f_->library.descriptor.record.ProductId = 0x6001;
    f_->library.descriptor.record.MaxPower = 90;
    f_->library.descriptor.manufacturer = "FTDI";
    f_->library.descriptor.manufacturerId = "FT";
    f_->library.descriptor.description = "DLP USB232M";
    f_->library.descriptor.serialNumber = "FT000001";
    OpenFirst();
    // Memo1 is emptied first so that the typed text stands alone, whatever the open left there.
    // Rows with no text leave the memo as it is.
    if (!memo.isEmpty()) {
      ui().Memo1->clear();
      QTest::keyClicks(ui().Memo1, memo);
    }
    QAction* action = f_->form().MenuItem(item.toStdString());
    QVERIFY(action && action->isEnabled());
    action->trigger();
    const auto calls = f_->library.Calls();
    QVERIFY2(Contains(calls, expectedCall.toStdString()), qPrintable(expectedCall));
    // The emptiness check has to come first, since front() on an empty vector is undefined.
    // front() picks the question where a command shows a further box after it.
    if (expectedBox >= 0) {
      QVERIFY(!f_->dialogs.shown.empty());
      QCOMPARE(int(f_->dialogs.shown.front().first), expectedBox);
    }
  }

  // Three double clicks in a row: the first is answered No and leaves the field locked, the second
  // is answered Yes and unlocks it, and the third finds it editable and asks nothing, so the count
  // stays at 2.
  void edit1DoubleClickAsksBeforeUnlocking() {
    QLineEdit* edit1 = ui().Edit1;
    f_->dialogs.answers = {false};
    QTest::mouseDClick(edit1, Qt::LeftButton);
    QCOMPARE(f_->dialogs.shown.size(), size_t(1));
    QCOMPARE(f_->dialogs.shown[0].first, BoxKind::ConfirmRisk);
    QCOMPARE(f_->dialogs.shown[0].second, std::string("Вы уверены, что хотите редактировать Vendor ID?"));
    QVERIFY(edit1->isReadOnly());
    f_->dialogs.answers = {true};
    QTest::mouseDClick(edit1, Qt::LeftButton);
    QVERIFY(!edit1->isReadOnly());
    QTest::mouseDClick(edit1, Qt::LeftButton);
    QCOMPARE(f_->dialogs.shown.size(), size_t(2));
  }

  // Only the left button's double click asks; the others leave Edit1 read-only without a question.
  void edit1DoubleClickAsksOnlyForTheLeftButton_data() {
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<bool>("asks");
    QTest::newRow("left") << Qt::LeftButton << true;
    QTest::newRow("right") << Qt::RightButton << false;
    QTest::newRow("middle") << Qt::MiddleButton << false;
    QTest::newRow("back") << Qt::BackButton << false;
  }

  void edit1DoubleClickAsksOnlyForTheLeftButton() {
    QFETCH(Qt::MouseButton, button);
    QFETCH(bool, asks);
    QLineEdit* edit1 = ui().Edit1;
    // Yes is scripted even for the buttons that must not ask: if a box did appear, it would unlock
    // Edit1 and both checks below would fail.
    f_->dialogs.answers = {true};
    QTest::mouseDClick(edit1, button);
    QCOMPARE(f_->dialogs.shown.size(), size_t(asks ? 1 : 0));
    QCOMPARE(edit1->isReadOnly(), !asks);
  }

  // The logic matches the most recent keys. Backspace between "carg" and "o" breaks the phrase, so
  // nothing appears; the leading "xx" does no harm, so the button appears; the full phrase typed
  // again hides it.
  void keySequenceInEdit1TogglesButton1() {
    QLineEdit* edit1 = ui().Edit1;
    QPushButton* button1 = ui().Button1;
    QTest::keyClicks(edit1, "TaPPy carg");
    QTest::keyClick(edit1, Qt::Key_Backspace);  // a control character takes part too
    QTest::keyClicks(edit1, "o");
    // isHidden() gives the button's own state. The form is not shown in this test, so isVisible()
    // would be false whatever the keys did.
    QVERIFY(button1->isHidden());
    QTest::keyClicks(edit1, "xxTaPPy cargo");
    QVERIFY(!button1->isHidden());
    QTest::keyClicks(edit1, "TaPPy cargo");
    QVERIFY(button1->isHidden());
    // Edit1 is read-only meanwhile: the keys reached the logic, not the text.
    QVERIFY(edit1->text().isEmpty());
  }

  void button1WritesTheDump() {
    QTemporaryDir dir;
    // The dump is redirected to a temporary directory, which is deleted with `dir` at the end of
    // the test.
    f_->app->Core().State().DumpFile = (dir.path() + "/EEout.txt").toStdString();
    // The high byte 0x0A is a line feed and the low byte 0x41 is "A". The dump is expected to show
    // them as 0x0B and "A", so that the character column cannot break the line.
    f_->library.eepromWords[5] = 0x0A41;
    OpenFirst();
    QTest::keyClicks(ui().Edit1, "TaPPy cargo");
    // The mouse click needs a visible, exposed button, so the form is shown after the key phrase
    // has revealed Button1.
    f_->form().show();
    QVERIFY(QTest::qWaitForWindowExposed(&f_->form()));
    QTest::mouseClick(ui().Button1, Qt::LeftButton);
    // Opened in binary mode so that the "\r\n" line ends reach the comparison unchanged.
    std::ifstream in(f_->app->Core().State().DumpFile, std::ios::binary);
    QVERIFY(in.good());
    std::stringstream content;
    content << in.rdbuf();
    const std::string text = content.str();
    // A raw 0x0A from word 5 would raise this count to 66.
    QCOMPARE(std::count(text.begin(), text.end(), '\n'), 65L);
    // The literal is split because "A" is a hex digit: written as one string, the escape would run
    // on and swallow it.
    QVERIFY(text.find("05\t\x0B"
                      "A\t0A41\r\n") != std::string::npos);
    QCOMPARE(f_->dialogs.shown.back().first, BoxKind::Done);
    f_->form().hide();
  }

  // Checks both directions. Memo1 keeps "\n" between lines, while the adapter and the logic use
  // "\r\n".
  void memoLinesTravelAsCrLf() {
    OpenFirst();
    ui().Memo1->clear();
    QTest::keyClicks(ui().Memo1, "ab");
    QTest::keyClick(ui().Memo1, Qt::Key_Return);
    QTest::keyClicks(ui().Memo1, "cd");
    ui().N4->trigger();
    // "ab", the line break and "cd" take 6 bytes; the two zeros show that the rest of the area is
    // padded. Only these 8 leading bytes of the write are compared.
    const std::vector<std::uint8_t> expected = {'a', 'b', '\r', '\n', 'c', 'd', 0, 0};
    QVERIFY(std::equal(expected.begin(), expected.end(), f_->library.lastUserAreaWrite.begin()));
    f_->library.userArea = {'x', '\r', '\n', 0xC6, 0};  // "x", line break, "Ж"
    ui().N6->trigger();
    QCOMPARE(ui().Memo1->toPlainText(), QString("x\nЖ"));
    QCOMPARE(f_->view().GetText("Memo1"), std::string("x\r\nЖ"));
  }

  void closingTheFormClosesTheAdapter_data() {
    QTest::addColumn<bool>("byExitItem");
    QTest::newRow("close box") << false;
    QTest::newRow("Выход") << true;
  }
  void closingTheFormClosesTheAdapter() {
    QFETCH(bool, byExitItem);
    OpenFirst();
    f_->form().show();
    QVERIFY(QTest::qWaitForWindowExposed(&f_->form()));
    if (byExitItem) {
      ui().N3->trigger();
    } else {
      f_->form().close();
    }
    QVERIFY(!f_->form().isVisible());
    // The whole log is compared, so closing must make this one call and no other. The calls of the
    // open were cleared in OpenFirst().
    QCOMPARE(f_->library.Calls(), std::vector<std::string>{"FT_Close"});
  }

  void closingWithNoAdapterMakesNoCall() {
    // Drops the calls of the start-up search. Two adapters are attached here, but none has been
    // opened.
    f_->library.ClearCalls();
    f_->form().show();
    f_->form().close();
    QVERIFY(f_->library.Calls().empty());
  }

  void aboutItemShowsTheAboutWindowModally() {
    f_->form().show();
    QVERIFY(QTest::qWaitForWindowExposed(&f_->form()));
    QString seen;
    // Must be set up before the trigger below, which blocks in the modal window. The click on that
    // window's Button1 is what closes it and lets the test go on.
    configurator::testing::OnNextModal([&](QWidget* modal) {
      seen = modal->windowTitle();
      QTest::mouseClick(modal->findChild<QPushButton*>("Button1"), Qt::LeftButton);
    });
    ui().N8->trigger();  // returns once the window is closed
    QCOMPARE(seen, QString("О программе"));
    QVERIFY(!f_->app->About().isVisible());
    f_->form().hide();
  }
};

// Returns the result of qExec, which is 0 when no test failed.
int RunFormEventsTest(int argc, char** argv) {
  FormEventsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "form_events_test.moc"
