// The programmer's windows over the core, offscreen, with the recording fake adapter.
#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>
#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <system_error>

#include "adapter/backend.h"
#include "adapter/sim/bench_library.h"
#include "adapter/sim/demo_bench.h"
#include "programmer/core/ids.h"
#include "programmer/core/sequence.h"
#include "programmer/core/texts.h"
#include "programmer/gui/dialog_template.h"
#include "programmer/gui/progress_bar.h"
#include "qtsupport/translation.h"
#include "tests/programmer/gui/rig.h"

using namespace programmer;
using programmer::testing::Rig;

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

std::vector<std::string> Tail(const std::vector<std::string>& calls, std::size_t n) {
  return std::vector<std::string>(calls.end() - std::min(n, calls.size()), calls.end());
}

bool Contains(const std::vector<std::string>& calls, const std::string& line) {
  return std::find(calls.begin(), calls.end(), line) != calls.end();
}

// Acts on the GUI thread right before a report of the worker is handled: the worker's reports are queued
// calls to the windows' object that the worker waits for. `when` picks the report (it is asked for each
// one); `act` runs once, and the report is handled after it.
class BeforeReport : public QObject {
 public:
  BeforeReport(QObject* windows, std::function<bool()> when, std::function<void()> act)
      : windows_(windows), when_(std::move(when)), act_(std::move(act)) {
    windows_->installEventFilter(this);
  }
  ~BeforeReport() override { windows_->removeEventFilter(this); }
  bool Acted() const { return acted_; }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MetaCall && !acted_ && when_()) {
      acted_ = true;
      act_();
    }
    return false;
  }

 private:
  QObject* const windows_;
  const std::function<bool()> when_;
  const std::function<void()> act_;
  bool acted_ = false;
};

// Writes `size` bytes into a new file and returns its path.
QString MakeFile(const QTemporaryDir& dir, const char* name, int size) {
  const QString path = dir.filePath(QString::fromLatin1(name));
  std::ofstream(path.toStdString(), std::ios::binary) << std::string(size, '\x12');
  return path;
}

}  // namespace

class WindowsTest : public QObject {
  Q_OBJECT

  bool russian_ = false;  // Qt's Russian texts are loaded, as the program loads them

 private slots:
  void mainWindowFollowsTheTemplate();
  void menuHasItsItemsAndInitialStates();
  void startupListingFillsThePortItems_data();
  void startupListingFillsThePortItems();
  void aCommandBeforeTheFirstPaintFindsTheAdaptersListed();
  void titleTakesItsThreeForms();
  void fileDialogsOfferTheFiltersAndThePreviousChoice();
  void qtFileDialogShowsOurLabelsAndMatchesEitherCase();
  void programmingRefusedWithoutPortThenWithoutFile();
  void completeRunClosesTheProgressWindowByItself();
  void completeRunOnTheSimulatedBench();
  void cancelMidRunKeepsTheAdapterOpenAndASecondRunSucceeds();
  void initTestCase();
  void openFileDialogSpeaksRussian();
  void clicksWhileACancelledRunEndsStartNothingAndExitWins_data();
  void clicksWhileACancelledRunEndsStartNothingAndExitWins();
  void nothingOpensOverTheAboutBoxWhenTheWorkerEnds();
  void workerThatCannotBeCreatedLeavesTheWindowUntilCancel();
  void withoutUsbTheProgramStartsAndFindsNoAdapters();
  void missingProgramFileKeepsTheWindowUntilCancel();
  void failedAdapterCallIsShownOnTheProgressWindowThenItCloses();
  void cancelledRunNamesItsFailedCallInTheMainWindow();
  void cancelDropsAReportTheWorkerIsBlockedIn();
  void quittingMidRunEndsTheWorkerAndTheWindowsCleanly();
  void escapeClosesNeitherWindow();
  void threeWaysOfClosingReleaseTheAdapter_data();
  void threeWaysOfClosingReleaseTheAdapter();
  void aboutBoxHasItsCaptionAndFourLines();
  void realErrorBoxHasCaptionIconAndOkOnly();
  void realErrorBoxCarriesTheLibraryDetail_data();
  void realErrorBoxCarriesTheLibraryDetail();
  void progressBarBehavesLikeTheWin32Bar_data();
  void progressBarBehavesLikeTheWin32Bar();
};

void WindowsTest::mainWindowFollowsTheTemplate() {
  Rig rig;
  MainWindow& w = rig.Main();
  // The icon has an image of every size the package installs, none scaled from another: the sizes a
  // window starts with, the large ones right after the first paint.
  QCOMPARE(w.windowIcon().availableSizes().size(), int(std::size(kFirstIconSizes)));
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QCOMPARE(w.windowTitle(), U("Quorin7Box"));
  QTRY_VERIFY(rig.windows->AfterFirstPaintDone());
  const QList<QSize> iconSizes = w.windowIcon().availableSizes();
  for (const int size : kProgramIconSizes)
    QVERIFY2(iconSizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
  const Qt::WindowFlags f = w.windowFlags();
  QVERIFY(f & Qt::WindowMinimizeButtonHint);
  QVERIFY(f & Qt::WindowCloseButtonHint);
  QVERIFY(!(f & Qt::WindowMaximizeButtonHint));
  QCOMPARE(w.minimumSize(), w.maximumSize());

  // The controls in template order (which is their creation and tab order), with ids and captions, none
  // of them showing its text clipped.
  const QList<QWidget*> children = w.ClientArea()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  const auto& tmpl = MainDialogTemplate().controls;
  QCOMPARE(children.size(), qsizetype(tmpl.size()));
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    QWidget* c = children[int(i)];
    QCOMPARE(c->objectName(), QString::fromLatin1(tmpl[i].name));
    QCOMPARE(c->property("controlId").toInt(), tmpl[i].id);
    QString text;
    if (auto* b = qobject_cast<QAbstractButton*>(c)) text = b->text();
    if (auto* g = qobject_cast<QGroupBox*>(c)) text = g->title();
    QCOMPARE(text, U(tmpl[i].caption));
    if (qobject_cast<QRadioButton*>(c) || qobject_cast<QCheckBox*>(c)) {
      QVERIFY2(c->sizeHint().width() <= c->width(),
               qPrintable(text + QString(" %1 > %2").arg(c->sizeHint().width()).arg(c->width())));
    }
    if (auto* b = qobject_cast<QPushButton*>(c)) {
      QVERIFY2(b->fontMetrics().horizontalAdvance(text) + 8 <= b->width(), qPrintable(text));
      QVERIFY(!b->isDefault() && !b->autoDefault());
    }
  }
  // Proportions of the template hold: the "Выход" button ends where the group box ends.
  QCOMPARE(w.Control(IDC_EXIT)->geometry().right(), w.Control(IDC_OSC_GROUP)->geometry().right());
  QCOMPARE(w.Control(IDC_OSC_RC)->x(), w.Control(IDC_OSC_INTERNAL)->x());
  // Radio buttons carry no tab stop; the check box and the push buttons do.
  QCOMPARE(w.Control(IDC_OSC_RC)->focusPolicy(), Qt::ClickFocus);
  QVERIFY(w.Control(IDC_STARTUP_DELAY)->focusPolicy() & Qt::TabFocus);
  QVERIFY(w.Control(IDC_PROGRAM)->focusPolicy() & Qt::TabFocus);

  // Defaults: "Кварц > 100кГц" and "Задержка пуска"; the oscillator options stay exclusive.
  QVERIFY(w.IsOptionChecked(IDC_OSC_XTAL_HIGH));
  QVERIFY(w.IsOptionChecked(IDC_STARTUP_DELAY));
  QVERIFY(!w.IsOptionChecked(IDC_OSC_RC) && !w.IsOptionChecked(IDC_OSC_INTERNAL) &&
          !w.IsOptionChecked(IDC_OSC_XTAL_LOW));
  QTest::mouseClick(w.Control(IDC_OSC_XTAL_LOW), Qt::LeftButton);
  QVERIFY(w.IsOptionChecked(IDC_OSC_XTAL_LOW));
  QVERIFY(!w.IsOptionChecked(IDC_OSC_XTAL_HIGH));
  w.SetOptionChecked(IDC_OSC_XTAL_LOW, false);  // the checked one cannot be taken away
  QVERIFY(w.IsOptionChecked(IDC_OSC_XTAL_LOW));

  // Centred on the screen.
  const QPoint centre = w.screen()->availableGeometry().center();
  QVERIFY((w.frameGeometry().center() - centre).manhattanLength() <= 2);
}

