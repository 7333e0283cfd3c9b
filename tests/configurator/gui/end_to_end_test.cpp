// A blank FT2232C on the simulated demo bench becomes a programmer through the real form, offscreen: the
// user opens it, types the signature into the User Area memo and writes it; the real message box reports
// success; afterwards the adapter carries the signature and the programmer accepts it. Every User Area
// byte and every string as long as the form admits goes through the form and back to the bench's
// EEPROM unchanged.
#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>
#include <array>
#include <cstring>

#include "adapter/eeprom/codec.h"
#include "adapter/sim/bench_files.h"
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

// A demo bench of its own in `dir`, with the real form open on its BM adapter ("DLP USB232M", listed
// first) and scripted message boxes.
struct FormOnBmAdapter {
  adapter::sim::AdapterConfig bm;
  std::unique_ptr<adapter::AdapterLibrary> library;
  configurator::testing::ScriptedDialogs dialogs;
  std::unique_ptr<configurator::Ulvenstack> app;

  bool Open(const QString& dir, std::string& error) {
    adapter::sim::BenchConfig bench;
    if (!adapter::sim::CreateDemoBench(dir.toStdString(), {}, error) ||
        !adapter::sim::LoadBench(dir.toStdString(), bench, error))
      return false;
    bm = bench.adapters.at(0);
    library = adapter::sim::OpenBenchLibrary(dir.toStdString(), error);
    if (!library) return false;
    app = std::make_unique<configurator::Ulvenstack>(*library, configurator::MakerInfo::Defaults(), &dialogs);
    app->Create();
    Ui::Form1& ui = app->Form().Controls();
    if (ui.N11->text() != "DLP USB232M") {
      error = "the demo bench lists " + ui.N11->text().toStdString() + " first";
      return false;
    }
    ui.N11->trigger();
    if (!dialogs.shown.empty() || !ui.N4->isEnabled()) {
      error = "the BM adapter does not open";
      return false;
    }
    return true;
  }
  Ui::Form1& ui() { return app->Form().Controls(); }
  adapter::eeprom::Image Eeprom() const {
    adapter::eeprom::Image image;
    adapter::sim::ReadEepromFile(bm, image);
    return image;
  }
};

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

  // Every byte 0x01..0xFF and the line break sequences, put into the User Area by another tool, read into
  // the memo and written again untouched: the bench's EEPROM keeps every word.
  void everyUserAreaByteIsWrittenBackUnchanged() {
    FormOnBmAdapter f;
    std::string error;
    QVERIFY2(f.Open(dir_.filePath("bytes"), error), error.c_str());
    const adapter::eeprom::Layout layout = f.bm.Layout();
    adapter::eeprom::UserAreaPlace place;
    QCOMPARE(adapter::eeprom::FindUserArea(layout, f.Eeprom(), place), FT_STATUS(FT_OK));
    QVERIFY(place.size >= 8);

    std::vector<std::string> texts;
    std::string all;
    for (int b = 0x01; b <= 0xFF; ++b) all += char(b);
    for (std::size_t k = 0; k < all.size(); k += place.size) texts.push_back(all.substr(k, place.size));
    for (const char* sequence : {"a\r\nb", "a\rb", "a\nb", "a\n\rb", "a\r\r\nb", "\xA0 \xA0"}) {
      texts.emplace_back(sequence);
    }
    std::string full;  // as long as the area: one byte more would not fit
    while (full.size() < place.size) full += "\n\r\xA0x";
    full.resize(place.size);
    texts.push_back(full);

    for (const std::string& text : texts) {
      const QByteArray shown(text.data(), qsizetype(text.size()));
      adapter::eeprom::Image image = f.Eeprom();
      std::vector<std::uint8_t> area(place.size, 0);
      std::copy(text.begin(), text.end(), area.begin());
      QCOMPARE(adapter::eeprom::WriteUserArea(layout, image, area.data(), DWORD(area.size())),
               FT_STATUS(FT_OK));
      QCOMPARE(adapter::sim::WriteEepromFile(f.bm, image, FT_OTHER_ERROR), FT_STATUS(FT_OK));

      f.dialogs.shown.clear();
      f.ui().N6->trigger();
      f.ui().N4->trigger();
      QVERIFY2(f.dialogs.Texts() == std::vector<std::string>{"Данные успешно записаны в UA"},
               shown.toHex(' '));
      QVERIFY2(f.Eeprom() == image, shown.toHex(' '));
    }
  }

  // Strings as long as the form admits (32-character manufacturer, 16-character serial number, and with
  // it a 16-letter manufacturer ID, which the adapter derives from the serial number) are written, read
  // back whole, and written again without a change.
  void fullLengthStringsComeBackWhole() {
    FormOnBmAdapter f;
    std::string error;
    QVERIFY2(f.Open(dir_.filePath("strings"), error), error.c_str());
    Ui::Form1& ui = f.ui();
    const QString manufacturer = "Производитель программаторов QK7";
    QCOMPARE(manufacturer.size(), 32);
    const QString serial = "QBQBQBQBQBQBQBQB";
    struct {
      QLineEdit* edit;
      QString typed;
      QString readBack;
    } fields[] = {{ui.Edit3, manufacturer, manufacturer},
                  {ui.Edit4, "QB", serial},
                  {ui.Edit5, "Q", "Q"},
                  {ui.Edit6, serial, serial}};
    for (const auto& field : fields) {
      field.edit->clear();
      configurator::testing::TypeText(field.edit, field.typed);
      QCOMPARE(field.edit->text(), field.typed);
    }
    f.dialogs.shown.clear();
    ui.N2->trigger();
    QCOMPARE(f.dialogs.Texts(), std::vector<std::string>{"Данные успешно занесены в EEPROM"});

    for (const auto& field : fields) field.edit->clear();
    ui.N1->trigger();
    for (const auto& field : fields) QCOMPARE(field.edit->text(), field.readBack);

    const adapter::eeprom::Image stored = f.Eeprom();
    f.dialogs.shown.clear();
    ui.N2->trigger();
    QCOMPARE(f.dialogs.Texts(), std::vector<std::string>{"Данные успешно занесены в EEPROM"});
    QVERIFY(f.Eeprom() == stored);
  }
};

QTEST_MAIN(EndToEndTest)
#include "end_to_end_test.moc"
