// A blank FT2232C on the simulated demo bench becomes a programmer through the real form, offscreen: the
// user opens it, types the signature into the User Area memo and writes it; the real message box reports
// success; afterwards the adapter carries the signature and the programmer accepts it.
#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>
#include <array>
#include <cstring>

#include "adapter/sim/bench_library.h"
#include "adapter/sim/demo_bench.h"
#include "configurator/gui/ulvenstack.h"
#include "gui_test_support.h"
#include "programmer/core/link.h"
#include "ui_form1.h"

namespace {

// The programmer's window as far as opening an adapter needs it.
class ProgrammerWindow : public programmer::MainWindowServices {
 public:
  std::vector<std::string> errors;
  void SetTitle(const std::string&) override {}
  void ShowError(const std::string& text) override { errors.push_back(text); }
  void SetMenuItem(int, const std::string&, bool) override {}
  bool IsOptionChecked(int) const override { return false; }
  void SetOptionChecked(int, bool) override {}
  std::optional<std::filesystem::path> ChooseFile(programmer::FileDialogKind,
                                                  const std::filesystem::path&) override {
    return std::nullopt;
  }
  void RunProgressWindow() override {}
  void EndMainWindow(int) override {}
};

// Whether the programmer opens list position `index` as a programmer.
bool ProgrammerAccepts(adapter::AdapterLibrary& library, int index, ProgrammerWindow& window) {
  programmer::ProgrammerState state(library);
  programmer::FindAdapters(state, window);
  const bool open = programmer::OpenAdapter(state, window, index) && state.link.ProgrammerOpen;
  programmer::ReleaseAdapter(state);
  return open;
}

}  // namespace

class EndToEndTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  std::unique_ptr<adapter::AdapterLibrary> library_;

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    std::string error;
    QVERIFY2(adapter::sim::CreateDemoBench(dir_.filePath("bench").toStdString(), {}, error), error.c_str());
    library_ = adapter::sim::OpenBenchLibrary(dir_.filePath("bench").toStdString(), error);
    QVERIFY2(library_, error.c_str());
  }

  void blankFt2232cBecomesAProgrammerThroughTheForm() {
    configurator::Ulvenstack app(*library_, configurator::MakerInfo::Defaults());  // real message boxes
    app.Start();
    QVERIFY(QTest::qWaitForWindowExposed(&app.Form()));
    Ui::Form1& ui = app.Form().Controls();

    // The first search listed the bench's adapters; find channel A of the FT2232C.
    int index = -1;
    QAction* items[] = {ui.N11, ui.N21, ui.N31, ui.N41};
    for (int i = 0; i < 4; ++i) {
      if (items[i]->isEnabled() && items[i]->text() == "DLP USB2232M A") index = i;
    }
    QVERIFY2(index >= 0, "the demo bench lists DLP USB2232M A");
    ProgrammerWindow before;
    QVERIFY(!ProgrammerAccepts(*library_, index, before));

    items[index]->trigger();
    QVERIFY(ui.N4->isEnabled());
    QVERIFY(app.Form().StatusPanel(0)->text().contains("(Тип: 2232C)"));
    QVERIFY(ui.ComboBox6->isEnabled());  // FT2232C channel options are live
    QCOMPARE(ui.Memo1->toPlainText(), QString());
    QVERIFY(ui.Label19->text().startsWith("Содержание User Area. Размер UA: "));

    ui.Memo1->setFocus();
    QTest::keyClicks(ui.Memo1, "Quorin7Box");

    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::Critical;
    QMessageBox::StandardButtons buttons;
    bool otherWindowsBlocked = false;
    configurator::testing::OnNextModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (!box) {
        modal->close();
        return;
      }
      caption = box->windowTitle();
      text = box->text();
      icon = box->icon();
      buttons = box->standardButtons();
      otherWindowsBlocked = QApplication::activeModalWidget() == box && box->isModal();
      if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
        ok->click();
      } else {
        box->close();
      }
    });
    ui.N4->trigger();  // blocks in the box until the timer answers it
    QCOMPARE(caption, QString("Message"));
    QCOMPARE(text, QString("Данные успешно записаны в UA"));
    QCOMPARE(icon, QMessageBox::NoIcon);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(otherWindowsBlocked);

    // Read back through the form, then close it, which closes the adapter.
    ui.Memo1->clear();
    ui.N6->trigger();
    QCOMPARE(ui.Memo1->toPlainText(), QString("Quorin7Box"));
    app.Form().close();

    // The adapter now carries the signature: 64 User Area bytes read directly...
    FT_HANDLE handle = nullptr;
    std::array<std::array<char, 64>, 4> names{};
    char* table[5] = {names[0].data(), names[1].data(), names[2].data(), names[3].data(), nullptr};
    DWORD count = 0;
    QCOMPARE(library_->FT_ListDevices(table, &count, FT_LIST_ALL | FT_OPEN_BY_DESCRIPTION), FT_STATUS(FT_OK));
    QCOMPARE(library_->FT_Open(index, &handle), FT_STATUS(FT_OK));
    DWORD size = 0;
    QCOMPARE(library_->FT_EE_UASize(handle, &size), FT_STATUS(FT_OK));
    std::array<UCHAR, 64> ua{};
    ua.fill(0xEE);
    DWORD read = 0;
    QCOMPARE(library_->FT_EE_UARead(handle, ua.data(), 64, &read), FT_STATUS(FT_OK));
    library_->FT_Close(handle);
    QCOMPARE(read, std::min<DWORD>(64, size));
    QVERIFY(std::memcmp(ua.data(), "Quorin7Box", 10) == 0);
    for (DWORD i = 10; i < read; ++i) QCOMPARE(int(ua[i]), 0);

    // ...and the programmer accepts it.
    ProgrammerWindow after;
    QVERIFY(ProgrammerAccepts(*library_, index, after));
    QVERIFY(after.errors.empty());
  }

  // An adapter another program holds open: the form's open fails with the bench's reason under the box.
  void anAdapterInUseElsewhereIsExplainedUnderTheOpenBox() {
    configurator::Ulvenstack app(*library_, configurator::MakerInfo::Defaults());  // real message boxes
    app.Start();
    QVERIFY(QTest::qWaitForWindowExposed(&app.Form()));
    Ui::Form1& ui = app.Form().Controls();
    QVERIFY(ui.N11->isEnabled());

    std::string error;
    auto other =
        adapter::sim::OpenBenchLibrary(dir_.filePath("bench").toStdString(), error);  // another program
    QVERIFY2(other, error.c_str());
    DWORD count = 0;
    QCOMPARE(other->FT_ListDevices(&count, nullptr, FT_LIST_NUMBER_ONLY), FT_STATUS(FT_OK));
    FT_HANDLE held = nullptr;
    QCOMPARE(other->FT_Open(0, &held), FT_STATUS(FT_OK));

    QString text, informative;
    configurator::testing::OnNextModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      if (box) {
        text = box->text();
        informative = box->informativeText();
      }
      modal->close();
    });
    ui.N11->trigger();
    QCOMPARE(text, QString("Ошибка при открытии порта: устройство не открыто"));
    // The bench's own account of that refusal, as this thread meets it again.
    FT_HANDLE again = nullptr;
    QCOMPARE(library_->FT_Open(0, &again), FT_STATUS(FT_DEVICE_NOT_OPENED));
    const QString reason = QString::fromStdString(library_->LastErrorText());
    QVERIFY(!reason.isEmpty());
    QCOMPARE(informative, reason);
    other->FT_Close(held);
    app.Form().close();
  }
};

QTEST_MAIN(EndToEndTest)
#include "end_to_end_test.moc"