void WindowsTest::menuHasItsItemsAndInitialStates() {
  Rig rig(std::vector<std::string>{});
  MainWindow& w = rig.Main();
  struct Item {
    int id;
    const char* text;
    bool enabled;
  };
  const Item items[] = {{IDM_OPEN, "Открыть", true},
                        {IDM_EXIT, "Выход", true},
                        {IDM_FIND_DEVICES, "Поиск устройств", true},
                        {IDM_DEVICE1, "Устройство 1", false},
                        {IDM_DEVICE2, "Устройство 2", false},
                        {IDM_DEVICE3, "Устройство 3", false},
                        {IDM_DEVICE4, "Устройство 4", false},
                        {IDM_ABOUT, "О программе", true}};
  for (const Item& item : items) {
    QAction* a = w.MenuItem(item.id);
    QVERIFY(a);
    QCOMPARE(a->text(), U(item.text));
    QCOMPARE(a->isEnabled(), item.enabled);
    QCOMPARE(a->property("commandId").toInt(), item.id);
  }
  QCOMPARE(w.PortMenu()->title(), U("Открыть порт"));
  QCOMPARE(w.PortMenu()->actions().size(), 4);
  QStringList menus;
  for (QAction* a : w.menuBar()->actions()) menus << a->text();
  QCOMPARE(menus, (QStringList{U("Файл"), U("Настройка"), U("Помощь")}));
  // "Файл": "Открыть", a separator, "Выход".
  auto* fileMenu = w.findChild<QMenu*>(QStringLiteral("menuFile"));
  QVERIFY(fileMenu);
  const QList<QAction*> file = fileMenu->actions();
  QCOMPARE(file.size(), 3);
  QVERIFY(file[1]->isSeparator());
}

void WindowsTest::startupListingFillsThePortItems_data() {
  QTest::addColumn<QStringList>("descriptions");
  QTest::addColumn<int>("listedCount");  // -1: as many as described
  QTest::addColumn<bool>("listingFails");
  QTest::addColumn<QStringList>("texts");
  QTest::addColumn<QList<bool>>("enabled");
  const QStringList defaults{U("Устройство 1"), U("Устройство 2"), U("Устройство 3"), U("Устройство 4")};
  QTest::newRow("none") << QStringList{} << -1 << false << defaults
                        << QList<bool>{false, false, false, false};
  // A Windows-1251 description is shown decoded; "&" is shown as it is.
  QTest::newRow("two") << QStringList{QStringLiteral("\xCF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xE0\xF2\xEE\xF0"),
                                      QStringLiteral("A&B")}
                       << -1 << false
                       << QStringList{U("Программатор"), QStringLiteral("A&&B"), defaults[2], defaults[3]}
                       << QList<bool>{true, true, false, false};
  QTest::newRow("five") << QStringList{"a", "b", "c", "d"} << 5 << false << defaults
                        << QList<bool>{false, false, false, false};
  QTest::newRow("listing fails") << QStringList{"a", "b"} << -1 << true << defaults
                                 << QList<bool>{false, false, false, false};
}

void WindowsTest::startupListingFillsThePortItems() {
  QFETCH(QStringList, descriptions);
  QFETCH(int, listedCount);
  QFETCH(bool, listingFails);
  QFETCH(QStringList, texts);
  QFETCH(QList<bool>, enabled);
  std::vector<std::string> names;
  for (const QString& d : descriptions) names.push_back(d.toLatin1().toStdString());
  // The rig lists at construction; script the fake first through a rig of our own.
  programmer::testing::BoardFake lib;
  lib.descriptions = names;
  if (listedCount >= 0) lib.listedCount = DWORD(listedCount);
  if (listingFails) lib.FailNext("FT_ListDevices", FT_DEVICE_NOT_FOUND);
  ProgrammerState state(lib);
  programmer::testing::ScriptedBoxes boxes;
  programmer::testing::ScriptedFiles files;
  ProgrammerWindows windows(state, boxes, files);
  // The listing waits for the window's first paint, and comes before anything else is handled.
  QVERIFY(lib.Calls().empty());
  QVERIFY(!windows.AfterFirstPaintDone());
  windows.Main().show();
  QTRY_VERIFY(windows.AfterFirstPaintDone());
  for (int i = 0; i < 4; ++i) {
    QAction* a = windows.Main().MenuItem(DeviceMenuIds[i]);
    QCOMPARE(a->text(), texts[i]);
    QCOMPARE(a->isEnabled(), enabled[i]);
  }
  QVERIFY(boxes.shown.empty());
  QCOMPARE(lib.Calls(), (std::vector<std::string>{"FT_ListDevices 0x20000002"}));
  QCOMPARE(windows.Main().windowTitle(), U("Quorin7Box"));
  QVERIFY(!state.link.ProgrammerOpen);
}

// A command that comes before the window's first paint (or in a window never shown) finds the start-up
// listing done: it runs first, once.
void WindowsTest::aCommandBeforeTheFirstPaintFindsTheAdaptersListed() {
  Rig rig({"Programmer A", "Programmer B"});
  QVERIFY(!rig.windows->AfterFirstPaintDone());
  QVERIFY(rig.lib.Calls().empty());
  rig.windows->DispatchCommand(IDM_DEVICE2);
  QVERIFY(rig.windows->AfterFirstPaintDone());
  QVERIFY(rig.state->link.ProgrammerOpen);
  QCOMPARE(rig.Main().MenuItem(IDM_DEVICE1)->text(), QStringLiteral("Programmer A"));
  const std::vector<std::string> calls = rig.lib.Calls();
  QVERIFY(!calls.empty());
  QCOMPARE(calls.front(), std::string("FT_ListDevices 0x20000002"));
  QCOMPARE(std::count(calls.begin(), calls.end(), std::string("FT_ListDevices 0x20000002")), 1);
  // Painted afterwards, the window does not list again.
  rig.Main().show();
  QVERIFY(QTest::qWaitForWindowExposed(&rig.Main()));
  QCoreApplication::processEvents();
  const std::vector<std::string> later = rig.lib.Calls();
  QCOMPARE(std::count(later.begin(), later.end(), std::string("FT_ListDevices 0x20000002")), 1);
}

void WindowsTest::titleTakesItsThreeForms() {
  QTemporaryDir dir;
  const QString program = MakeFile(dir, "blink.hex", 10);
  const QString data = MakeFile(dir, "ee.bin", 10);
  Rig rig({"Programmer A"});
  // Without an adapter, with both files.
  rig.files.answers = {program, data};
  rig.windows->DispatchCommand(IDM_OPEN);
  QCOMPARE(rig.Main().windowTitle(), U("Quorin7Box        blink.hex / ee.bin"));
  // With the adapter open and both files.
  rig.windows->DispatchCommand(IDM_DEVICE1);
  QVERIFY(rig.state->link.ProgrammerOpen);
  QCOMPARE(rig.Main().windowTitle(), U("Quorin7Box    Programmer A    blink.hex / ee.bin"));
  // With the adapter open and no file (the program-file dialog cancelled).
  rig.windows->DispatchCommand(IDM_OPEN);
  QCOMPARE(rig.Main().windowTitle(), U("Quorin7Box    Programmer A"));
  // A file name with Qt's title placeholder in it is shown as it is.
  const QString odd = MakeFile(dir, "x[*].bin", 1);
  rig.files.answers = {odd};
  rig.windows->DispatchCommand(IDM_OPEN);
  rig.Main().show();
  QVERIFY(rig.Main().windowHandle());
  QCOMPARE(rig.Main().windowHandle()->title(), U("Quorin7Box    Programmer A    x[*].bin"));
  QVERIFY(rig.boxes.shown.empty());
}

