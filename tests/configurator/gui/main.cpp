// The window tests of Ulvenstack, run offscreen in one program.
#include <QApplication>
#include <QStyleFactory>

int RunFormLayoutTest(int argc, char** argv);
int RunFormEventsTest(int argc, char** argv);
int RunFormInputTest(int argc, char** argv);
int RunAboutTest(int argc, char** argv);
int RunErrorDetailTest(int argc, char** argv);
int RunMemoBytesTest(int argc, char** argv);

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  int failed = 0;
  for (auto run : {RunFormLayoutTest, RunFormEventsTest, RunFormInputTest, RunAboutTest, RunErrorDetailTest,
                   RunMemoBytesTest}) {
    failed += run(argc, argv) != 0;
  }
  return failed;
}
