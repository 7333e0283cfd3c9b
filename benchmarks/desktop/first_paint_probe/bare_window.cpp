// The yardstick of the start-up figures: a minimal Qt 6 Widgets program (a main window with a menu bar, a
// few buttons and a label) started and measured the same way as quorin7box and ulvenstack, so their start
// can be given as a ratio to what any Qt window costs on the same machine.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Bare Qt window"));
  QMenu* file = window.menuBar()->addMenu(QStringLiteral("File"));
  file->addAction(QStringLiteral("Open"));
  file->addAction(QStringLiteral("Exit"));
  window.menuBar()->addMenu(QStringLiteral("Help"))->addAction(QStringLiteral("About"));
  auto* client = new QWidget(&window);
  auto* layout = new QVBoxLayout(client);
  layout->addWidget(new QLabel(QStringLiteral("A bare window"), client));
  for (const char* text : {"Program", "Reset", "Exit"})
    layout->addWidget(new QPushButton(QString::fromLatin1(text), client));
  window.setCentralWidget(client);
  window.show();
  return QApplication::exec();
}