void WindowsTest::fileDialogsOfferTheFiltersAndThePreviousChoice() {
  QTemporaryDir dir;
  const QString program = MakeFile(dir, "p.sav", 600);
  const QString data = MakeFile(dir, "d.dat", 64);
  Rig rig;
  rig.files.answers = {program, data};
  rig.windows->DispatchCommand(IDM_OPEN);
  rig.windows->DispatchCommand(IDM_OPEN);  // both cancelled this time
  QCOMPARE(rig.files.asked.size(), std::size_t(3));
  using V = std::vector<std::string>;
  QCOMPARE(rig.files.asked[0].labels, (V{"Intel HEX (*.hex)", "Файл программы (*.sav)", "Все файлы(*.*)"}));
  QCOMPARE(rig.files.asked[0].patterns, (V{"*.hex", "*.sav", "*.*"}));
  QCOMPARE(rig.files.asked[1].labels,
           (V{"Binary (*.bin, *.rom, *.eep)", "Файл данных EEPROM (*.DAT)", "Все файлы(*.*)"}));
  QCOMPARE(rig.files.asked[1].patterns, (V{"*.bin;*.rom;*.eep", "*.dat", "*.*"}));
  QVERIFY(rig.files.asked[0].initial.isEmpty());
  QVERIFY(rig.files.asked[1].initial.isEmpty());
  QCOMPARE(rig.files.asked[2].initial, program);            // the previous choice is the initial name
  QCOMPARE(rig.Main().windowTitle(), U("Quorin7Box    "));  // rebuilt without file names
}

void WindowsTest::qtFileDialogShowsOurLabelsAndMatchesEitherCase() {
  const std::vector<texts::FileFilter> filters(std::begin(texts::kDataFileFilters),
                                               std::end(texts::kDataFileFilters));
  QTemporaryDir dir;
  const QString initial = MakeFile(dir, "old.bin", 1);
  QFileDialog dialog;
  ConfigureOpenFileDialog(dialog, filters, initial);
  QCOMPARE(dialog.fileMode(), QFileDialog::ExistingFile);
  QCOMPARE(dialog.nameFilters().size(), 3);
  QCOMPARE(dialog.selectedNameFilter(), U("Binary (*.bin, *.rom, *.eep)"));
  QVERIFY(dialog.testOption(QFileDialog::HideNameFilterDetails));
  // What the user reads is our label; the patterns Qt uses come apart from it.
  QVERIFY(dialog.nameFilters()[0].startsWith(U("Binary (*.bin, *.rom, *.eep) (")));
  const QString second = QtNameFilters(filters)[1];
  const QStringList patterns = second.mid(second.lastIndexOf(QLatin1Char('(')) + 1).chopped(1).split(' ');
  QVERIFY(!patterns.isEmpty());
  for (const char* name : {"x.dat", "X.DAT", "x.Dat"}) {
    bool matched = false;
    for (const QString& p : patterns) {
      matched |=
          QRegularExpression(QRegularExpression::wildcardToRegularExpression(p)).match(U(name)).hasMatch();
    }
    QVERIFY2(matched, name);
  }
  QVERIFY(QtNameFilters(filters)[2].endsWith(U("(*)")));  // "*.*" means every file
  QCOMPARE(QFileInfo(dialog.selectedFiles().value(0)).fileName(), U("old.bin"));
}

void WindowsTest::programmingRefusedWithoutPortThenWithoutFile() {
  Rig rig;
  // No adapter and no file: the port is checked first.
  rig.windows->DispatchCommand(IDC_PROGRAM);
  rig.windows->DispatchCommand(IDM_DEVICE1);
  rig.windows->DispatchCommand(IDC_PROGRAM);
  QCOMPARE(rig.boxes.shown.size(), std::size_t(2));
  QCOMPARE(rig.boxes.shown[0].text, U("Не выбран порт"));
  QCOMPARE(rig.boxes.shown[1].text, U("Не найден файл"));
  for (const auto& box : rig.boxes.shown) {
    QCOMPARE(box.caption, U("Ошибка!"));
    QCOMPARE(box.icon, BoxIcon::Error);
    QCOMPARE(box.owner, U("IDD_MAIN"));
  }
  QVERIFY(rig.windows->Progress() == nullptr);
  QVERIFY(!rig.state->worker.Busy());
}

void WindowsTest::completeRunClosesTheProgressWindowByItself() {
  QTemporaryDir dir;
  Rig rig;
  rig.files.answers = {MakeFile(dir, "p.bin", 2048), MakeFile(dir, "d.bin", 64)};
  rig.windows->DispatchCommand(IDM_OPEN);
  rig.windows->DispatchCommand(IDM_DEVICE1);
  rig.Main().show();
  const QString title = rig.Main().windowTitle();
  QPointer<ProgressWindow> seen;
  QString firstPhase;
  Qt::WindowFlags flags;
  QPoint position, origin;
  rig.WhileProgress(IDC_PROGRAM, [&](ProgressWindow* w) {
    seen = w;
    firstPhase = w->PhaseText()->text();
    flags = w->windowFlags();
    position = w->pos();
    origin = rig.Main().ClientOrigin();
    QVERIFY(!rig.Main().isEnabled() || w->isModal());
  });
  // The command returned: the window closed by itself when the run completed.
  QVERIFY(seen.isNull());
  QCOMPARE(firstPhase, U("Очистка памяти"));
  QVERIFY(!(flags & Qt::WindowCloseButtonHint));
  QVERIFY(!(flags & Qt::WindowSystemMenuHint));
  QCOMPARE(position, origin);
  QTRY_VERIFY(!rig.state->worker.Busy());
  QCOMPARE(rig.state->LastRunOutcome.load(), RunOutcome::Completed);
  QCOMPARE(rig.Main().windowTitle(), title);
  QVERIFY(rig.state->link.ProgrammerOpen);
  QVERIFY(!Contains(rig.lib.Calls(), "FT_Close"));
  QVERIFY(rig.boxes.shown.empty());
  QCOMPARE(rig.lib.guiCallsWhileBusy.load(), 0);
}

void WindowsTest::completeRunOnTheSimulatedBench() {
  QTemporaryDir dir;
  const std::filesystem::path bench = dir.path().toStdString();
  std::string error;
  QVERIFY2(adapter::sim::CreateDemoBench(bench, {}, error), error.c_str());
  auto lib = adapter::sim::OpenBenchLibrary(bench, error);
  QVERIFY2(lib, error.c_str());
  ProgrammerState state(*lib);
  programmer::testing::ScriptedBoxes boxes;
  programmer::testing::ScriptedFiles files;
  ProgrammerWindows windows(state, boxes, files);
  windows.Main().show();
  QTRY_VERIFY(windows.Main().MenuItem(IDM_DEVICE1)->isEnabled());
  files.answers = {ToQString(bench / adapter::sim::kDemoProgramFile),
                   ToQString(bench / adapter::sim::kDemoDataFile)};
  windows.DispatchCommand(IDM_OPEN);
  windows.DispatchCommand(IDM_DEVICE1);
  QVERIFY(state.link.ProgrammerOpen);
  QSignalSpy started(&windows, &ProgrammerWindows::ProgressWindowStarted);
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [&] {
    if (auto* p = windows.Progress()) p->CancelButton()->click();
  });
  watchdog.start(30000);
  windows.DispatchCommand(IDC_PROGRAM);  // returns when the window has closed by itself
  QCOMPARE(started.count(), 1);
  QTRY_VERIFY(!state.worker.Busy());
  QCOMPARE(state.LastRunOutcome.load(), RunOutcome::Completed);
  QVERIFY(boxes.shown.empty());
  windows.DispatchCommand(IDC_EXIT);
  QVERIFY(windows.Main().HasEnded());
}

