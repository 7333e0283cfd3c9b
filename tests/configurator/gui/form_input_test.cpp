// What the fields accept: only characters of the Windows-1251 code page, and no more bytes than the field
// holds. Refused input leaves the field as it was; nothing is replaced or cut afterwards.
#include <QClipboard>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

#include "configurator/gui/cp1251_input.h"
#include "gui_test_support.h"
#include "ui_form1.h"

using configurator::testing::FakeForm;

// Text goes in by the three routes a field has: keys, the clipboard, and SetText() as the logic
// calls it. Keys and pastes are checked against the code page and keys against the field's size
// too, while SetText() may exceed the size.
class FormInputTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<FakeForm> f_;
  Ui::Form1& ui() { return f_->form().Controls(); }

 private slots:
  void init() {
    f_ = std::make_unique<FakeForm>();
    // Edit1 starts read-only, so its row in typingIntoEditBoxes_data() would show nothing without
    // this.
    ui().Edit1->setReadOnly(false);
  }
  void cleanup() { f_.reset(); }

  // The size rows type more than fits and expect the surplus at the end to be refused. In
  // Windows-1251 a character takes one byte, so the byte limits equal character counts.
  void typingIntoEditBoxes_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("code page letters pass") << "Edit3"
                                            << "Ж€№ё«»"
                                            << "Ж€№ё«»";
    // A refused character is dropped by itself and typing goes on after it, unlike a paste, which
    // is refused as a whole.
    QTest::newRow("CJK refused") << "Edit3"
                                 << "A中B"
                                 << "AB";
    QTest::newRow("Greek refused") << "Edit5"
                                   << "αβγ1"
                                   << "1";
    // The emoji lies outside the 16-bit range, so QString holds it as two units; neither half may
    // stay behind between "x" and "y".
    QTest::newRow("emoji refused") << "Edit6" << QString("x") + QString::fromUcs4(U"\U0001F600") + "y"
                                   << "xy";
    QTest::newRow("Vendor ID 4 bytes") << "Edit1"
                                       << "04030"
                                       << "0403";
    QTest::newRow("Product ID 4 bytes") << "Edit2"
                                        << "60011"
                                        << "6001";
    QTest::newRow("manufacturer ID 2 bytes") << "Edit4"
                                             << "FTD"
                                             << "FT";
    QTest::newRow("current 3 bytes") << "Edit7"
                                     << "5000"
                                     << "500";
    // "Ж" is a letter that takes two bytes in UTF-8. That 32 of them fit shows the limit counts
    // Windows-1251 bytes.
    QTest::newRow("manufacturer 32 bytes")
        << "Edit3" << QString(33, QChar(0x416)) << QString(32, QChar(0x416));
    QTest::newRow("description 64 bytes") << "Edit5" << QString(70, 'd') << QString(64, 'd');
    QTest::newRow("serial 16 bytes") << "Edit6" << QString(17, '7') << QString(16, '7');
  }
  void typingIntoEditBoxes() {
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    // The cast gives null if the name is unknown or is not a line edit, which the next check
    // reports before the pointer is used.
    auto* edit = qobject_cast<QLineEdit*>(f_->form().Control(field.toStdString()));
    QVERIFY(edit);
    configurator::testing::TypeText(edit, typed);
    QCOMPARE(edit->text(), shown);
  }

  void pastingIsRefusedWhole() {
    QLineEdit* edit = ui().Edit3;
    edit->setText("ab");
    // The cursor is put after "ab", so an accepted paste is appended: "ab" and "cЖd" give "abcЖd".
    edit->setCursorPosition(2);
    QApplication::clipboard()->setText("c中d");
    edit->paste();
    QCOMPARE(edit->text(), QString("ab"));
    QApplication::clipboard()->setText("cЖd");
    edit->paste();
    QCOMPARE(edit->text(), QString("abcЖd"));
  }

  // A text longer than the box admits comes only from the adapter: shown whole (so it is written back
  // unchanged), and the user can shorten it but not lengthen it.
  void adapterTextLongerThanTheBoxIsShownWhole() {
    // Edit4 takes 2 bytes from the keyboard, and SetText() puts in 4. One Backspace leaves 3,
    // still too long, so "X" is refused again; two more leave "F", and then "X" fits.
    f_->view().SetText("Edit4", "FTDI");
    QLineEdit* edit = ui().Edit4;
    QCOMPARE(edit->text(), QString("FTDI"));
    QCOMPARE(f_->view().GetText("Edit4"), std::string("FTDI"));
    // The argument false moves the cursor without selecting; a selection would be replaced by the
    // typed "X".
    edit->end(false);
    QTest::keyClicks(edit, "X");
    QCOMPARE(edit->text(), QString("FTDI"));
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(edit->text(), QString("FTD"));
    QTest::keyClicks(edit, "X");
    QCOMPARE(edit->text(), QString("FTD"));
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, "X");
    QCOMPARE(edit->text(), QString("FX"));
  }

  void memoRefusesTypedCharactersOutsideTheCodePage() {
    auto* memo = ui().Memo1;
    QSignalSpy refused(memo, &configurator::Cp1251Memo::inputRefused);
    configurator::testing::TypeText(memo, "Ab中Жё");
    QCOMPARE(memo->toPlainText(), QString("AbЖё"));
    // One refused character gives one signal; the four accepted ones give none.
    QCOMPARE(refused.count(), 1);
  }

  void memoRefusesPastesHoldingSuchCharacters() {
    auto* memo = ui().Memo1;
    memo->setPlainText("keep");
    // setPlainText() leaves the cursor at the start, and the paste has to land after "keep".
    memo->moveCursor(QTextCursor::End);
    QApplication::clipboard()->setText("x中y");
    memo->paste();
    QCOMPARE(memo->toPlainText(), QString("keep"));
    // The leading space is part of the pasted text and must survive, giving "keep €Ж".
    QApplication::clipboard()->setText(" €Ж");
    memo->paste();
    QCOMPARE(memo->toPlainText(), QString("keep €Ж"));
  }
};

// Returns the result of qExec, which is 0 when no test failed.
int RunFormInputTest(int argc, char** argv) {
  FormInputTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "form_input_test.moc"
