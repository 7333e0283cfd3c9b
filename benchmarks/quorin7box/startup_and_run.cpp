// Figures of the programmer's windows, offscreen, over the recording fake with a programmer board:
//   - time from the program's start to the main window shown (first paint), goal under 300 ms;
//   - peak resident memory during a complete run with program and data image, goal under 60 MB;
//   - the longest stall of the GUI event loop while the worker runs, goal none above 50 ms.
// Prints one line per figure and exits non-zero when a goal is missed.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "programmer/core/ids.h"
#include "tests/programmer/gui/rig.h"

using namespace programmer;

namespace {

// Milliseconds since the launching script took its time stamp (Q7_LAUNCH_NS, real-time clock in
// nanoseconds, taken just before it started this program); -1 without one.
double MsSinceLaunch() {
  const QByteArray launch = qgetenv("Q7_LAUNCH_NS");
  if (launch.isEmpty()) return -1;
  const auto now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  return (now - launch.toLongLong()) / 1e6;
}

class FirstPaint : public QObject {
 public:
  bool painted = false;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) painted = true;
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  const auto enteredMain = std::chrono::steady_clock::now();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  bool ok = true;

  QTemporaryDir dir;
  const QString program = dir.filePath(QStringLiteral("p.bin"));
  const QString data = dir.filePath(QStringLiteral("d.bin"));
  std::ofstream(program.toStdString()) << std::string(2048, '\x5A');
  std::ofstream(data.toStdString()) << std::string(64, '\x33');

  testing::Rig rig({"Quorin7Box USB", "Second"});
  FirstPaint paint;
  rig.Main().installEventFilter(&paint);
  rig.Main().show();
  while (!paint.painted) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  const double inMain =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - enteredMain).count();
  const double fromLaunch = MsSinceLaunch();
  const double startup = fromLaunch >= 0 ? fromLaunch : inMain;
  std::printf("start to main window shown: %.1f ms from launch (%.1f ms of it in main); goal < 300 ms\n",
              startup, inMain);
  ok &= startup < 300;

  rig.files.answers = {program, data};
  rig.windows->DispatchCommand(IDM_OPEN);
  rig.windows->DispatchCommand(IDM_DEVICE1);

  // The event loop ticks every millisecond while the worker runs; the longest gap between ticks is the
  // longest stall.
  QElapsedTimer sinceTick;
  qint64 longestStall = 0;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  ticker.setInterval(1);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    if (rig.state->worker.Busy()) longestStall = std::max(longestStall, sinceTick.elapsed());
    sinceTick.restart();
  });
  QElapsedTimer run;
  run.start();
  sinceTick.start();
  ticker.start();
  rig.windows->DispatchCommand(IDC_PROGRAM);
  while (rig.state->worker.Busy()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  ticker.stop();
  const bool completed = rig.state->LastRunOutcome.load() == RunOutcome::Completed;
  std::printf("complete run: %s in %lld ms (1025 words, 64 data bytes)\n",
              completed ? "completed" : "NOT COMPLETED", static_cast<long long>(run.elapsed()));
  ok &= completed;

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double peakMb = usage.ru_maxrss / 1024.0;
  std::printf("peak resident memory: %.1f MB; goal < 60 MB\n", peakMb);
  ok &= peakMb < 60;
  std::printf("longest event-loop stall while the worker runs: %lld ms; goal <= 50 ms\n",
              static_cast<long long>(longestStall));
  ok &= longestStall <= 50;
  std::printf("%s\n", ok ? "all goals met" : "GOAL MISSED");
  return ok ? 0 : 1;
}