void WindowsTest::cancelMidRunKeepsTheAdapterOpenAndASecondRunSucceeds() {
  QTemporaryDir dir;
  Rig rig;
  rig.files.answers = {MakeFile(dir, "p.bin", 2048)};
  rig.windows->DispatchCommand(IDM_OPEN);
  rig.windows->DispatchCommand(IDM_DEVICE1);
  rig.lib.acknowledgeBudget = 2 + 40;  // the erase, then 40 frames; frame 41 waits for ever
  int positionAtCancel = -1;
  QString phaseAtCancel;
  rig.WhileProgress(IDC_PROGRAM, [&](ProgressWindow* w) {
    QTRY_COMPARE_WITH_TIMEOUT(w->Bar()->Position().position, 40, 10000);
    phaseAtCancel = w->PhaseText()->text();
    positionAtCancel = w->Bar()->Position().position;
    QTest::mouseClick(w->CancelButton(), Qt::LeftButton);
    QVERIFY(rig.state->CancelRequested.load());
  });
  QCOMPARE(phaseAtCancel, U("память программ"));
  QCOMPARE(positionAtCancel, 40);
  QVERIFY(rig.windows->Progress() == nullptr);
  QTRY_VERIFY(!rig.state->worker.Busy());
  QCOMPARE(rig.state->LastRunOutcome.load(), RunOutcome::Cancelled);
  QVERIFY(rig.state->link.ProgrammerOpen);
  QCOMPARE(Tail(rig.lib.Calls(), 2), (std::vector<std::string>{"FT_Write 0xFD", "FT_Write 0xFF"}));
  QVERIFY(!Contains(rig.lib.Calls(), "FT_Close"));

  rig.lib.acknowledgeBudget = 1 << 30;
  bool second = false;
  rig.WhileProgress(IDC_PROGRAM,
                    [&](ProgressWindow* w) { second = w->PhaseText()->text() == U("Очистка памяти"); });
  QVERIFY(second);
  QTRY_VERIFY(!rig.state->worker.Busy());
  QCOMPARE(rig.state->LastRunOutcome.load(), RunOutcome::Completed);
  QCOMPARE(rig.lib.guiCallsWhileBusy.load(), 0);
}

// Without Qt's translations the program starts in Qt's English; with them, as the program runs, every
// test here sees Qt's Russian texts.
void WindowsTest::initTestCase() {
  QTemporaryDir empty;
  QVERIFY(!qtsupport::InstallQtRussian(*QCoreApplication::instance(), empty.path()));
  QCOMPARE(QFileDialog().windowTitle(), U("Open"));
  russian_ = qtsupport::InstallQtRussian(*QCoreApplication::instance());
}

// "Файл" > "Открыть" with the real file dialog: Qt's own texts of it are Russian; the filters are ours.
void WindowsTest::openFileDialogSpeaksRussian() {
  if (!russian_) {
    QSKIP(qPrintable(
        QStringLiteral("%1.qm is not in %2 (Debian package qt6-translations-l10n)")
            .arg(QString::fromLatin1(qtsupport::kQtRussianCatalog), qtsupport::QtTranslationsFolder())));
  }
  programmer::testing::BoardFake lib;
  ProgrammerState state(lib);
  programmer::testing::ScriptedBoxes boxes;
  QtFileDialogs files;
  ProgrammerWindows windows(state, boxes, files);
  windows.Main().show();
  QVERIFY(QTest::qWaitForWindowExposed(&windows.Main()));
  struct Seen {
    QString title, lookIn, fileName, fileType, cancel, accept, filter;
  };
  std::vector<Seen> seen;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    auto text = [dialog](const char* name) {
      auto* label = dialog->findChild<QLabel*>(QString::fromLatin1(name));
      return label ? label->text() : QStringLiteral("<none>");
    };
    auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    auto button = [buttons](QDialogButtonBox::StandardButton which) {
      return buttons && buttons->button(which) ? buttons->button(which)->text() : QStringLiteral("<none>");
    };
    seen.push_back({dialog->windowTitle(), text("lookInLabel"), text("fileNameLabel"), text("fileTypeLabel"),
                    button(QDialogButtonBox::Cancel), button(QDialogButtonBox::Open),
                    dialog->selectedNameFilter()});
    dialog->reject();
  });
  poll.start();  // armed before the command, which blocks inside the dialog
  windows.Main().MenuItem(IDM_OPEN)->trigger();
  poll.stop();

  QCOMPARE(seen.size(), std::size_t(1));  // cancelled: no data file is asked for
  const Seen& d = seen[0];
  QCOMPARE(d.title, U("Открыть"));
  QCOMPARE(d.cancel, U("Отмена"));
  const QRegularExpression cyrillic(QStringLiteral("\\p{Cyrillic}"));
  for (const QString& label : {d.lookIn, d.fileName, d.fileType, d.accept}) {
    QVERIFY2(label.contains(cyrillic), qPrintable(label));
  }
  QVERIFY(d.filter.startsWith(U("Intel HEX (*.hex)")));  // our own texts stay exactly as they are
  QVERIFY(!state.images.HaveProgramFile);
}

namespace {

// Holds a cancelled run's worker in the pause of leaving programming mode until released, so that a test
// acts while that run is ending. Every other pause of the run is skipped.
class LeavingGate {
 public:
  explicit LeavingGate(ProgrammerState& state) : shared_(std::make_shared<Shared>()) {
    state.PauseHook = [shared = shared_, &state](int milliseconds) {
      if (milliseconds != kLeavePauseMs || !state.CancelRequested.load()) return;
      std::unique_lock<std::mutex> lock(shared->mutex);
      shared->holding = true;
      shared->changed.wait(lock, [&] { return shared->open; });
      shared->holding = false;
    };
  }
  ~LeavingGate() { Release(); }
  bool Holding() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->holding;
  }
  void Release() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->open = true;
    shared_->changed.notify_all();
  }

 private:
  struct Shared {
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool open = false;
  };
  std::shared_ptr<Shared> shared_;
};

// The programming runs the board has seen: each one enters programming mode with 0xFD, then 0xFC.
int RunsSeen(const std::vector<std::string>& calls) {
  return int(std::count(calls.begin(), calls.end(), std::string("FT_Write 0xFC")));
}

// The adapter is open, a program file chosen and the main window shown; the board answers `frames`
// frames, then waits for ever. Starts a run and cancels it once the bar stands at `frames`.
void StartAndCancelARun(Rig& rig, const QTemporaryDir& dir, int frames) {
  rig.files.answers = {MakeFile(dir, "p.bin", 2048)};
  rig.windows->DispatchCommand(IDM_OPEN);
  rig.windows->DispatchCommand(IDM_DEVICE1);
  rig.Main().show();
  QVERIFY(QTest::qWaitForWindowExposed(&rig.Main()));
  rig.lib.acknowledgeBudget = 2 + frames;
  rig.WhileProgress(IDC_PROGRAM, [frames](ProgressWindow* w) {
    QTRY_COMPARE_WITH_TIMEOUT(w->Bar()->Position().position, frames, 10000);
    QTest::mouseClick(w->CancelButton(), Qt::LeftButton);
  });
}

}  // namespace

