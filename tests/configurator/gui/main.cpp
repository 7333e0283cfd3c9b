// The window tests of Ulvenstack, run offscreen in one program.
#include <QApplication>
#include <QStyleFactory>
#include <QTemporaryDir>

#include "qtsupport/translation.h"

int RunFormLayoutTest(int argc, char** argv);
int RunFormEventsTest(int argc, char** argv);
int RunFormInputTest(int argc, char** argv);
int RunAboutTest(int argc, char** argv);
int RunErrorDetailTest(int argc, char** argv);
int RunMemoBytesTest(int argc, char** argv);
int RunDesktopTest(int argc, char** argv);

int main(int argc, char** argv) {
  // The settings the program reads live in a folder of the test's own, set before Qt first looks for them.
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  qtsupport::InstallQtRussian(app);  // as the program does, so every test sees Qt's Russian texts
  int failed = 0;
  for (auto run : {RunFormLayoutTest, RunFormEventsTest, RunFormInputTest, RunAboutTest, RunErrorDetailTest,
                   RunMemoBytesTest, RunDesktopTest}) {
    failed += run(argc, argv) != 0;
  }
  return failed;
}
