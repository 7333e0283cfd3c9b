// The User Area memo on the real Qt widget gives back every byte the adapter's text held: each byte
// 0x01..0xFF, CR LF pairs as line breaks, lone CRs and LFs as their control pictures, and a text as long
// as the area, read and written back through the configurator unchanged.
#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QtTest>
#include <string>

#include "configurator/core/cp1251.h"
#include "gui_test_support.h"
#include "ui_form1.h"

using configurator::testing::FakeForm;

namespace {

QByteArray Bytes(const std::string& bytes) { return QByteArray(bytes.data(), qsizetype(bytes.size())); }

}  // namespace

class MemoBytesTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<FakeForm> f_;
  QPlainTextEdit* memo() { return f_->form().Controls().Memo1; }

  // The text the logic gets back after putting in `bytes` as the User Area read does.
  QByteArray RoundTrip(const QByteArray& bytes) {
    f_->view().SetText("Memo1", configurator::Cp1251ToUtf8(bytes.toStdString()));
    const auto back = configurator::Utf8ToCp1251(f_->view().GetText("Memo1"));
    return back ? Bytes(*back) : QByteArray("<not Windows-1251>");
  }

 private slots:
  void init() { f_ = std::make_unique<FakeForm>(); }
  void cleanup() { f_.reset(); }

  void everyByteComesBackUnchanged_data() {
    QTest::addColumn<QByteArray>("bytes");
    for (int b = 0x01; b <= 0xFF; ++b) {
      // The byte at the start, between letters and at the end of the text.
      const char c = char(b);
      const char text[] = {c, 'x', c, 'y', c};
      QTest::addRow("byte 0x%02X", b) << QByteArray(text, sizeof text);
    }
    QByteArray all;
    for (int b = 0x01; b <= 0xFF; ++b) all += char(b);
    QTest::newRow("all bytes in a row") << all;
    QTest::newRow("CR LF") << QByteArray("a\r\nb");
    QTest::newRow("lone CR") << QByteArray("a\rb");
    QTest::newRow("lone LF") << QByteArray("a\nb");
    QTest::newRow("LF CR") << QByteArray("a\n\rb");
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb");
    QTest::newRow("CR LF LF") << QByteArray("a\r\n\nb");
    QTest::newRow("CR LF CR") << QByteArray("a\r\n\rb");
    QTest::newRow("only line breaks") << QByteArray("\r\n\r\n");
    QTest::newRow("lone CR at the end") << QByteArray("Quorin7Box\r");
    QTest::newRow("lone LF at the start") << QByteArray("\nQuorin7Box");
    QTest::newRow("no-break spaces among spaces") << QByteArray("\xA0 \xA0\xA0  ");
  }
  void everyByteComesBackUnchanged() {
    QFETCH(QByteArray, bytes);
    QCOMPARE(RoundTrip(bytes), bytes);
  }

  // What the user sees: CR LF pairs break lines; a lone CR or LF is its control picture in the line.
  void lineBreaksAndLoneCrLfAsShown_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("CR LF") << QByteArray("a\r\nb") << QString("a\nb");
    QTest::newRow("lone CR") << QByteArray("a\rb") << QString("a\u240Db");
    QTest::newRow("lone LF") << QByteArray("a\nb") << QString("a\u240Ab");
    QTest::newRow("LF CR") << QByteArray("a\n\rb") << QString("a\u240A\u240Db");
    QTest::newRow("CR CR LF") << QByteArray("a\r\r\nb") << QString("a\u240D\nb");
    QTest::newRow("no-break space") << QByteArray(
                                           "a\xA0"
                                           "b")
                                    << QString("a\u00A0b");
  }
  void lineBreaksAndLoneCrLfAsShown() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    f_->view().SetText("Memo1", configurator::Cp1251ToUtf8(bytes.toStdString()));
    QCOMPARE(memo()->document()->toRawText().replace(QChar::ParagraphSeparator, '\n'), shown);
  }

  // Enter and Shift+Enter are line breaks, stored as CR LF; a picture stays its byte while the text
  // around it is edited.
  void typedLineBreaksAndEditsAroundAPicture() {
    memo()->setFocus();
    QTest::keyClicks(memo(), "a");
    QTest::keyClick(memo(), Qt::Key_Return);
    QTest::keyClicks(memo(), "b");
    QTest::keyClick(memo(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(memo(), "c");
    QCOMPARE(f_->view().GetText("Memo1"), std::string("a\r\nb\r\nc"));

    f_->view().SetText("Memo1", "x\ry\nz");
    memo()->moveCursor(QTextCursor::End);
    QTest::keyClicks(memo(), "!");
    memo()->moveCursor(QTextCursor::Start);
    QTest::keyClick(memo(), Qt::Key_Delete);
    QCOMPARE(f_->view().GetText("Memo1"), std::string("\ry\nz!"));
  }

  // The pictures stand only for the adapter's bytes: typed or pasted, they are refused like any other
  // character outside the code page.
  void picturesCannotBeTypedOrPasted() {
    configurator::testing::TypeText(memo(), QString("a\u240Ab\u240Dc"));
    QCOMPARE(f_->view().GetText("Memo1"), std::string("abc"));
    memo()->moveCursor(QTextCursor::End);
    QApplication::clipboard()->setText(QString("d\u240Ae"));
    memo()->paste();
    QCOMPARE(f_->view().GetText("Memo1"), std::string("abc"));
  }

  // Through the configurator: a User Area filled to its last byte with lone LFs and CRs, read and
  // written back unchanged (a lone LF read back as CR LF would make the text longer than the area).
  void fullAreaWithLoneCrLfIsWrittenBackUnchanged() {
    std::vector<std::uint8_t> area;
    for (int k = 0; area.size() < 64; ++k) {
      for (char c : {'Q', '\n', '\xA0', '\r', 'x', '\r', '\r', '\n', '\n', '\r'})
        area.push_back(std::uint8_t(c));
    }
    area.resize(64);
    f_ = std::make_unique<FakeForm>([&](adapter::testing::FakeAdapterLibrary& library) {
      library.descriptions = {"DLP USB232M"};
      library.userArea = area;
    });
    f_->form().Controls().N11->trigger();  // open: descriptor and User Area read
    f_->dialogs.shown.clear();
    f_->form().Controls().N4->trigger();
    QCOMPARE(f_->dialogs.Texts(), std::vector<std::string>{"Данные успешно записаны в UA"});
    QCOMPARE(f_->library.lastUserAreaWrite, area);
  }
};

int RunMemoBytesTest(int argc, char** argv) {
  MemoBytesTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "memo_bytes_test.moc"