void WindowsTest::clicksWhileACancelledRunEndsStartNothingAndExitWins_data() {
  QTest::addColumn<int>("way");
  QTest::newRow("button Выход") << 0;
  QTest::newRow("menu Файл > Выход") << 1;
  QTest::newRow("close box") << 2;
}

// After "Отмена" the worker still leaves programming mode. Meanwhile the commands that touch the adapter
// are unavailable and a click on them does nothing, now or later; "Выход" waits for the worker and then
// ends the program, with no run started after the cancelled one.
void WindowsTest::clicksWhileACancelledRunEndsStartNothingAndExitWins() {
  QFETCH(int, way);
  QTemporaryDir dir;
  Rig rig;
  LeavingGate gate(*rig.state);
  StartAndCancelARun(rig, dir, 5);
  QVERIFY(rig.windows->Progress() == nullptr);
  QTRY_VERIFY_WITH_TIMEOUT(gate.Holding(), 10000);
  QVERIFY(rig.state->worker.Busy());

  MainWindow& w = rig.Main();
  for (int id : {IDC_PROGRAM, IDC_RESET}) QVERIFY(!w.Control(id)->isEnabled());
  for (int id : {IDM_OPEN, IDM_FIND_DEVICES, IDM_DEVICE1}) QVERIFY(!w.MenuItem(id)->isEnabled());
  QVERIFY(w.Control(IDC_EXIT)->isEnabled());
  QVERIFY(w.MenuItem(IDM_EXIT)->isEnabled());
  QVERIFY(w.MenuItem(IDM_ABOUT)->isEnabled());
  QCOMPARE(w.cursor().shape(), Qt::BusyCursor);

  // Two clicks on "Программирование", one arriving as a command all the same, and "Поиск устройств".
  QTest::mouseClick(w.Control(IDC_PROGRAM), Qt::LeftButton);
  QTest::mouseClick(w.Control(IDC_PROGRAM), Qt::LeftButton);
  rig.windows->DispatchCommand(IDC_PROGRAM);
  w.MenuItem(IDM_FIND_DEVICES)->trigger();
  const auto callsBeforeExit = rig.lib.Calls();

  switch (way) {
    case 0:
      QTest::mouseClick(w.Control(IDC_EXIT), Qt::LeftButton);
      break;
    case 1:
      w.MenuItem(IDM_EXIT)->trigger();
      break;
    default:
      w.close();
      break;
  }
  QVERIFY(rig.windows->ExitRequested());
  QVERIFY(!w.HasEnded());
  QVERIFY(w.isVisible());
  for (int id : {IDC_PROGRAM, IDC_RESET, IDC_EXIT}) QVERIFY(!w.Control(id)->isEnabled());
  for (int id : {IDM_OPEN, IDM_EXIT, IDM_FIND_DEVICES, IDM_ABOUT}) QVERIFY(!w.MenuItem(id)->isEnabled());
  // A click after "Выход" is refused too.
  rig.windows->DispatchCommand(IDC_PROGRAM);
  QCOMPARE(rig.lib.Calls(), callsBeforeExit);

  // The program's loop, as main() runs it: it ends when the main window has ended.
  QStringList order;
  QObject::connect(rig.windows.get(), &ProgrammerWindows::WorkerFinished, [&] { order << "worker ended"; });
  QObject::connect(&w, &MainWindow::Ended, [&] {
    order << "window ended";
    QCoreApplication::exit(0);
  });
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  watchdog.start(30000);
  QTimer::singleShot(0, [&gate] { gate.Release(); });
  QCOMPARE(QApplication::exec(), 0);
  watchdog.stop();

  QCOMPARE(order, (QStringList{"worker ended", "window ended"}));
  QVERIFY(!rig.state->worker.Busy());
  QCOMPARE(RunsSeen(rig.lib.Calls()), 1);
  QCOMPARE(rig.state->LastRunOutcome.load(), RunOutcome::Cancelled);
  QCOMPARE(Tail(rig.lib.Calls(), 6),
           (std::vector<std::string>{"FT_Write 0xFD", "FT_Write 0xFF",  // the worker leaves programming mode
                                     "FT_Write 0xFF", "FT_SetBitMode 0xFF 0", "FT_Purge 3", "FT_Close"}));
  const auto calls = rig.lib.Calls();
  const auto runStart = std::find(calls.begin(), calls.end(), std::string("FT_Write 0xFC"));
  QVERIFY(std::find(runStart, calls.end(), std::string("FT_ListDevices 0x20000002")) == calls.end());
  QCOMPARE(rig.lib.guiCallsWhileBusy.load(), 0);
  QVERIFY(rig.boxes.shown.empty());
}

// A click on "Программирование" while the cancelled run ends, then the About box; the worker ends while
// the box is up. Nothing opens over the box, nor after it; a click after the worker's end runs again.
void WindowsTest::nothingOpensOverTheAboutBoxWhenTheWorkerEnds() {
  QTemporaryDir dir;
  Rig rig(std::vector<std::string>{"Programmer A"}, /*real=*/true);
  LeavingGate gate(*rig.state);
  StartAndCancelARun(rig, dir, 5);
  QTRY_VERIFY_WITH_TIMEOUT(gate.Holding(), 10000);
  QTest::mouseClick(rig.Main().Control(IDC_PROGRAM), Qt::LeftButton);
  rig.windows->DispatchCommand(IDC_PROGRAM);  // as a click that reached the window all the same
  QSignalSpy started(rig.windows.get(), &ProgrammerWindows::ProgressWindowStarted);
  QSignalSpy finished(rig.windows.get(), &ProgrammerWindows::WorkerFinished);
  // A run that opens all the same is cancelled at once, so that the test fails rather than hangs.
  const QMetaObject::Connection cancelAtOnce = QObject::connect(
      rig.windows.get(), &ProgrammerWindows::ProgressWindowStarted,
      [](ProgressWindow* w) { QTimer::singleShot(0, w, [w] { w->CancelButton()->click(); }); });

  QString caption;
  bool progressOverTheBox = true;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    poll.stop();
    caption = box->windowTitle();
    gate.Release();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    // A click that was queued before the box opened arrives now.
    rig.windows->DispatchCommand(IDC_PROGRAM);
    QTest::qWait(20);
    progressOverTheBox = rig.windows->Progress() != nullptr || started.count() != 0;
    box->button(QMessageBox::Ok)->click();
  });
  poll.start();  // armed before the command, which blocks inside the box
  rig.Main().MenuItem(IDM_ABOUT)->trigger();
  poll.stop();
  QCOMPARE(caption, U("О программе"));
  QVERIFY(!progressOverTheBox);
  QTest::qWait(20);
  QCOMPARE(started.count(), 0);
  QCOMPARE(RunsSeen(rig.lib.Calls()), 1);
  QVERIFY(rig.Main().Control(IDC_PROGRAM)->isEnabled());
  QCOMPARE(rig.Main().cursor().shape(), Qt::ArrowCursor);

  QObject::disconnect(cancelAtOnce);
  rig.lib.acknowledgeBudget = 1 << 30;
  rig.WhileProgress(IDC_PROGRAM, [](ProgressWindow*) {});
  QTRY_VERIFY(!rig.state->worker.Busy());
  QCOMPARE(RunsSeen(rig.lib.Calls()), 2);
  QCOMPARE(rig.state->LastRunOutcome.load(), RunOutcome::Completed);
}

