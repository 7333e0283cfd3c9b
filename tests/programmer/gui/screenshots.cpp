// Writes pictures of the programmer's windows into a folder: the main window, the main window with the
// "Настройка" > "Открыть порт" menu open, the progress window during a run, and the program icon at
// 16x16 and 32x32. Runs offscreen over the recording fake with two adapters.
//   quorin7box_screenshots DIR
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <fstream>

#include "programmer/core/ids.h"
#include "programmer/gui/main_window.h"
#include "programmer/gui/progress_bar.h"
#include "tests/programmer/gui/rig.h"

using namespace programmer;

namespace {

bool Save(const QPixmap& pm, const QDir& dir, const char* name) {
  const QString path = dir.filePath(QString::fromLatin1(name));
  if (!pm.save(path, "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

// The window with the popups drawn where they stand on the screen.
QPixmap Composite(QWidget* window, const QList<QWidget*>& popups) {
  QRect area = window->frameGeometry();
  for (QWidget* p : popups) area |= p->frameGeometry();
  QPixmap out(area.size());
  out.fill(Qt::darkCyan);
  QPainter painter(&out);
  painter.drawPixmap(window->geometry().topLeft() - area.topLeft(), window->grab());
  for (QWidget* p : popups) painter.drawPixmap(p->geometry().topLeft() - area.topLeft(), p->grab());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  QDir dir(QString::fromLocal8Bit(argv[1]));
  if (!dir.mkpath(QStringLiteral("."))) return 1;
  bool ok = Save(ProgramIcon().pixmap(16, 16), dir, "icon-16.png");
  ok &= Save(ProgramIcon().pixmap(32, 32), dir, "icon-32.png");

  QTemporaryDir files;
  const QString program = files.filePath(QStringLiteral("blink.bin"));
  const QString data = files.filePath(QStringLiteral("ee.bin"));
  std::ofstream(program.toStdString()) << std::string(2048, 'x');
  std::ofstream(data.toStdString()) << std::string(64, 'y');

  testing::Rig rig({"Quorin7Box USB", "\xCF\xF0\xEE\xE3\xF0\xE0\xEC\xEC\xE0\xF2\xEE\xF0 2"});
  MainWindow& main = rig.Main();
  rig.files.answers = {program, data};
  rig.windows->DispatchCommand(IDM_OPEN);
  rig.windows->DispatchCommand(IDM_DEVICE1);
  main.show();
  QApplication::processEvents();
  ok &= Save(main.grab(), dir, "main-window.png");

  // "Настройка" with "Открыть порт" open.
  QMenu* setup = main.findChild<QMenu*>(QStringLiteral("menuSetup"));
  setup->popup(main.menuBar()->mapToGlobal(main.menuBar()->actionGeometry(setup->menuAction()).bottomLeft()));
  QApplication::processEvents();
  QMenu* port = main.PortMenu();
  setup->setActiveAction(port->menuAction());
  port->popup(setup->mapToGlobal(setup->actionGeometry(port->menuAction()).topRight()));
  QApplication::processEvents();
  ok &= Save(Composite(&main, {setup, port}), dir, "menu-open-port.png");
  port->hide();
  setup->hide();

  // The progress window in the middle of the program memory: the board stops answering after 500 frames.
  rig.lib.acknowledgeBudget = 2 + 500;
  bool progressSaved = false;
  rig.WhileProgress(IDC_PROGRAM, [&](ProgressWindow* w) {
    QTimer* poll = new QTimer(w);
    QObject::connect(poll, &QTimer::timeout, w, [&, w, poll] {
      if (w->Bar()->Position().position < 500) return;
      poll->stop();
      ok &= Save(Composite(&main, {w}), dir, "progress-window.png");
      ok &= Save(w->grab(), dir, "progress-window-alone.png");
      progressSaved = true;
      w->CancelButton()->click();
    });
    poll->start(10);
  });
  rig.windows->WaitForWorker();
  if (!progressSaved) {
    // A run the windows refused (a box instead of the progress window) leaves no picture of it.
    std::fprintf(stderr, "no run reached frame 500: the progress window was not drawn\n");
    ok = false;
  }
  return ok ? 0 : 1;
}