// The system has no thread to spare for the worker: nothing escapes into the event loop, the progress
// window stays without progress until "Отмена", and the next run, with a thread, goes through.
void WindowsTest::workerThatCannotBeCreatedLeavesTheWindowUntilCancel() {
  QTemporaryDir dir;
  Rig rig;
  rig.files.answers = {MakeFile(dir, "p.bin", 2048)};
  rig.windows->DispatchCommand(IDM_OPEN);
  rig.windows->DispatchCommand(IDM_DEVICE1);
  rig.Main().show();
  int launches = 0;
  rig.state->worker.SetLauncher([&launches](std::function<void()>) -> std::thread {
    ++launches;
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  });
  bool stayed = false, commandsTakenAway = false;
  rig.WhileProgress(IDC_PROGRAM, [&](ProgressWindow* w) {
    QTest::qWait(50);
    stayed = w->isVisible() && !w->HasEnded() && w->Bar()->Position().position == 0;
    commandsTakenAway = !rig.Main().Control(IDC_PROGRAM)->isEnabled();
    QTest::mouseClick(w->CancelButton(), Qt::LeftButton);
  });
  QCOMPARE(launches, 1);
  QVERIFY(stayed);
  QVERIFY(commandsTakenAway);
  QVERIFY(rig.windows->Progress() == nullptr);
  QVERIFY(!rig.state->worker.Busy());
  QVERIFY(rig.Main().Control(IDC_PROGRAM)->isEnabled());
  QCOMPARE(RunsSeen(rig.lib.Calls()), 0);
  QVERIFY(rig.boxes.shown.empty());
  QVERIFY(rig.state->link.ProgrammerOpen);

  rig.state->worker.SetLauncher({});
  rig.WhileProgress(IDC_PROGRAM, [](ProgressWindow*) {});
  QTRY_VERIFY(!rig.state->worker.Busy());
  QCOMPARE(rig.state->LastRunOutcome.load(), RunOutcome::Completed);
}

// Real adapters cannot be reached (libusb does not start): the program starts all the same, says why once,
// and every search then finds no adapter, as with none attached. A backend asked for by name still fails.
void WindowsTest::withoutUsbTheProgramStartsAndFindsNoAdapters() {
  const std::string reason = "libusb не запускается на этой машине (нет поддержки USB или нет /dev/bus/usb)";
  adapter::BackendOptions options;
  int attempts = 0;
  options.createLibftdi = [&](std::string& error) -> std::unique_ptr<adapter::AdapterLibrary> {
    ++attempts;
    error = reason;
    return nullptr;
  };
  adapter::StartedBackend backend = adapter::StartBackend(options);
  QCOMPARE(attempts, 1);
  QVERIFY(backend.library);
  QCOMPARE(backend.unavailable, reason);
  QVERIFY(backend.error.empty());

  ProgrammerState state(*backend.library);
  programmer::testing::ScriptedBoxes boxes;
  programmer::testing::ScriptedFiles files;
  ProgrammerWindows windows(state, boxes, files);
  QVERIFY(boxes.shown.empty());  // the start-up listing found none, silently
  windows.TellAdaptersUnavailable(backend.unavailable);
  QCOMPARE(boxes.shown.size(), std::size_t(1));
  QCOMPARE(boxes.shown[0].caption, U("Ошибка!"));
  QCOMPARE(boxes.shown[0].icon, BoxIcon::Error);
  QCOMPARE(boxes.shown[0].owner, U("IDD_MAIN"));
  QCOMPARE(boxes.shown[0].text, U(adapter::kAdaptersUnavailableText));
  QCOMPARE(boxes.shown[0].detail, QString::fromStdString(reason));
  for (int search = 0; search < 2; ++search) windows.DispatchCommand(IDM_FIND_DEVICES);
  QCOMPARE(boxes.shown.size(), std::size_t(1));  // a search with no adapter attached says nothing
  for (int id : DeviceMenuIds) QVERIFY(!windows.Main().MenuItem(id)->isEnabled());
  windows.DispatchCommand(IDC_PROGRAM);
  QCOMPARE(boxes.shown.back().text, U("Не выбран порт"));
  QCOMPARE(attempts, 1);

  adapter::BackendOptions bench;
  bench.kind = adapter::BackendKind::Bench;
  bench.benchDir = "/nonexistent/bench";
  adapter::StartedBackend named = adapter::StartBackend(bench);
  QVERIFY(!named.library);
  QVERIFY(!named.error.empty());
  QVERIFY(named.unavailable.empty());
}

void WindowsTest::missingProgramFileKeepsTheWindowUntilCancel() {
  QTemporaryDir dir;
  Rig rig;
  const QString program = MakeFile(dir, "p.bin", 2048);
  rig.files.answers = {program};
  rig.windows->DispatchCommand(IDM_OPEN);
  rig.windows->DispatchCommand(IDM_DEVICE1);
  QFile::remove(program);
  bool openAfterWorker = false;
  rig.WhileProgress(IDC_PROGRAM, [&](ProgressWindow* w) {
    QSignalSpy finished(rig.windows.get(), &ProgrammerWindows::WorkerFinished);
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 10000);
    QTest::qWait(50);
    openAfterWorker = w->isVisible() && !w->HasEnded();
    w->CancelButton()->click();
  });
  QVERIFY(openAfterWorker);
  QCOMPARE(rig.boxes.shown.size(), std::size_t(1));
  QCOMPARE(rig.boxes.shown[0].text, U("Не найден файл"));
  QCOMPARE(rig.boxes.shown[0].caption, U("Ошибка!"));
  QCOMPARE(rig.boxes.shown[0].owner, U("IDD_PROGRESS"));
  QVERIFY(rig.state->link.ProgrammerOpen);
}

// A write that fails during the run: the run goes through, then the progress window shows the error box
// (with the library's detail) instead of closing silently as after success, and closes after it.
void WindowsTest::failedAdapterCallIsShownOnTheProgressWindowThenItCloses() {
  QTemporaryDir dir;
  Rig rig;
  rig.files.answers = {MakeFile(dir, "p.bin", 2048)};
  rig.windows->DispatchCommand(IDM_OPEN);
  rig.windows->DispatchCommand(IDM_DEVICE1);
  const QString detail = U("Адаптер не принял байт: передача по USB остановлена.");
  rig.lib.FailNextWithDetail("FT_Write", FT_IO_ERROR, detail.toStdString());  // the run's first write
  QPointer<ProgressWindow> seen;
  rig.WhileProgress(IDC_PROGRAM, [&](ProgressWindow* w) { seen = w; });
  QVERIFY(seen.isNull());  // closed by itself after the box
  QTRY_VERIFY(!rig.state->worker.Busy());
  QCOMPARE(rig.state->LastRunOutcome.load(), RunOutcome::AdapterError);
  QCOMPARE(rig.boxes.shown.size(), std::size_t(1));
  const auto& box = rig.boxes.shown[0];
  QCOMPARE(box.owner, U("IDD_PROGRESS"));
  QCOMPARE(box.caption, U("Ошибка!"));
  QCOMPARE(box.icon, BoxIcon::Error);
  QCOMPARE(box.text, U("Ошибка адаптера при программировании: FT_Write вернула FT_IO_ERROR (4)"));
  QCOMPARE(box.detail, detail);
  QCOMPARE(Tail(rig.lib.Calls(), 2), (std::vector<std::string>{"FT_Write 0xFD", "FT_Write 0xFF"}));
  QVERIFY(rig.state->link.ProgrammerOpen);
}

// A run with a failed write that the user cancels: the progress window closes at once, as after every
// "Отмена", and once the worker has ended the main window's error box names the failed call with the
// library's detail. The adapter stays open, out of programming mode.
void WindowsTest::cancelledRunNamesItsFailedCallInTheMainWindow() {
  QTemporaryDir dir;
  Rig rig;
  rig.files.answers = {MakeFile(dir, "p.bin", 2048)};
  rig.windows->DispatchCommand(IDM_OPEN);
  rig.windows->DispatchCommand(IDM_DEVICE1);
  const QString detail = U("Адаптер не принял байт: передача по USB остановлена.");
  rig.lib.FailNextWithDetail("FT_Write", FT_IO_ERROR, detail.toStdString());  // the run's first write
  rig.lib.acknowledgeBudget = 2 + 5;  // the erase, then 5 frames; frame 6 waits for ever
  bool boxWhileRunning = true;
  rig.WhileProgress(IDC_PROGRAM, [&](ProgressWindow* w) {
    QTRY_COMPARE_WITH_TIMEOUT(w->Bar()->Position().position, 5, 10000);
    boxWhileRunning = !rig.boxes.shown.empty();
    QTest::mouseClick(w->CancelButton(), Qt::LeftButton);
  });
  QVERIFY(!boxWhileRunning);
  QVERIFY(rig.windows->Progress() == nullptr);
  QTRY_VERIFY(!rig.state->worker.Busy());
  QCOMPARE(rig.state->LastRunOutcome.load(), RunOutcome::Cancelled);
  QCOMPARE(rig.boxes.shown.size(), std::size_t(1));
  const auto& box = rig.boxes.shown[0];
  QCOMPARE(box.owner, U("IDD_MAIN"));
  QCOMPARE(box.caption, U("Ошибка!"));
  QCOMPARE(box.icon, BoxIcon::Error);
  QCOMPARE(box.text, U("Ошибка адаптера при программировании: FT_Write вернула FT_IO_ERROR (4)"));
  QCOMPARE(box.detail, detail);
  QCOMPARE(Tail(rig.lib.Calls(), 2), (std::vector<std::string>{"FT_Write 0xFD", "FT_Write 0xFF"}));
  QVERIFY(rig.state->link.ProgrammerOpen);
  QCOMPARE(rig.lib.guiCallsWhileBusy.load(), 0);
}

// "Отмена" handled while the worker waits in a report the GUI thread has not handled yet (here the box
// of a program file that has gone): that report is dropped like the ones after "Отмена", so no box comes
// up in the closing window, and the worker goes on to leave programming mode.
void WindowsTest::cancelDropsAReportTheWorkerIsBlockedIn() {
  QTemporaryDir dir;
  Rig rig;
  const QString program = MakeFile(dir, "p.bin", 2048);
  rig.files.answers = {program};
  rig.windows->DispatchCommand(IDM_OPEN);
  rig.windows->DispatchCommand(IDM_DEVICE1);
  QFile::remove(program);
  // The worker's reports: the phase text, then the box of the missing file.
  int reports = 0;
  BeforeReport cancel(
      rig.windows.get(), [&] { return ++reports == 2; },
      [&] { rig.windows->Progress()->CancelButton()->click(); });
  rig.WhileProgress(IDC_PROGRAM, [](ProgressWindow*) {});
  QVERIFY(cancel.Acted());
  QVERIFY(rig.windows->Progress() == nullptr);
  QTRY_VERIFY(!rig.state->worker.Busy());
  QVERIFY2(rig.boxes.shown.empty(),
           qPrintable(rig.boxes.shown.empty() ? QString() : rig.boxes.shown[0].text));
  QCOMPARE(Tail(rig.lib.Calls(), 2), (std::vector<std::string>{"FT_Write 0xFD", "FT_Write 0xFF"}));
  QCOMPARE(rig.lib.guiCallsWhileBusy.load(), 0);
}

// The application quits in the middle of a run, with the worker waiting in a report, and the windows are
// destroyed as the program's end destroys them: the worker is cancelled, leaves programming mode and is
// joined; nothing hangs, and no adapter call is made from the GUI thread meanwhile.
void WindowsTest::quittingMidRunEndsTheWorkerAndTheWindowsCleanly() {
  QTemporaryDir dir;
  Rig rig;
  rig.files.answers = {MakeFile(dir, "p.bin", 2048)};
  rig.windows->DispatchCommand(IDM_OPEN);
  rig.windows->DispatchCommand(IDM_DEVICE1);
  rig.Main().show();
  rig.lib.acknowledgeBudget = 2 + 20;  // the board stops answering at frame 21: the run is still on then
  auto quit = std::make_unique<BeforeReport>(
      rig.windows.get(),
      [&] {
        ProgressWindow* w = rig.windows->Progress();
        return w != nullptr && w->Bar()->Position().position >= 10;
      },
      [] { QCoreApplication::exit(0); });
  QTimer::singleShot(0, rig.windows.get(), [&] { rig.windows->DispatchCommand(IDC_PROGRAM); });
  QTimer watchdog;  // a quit that never comes must not hang the test
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  watchdog.start(30000);
  const int result = QApplication::exec();  // as the program's main() runs its windows
  watchdog.stop();
  QCOMPARE(result, 0);
  QVERIFY(quit->Acted());
  quit.reset();
  QVERIFY(rig.windows->Progress() == nullptr);
  QVERIFY(rig.state->worker.Busy());
  rig.windows.reset();  // the destructor cancels the worker and waits for its end
  QVERIFY(!rig.state->worker.Busy());
  QCOMPARE(rig.state->LastRunOutcome.load(), RunOutcome::Cancelled);
  QCOMPARE(Tail(rig.lib.Calls(), 2), (std::vector<std::string>{"FT_Write 0xFD", "FT_Write 0xFF"}));
  QCOMPARE(rig.lib.guiCallsWhileBusy.load(), 0);
  QVERIFY(rig.boxes.shown.empty());
}

void WindowsTest::escapeClosesNeitherWindow() {
  Rig rig;
  rig.Main().show();
  QVERIFY(QTest::qWaitForWindowExposed(&rig.Main()));
  QTest::keyClick(&rig.Main(), Qt::Key_Escape);
  QTest::keyClick(rig.Main().Control(IDC_STARTUP_DELAY), Qt::Key_Escape);
  QTest::keyClick(rig.Main().Control(IDC_STARTUP_DELAY), Qt::Key_Return);
  QVERIFY(rig.Main().isVisible());
  QVERIFY(!rig.Main().HasEnded());
  QVERIFY(rig.boxes.shown.empty());

  QTemporaryDir dir;
  rig.files.answers = {MakeFile(dir, "p.bin", 16)};
  rig.windows->DispatchCommand(IDM_OPEN);
  rig.windows->DispatchCommand(IDM_DEVICE1);
  rig.lib.acknowledgeBudget = 2;
  bool openAfterEscape = false;
  rig.WhileProgress(IDC_PROGRAM, [&](ProgressWindow* w) {
    QTest::keyClick(w, Qt::Key_Escape);
    QTest::keyClick(w->CancelButton(), Qt::Key_Escape);
    w->close();  // a close request from outside
    QTest::qWait(20);
    openAfterEscape = w->isVisible() && !w->HasEnded() && !rig.state->CancelRequested.load();
    w->CancelButton()->click();
  });
  QVERIFY(openAfterEscape);
  QTRY_VERIFY(!rig.state->worker.Busy());
}

void WindowsTest::threeWaysOfClosingReleaseTheAdapter_data() {
  QTest::addColumn<int>("way");
  QTest::newRow("close box") << 0;
  QTest::newRow("button Выход") << 1;
  QTest::newRow("menu Файл > Выход") << 2;
}

void WindowsTest::threeWaysOfClosingReleaseTheAdapter() {
  QFETCH(int, way);
  Rig rig;
  rig.Main().show();
  rig.windows->DispatchCommand(IDM_DEVICE1);
  QSignalSpy ended(&rig.Main(), &MainWindow::Ended);
  switch (way) {
    case 0:
      rig.Main().close();
      break;
    case 1:
      QTest::mouseClick(rig.Main().Control(IDC_EXIT), Qt::LeftButton);
      break;
    default:
      rig.Main().MenuItem(IDM_EXIT)->trigger();
      break;
  }
  QCOMPARE(ended.count(), 1);
  QCOMPARE(ended.at(0).at(0).toInt(), 1);
  QVERIFY(!rig.Main().isVisible());
  QCOMPARE(Tail(rig.lib.Calls(), 4),
           (std::vector<std::string>{"FT_Write 0xFF", "FT_SetBitMode 0xFF 0", "FT_Purge 3", "FT_Close"}));
}

void WindowsTest::aboutBoxHasItsCaptionAndFourLines() {
  Rig rig;
  rig.Main().MenuItem(IDM_ABOUT)->trigger();
  QCOMPARE(rig.boxes.shown.size(), std::size_t(1));
  const auto& box = rig.boxes.shown[0];
  QCOMPARE(box.caption, U("О программе"));
  QCOMPARE(box.icon, BoxIcon::None);
  QCOMPARE(box.owner, U("IDD_MAIN"));
  const QStringList lines = box.text.split(QLatin1Char('\n'));
  QCOMPARE(lines.size(), 4);
  QCOMPARE(lines[0], U("Программатор КР1878ВЕ1"));
  QCOMPARE(lines[1], U("Версия 1.01 Alfa"));
}

void WindowsTest::realErrorBoxHasCaptionIconAndOkOnly() {
  Rig rig(std::vector<std::string>{}, /*real=*/true);
  rig.Main().show();
  QVERIFY(QTest::qWaitForWindowExposed(&rig.Main()));
  QString caption, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QWidget* parent = nullptr;
  int buttons = 0;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    poll.stop();
    caption = box->windowTitle();
    text = box->text();
    icon = box->icon();
    parent = box->parentWidget();
    buttons = box->buttons().size();
    box->button(QMessageBox::Ok)->click();
  });
  poll.start();  // armed before the command, which blocks inside the box
  rig.windows->DispatchCommand(IDC_RESET);
  QCOMPARE(caption, U("Ошибка!"));
  QCOMPARE(text, U("Не выбран порт"));
  QCOMPARE(icon, QMessageBox::Critical);
  QCOMPARE(parent, static_cast<QWidget*>(&rig.Main()));
  QCOMPARE(buttons, 1);
}

void WindowsTest::realErrorBoxCarriesTheLibraryDetail_data() {
  QTest::addColumn<int>("command");
  QTest::addColumn<QString>("op");
  QTest::addColumn<int>("status");
  QTest::addColumn<QString>("detail");
  QTest::addColumn<QString>("text");
  const QString noPermission =
      U("Нет прав на доступ к адаптеру 0403:6001 (шина 1, порт 2). Установите правило udev "
        "/usr/lib/udev/rules.d/60-quorin7box.rules и подключите адаптер заново.");
  // Position 2 is listed as the backend lists an adapter it may not open.
  QTest::newRow("open without permission")
      << int(IDM_DEVICE2) << "FT_Open" << int(FT_DEVICE_NOT_OPENED) << noPermission << U(texts::kOpenFailed);
  QTest::newRow("open, no detail") << int(IDM_DEVICE2) << "FT_Open" << int(FT_DEVICE_NOT_OPENED) << QString()
                                   << U(texts::kOpenFailed);
  QTest::newRow("User Area read") << int(IDM_DEVICE1) << "FT_EE_UARead" << int(FT_EEPROM_READ_FAILED)
                                  << U("Адаптер перестал отвечать: передача по USB остановлена (stall).")
                                  << U(texts::kEepromReadFailed);
  // A set-up call of the open: an AM has no bit-bang, so it cannot be a programmer.
  QTest::newRow("bit-bang set-up")
      << int(IDM_DEVICE1) << "FT_SetBitMode" << int(FT_NOT_SUPPORTED)
      << U("Адаптер AM не поддерживает режим bit-bang.")
      << U("Ошибка при настройке порта: FT_SetBitMode вернула FT_NOT_SUPPORTED (17)");
  // Markup characters in a detail are shown as they stand.
  QTest::newRow("listing") << int(IDM_FIND_DEVICES) << "FT_ListDevices" << int(FT_IO_ERROR)
                           << U("Нет доступа к /dev/bus/usb/001/<002> & <b>003</b>") << U(texts::kNoDevices);
}

// The real box after a failed library call: the main window's error box with its exact text, and the
// library's detail as its informative text (plain text), or no informative text without a detail.
void WindowsTest::realErrorBoxCarriesTheLibraryDetail() {
  QFETCH(int, command);
  QFETCH(QString, op);
  QFETCH(int, status);
  QFETCH(QString, detail);
  QFETCH(QString, text);
  // "нет доступа: 0403:6001, 1-2" in Windows-1251.
  Rig rig({"Programmer A", "\xED\xE5\xF2 \xE4\xEE\xF1\xF2\xF3\xEF\xE0: 0403:6001, 1-2"}, /*real=*/true);
  rig.Main().show();
  QVERIFY(QTest::qWaitForWindowExposed(&rig.Main()));
  QTRY_VERIFY(rig.windows->AfterFirstPaintDone());
  QCOMPARE(rig.Main().MenuItem(IDM_DEVICE2)->text(), U("нет доступа: 0403:6001, 1-2"));
  QVERIFY(rig.Main().MenuItem(IDM_DEVICE2)->isEnabled());
  rig.lib.FailNextWithDetail(op.toStdString(), FT_STATUS(status), detail.toStdString());

  struct Seen {
    QString caption, text, informative;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* parent = nullptr;
    int buttons = 0;
    bool plainDetail = false;
  };
  std::vector<Seen> seen;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    seen.push_back({box->windowTitle(), box->text(), box->informativeText(), box->icon(), box->parentWidget(),
                    int(box->buttons().size()), !label || label->textFormat() == Qt::PlainText});
    box->button(QMessageBox::Ok)->click();
  });
  poll.start();  // armed before the command, which blocks inside the box
  rig.windows->DispatchCommand(command);
  poll.stop();

  QCOMPARE(seen.size(), std::size_t(1));
  QCOMPARE(seen[0].caption, U("Ошибка!"));
  QCOMPARE(seen[0].text, text);
  QCOMPARE(seen[0].informative, detail);
  QCOMPARE(seen[0].icon, QMessageBox::Critical);
  QCOMPARE(seen[0].parent, static_cast<QWidget*>(&rig.Main()));
  QCOMPARE(seen[0].buttons, 1);
  QVERIFY(seen[0].plainDetail);
  QVERIFY(!rig.state->link.ProgrammerOpen);
  QCOMPARE(rig.Main().windowTitle().trimmed(), U("Quorin7Box"));  // names no adapter
}

void WindowsTest::progressBarBehavesLikeTheWin32Bar_data() {
  QTest::addColumn<int>("start");
  QTest::addColumn<int>("newMax");
  QTest::addColumn<int>("steps");
  QTest::addColumn<int>("expected");
  // The program phase: 1025 steps of 1 fill the bar 0..1025 exactly.
  QTest::newRow("program memory") << 0 << -1 << 1025 << 1025;
  // The data phase: the new range 0..64 leaves the bar full; the first byte starts it over.
  QTest::newRow("new range keeps it full") << 1025 << 64 << 0 << 64;
  QTest::newRow("first data byte") << 1025 << 64 << 1 << 1;
  QTest::newRow("all data bytes") << 1025 << 64 << 64 << 64;
  QTest::newRow("one past the end") << 0 << -1 << 1026 << 1;
}

void WindowsTest::progressBarBehavesLikeTheWin32Bar() {
  QFETCH(int, start);
  QFETCH(int, newMax);
  QFETCH(int, steps);
  QFETCH(int, expected);
  Win32ProgressBar bar;
  bar.SetRange(0, 1025);
  bar.SetStep(1);
  for (int i = 0; i < start; ++i) bar.StepIt();
  if (newMax >= 0) bar.SetRange(0, newMax);
  for (int i = 0; i < steps; ++i) bar.StepIt();
  QCOMPARE(bar.Position().position, expected);
  QCOMPARE(bar.value(), expected);  // what the user sees
}

QTEST_MAIN(WindowsTest)
#include "windows_test.moc"
