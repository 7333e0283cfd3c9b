// ulvenstack-screenshots OUTDIR [--bench DIR | --d2xx[=PATH]]: draws the configurator's windows offscreen
// into PNG files: the form after start-up, the form with the first FT2232C adapter (or the first
// adapter) opened, the "Файл" menu with its "Открыть порт" submenu open, and the About window.
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QStyleFactory>
#include <cstdio>

#include "adapter/program_options.h"
#include "configurator/gui/ulvenstack.h"
#include "ui_form1.h"

namespace {

// Dialogs that answer every box with Yes and print its text, so nothing blocks offscreen.
class PrintingDialogs : public configurator::Dialogs {
 public:
  bool Show(configurator::BoxKind kind, const std::string& text) override {
    std::fprintf(stderr, "[%s] %s\n", std::string(configurator::BoxLookOf(kind).caption).c_str(),
                 text.c_str());
    return true;
  }
};

bool Save(const QImage& image, const QDir& dir, const char* name) {
  const QString path = dir.filePath(name);
  const bool ok = image.save(path);
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
  return ok;
}

// The form with `menu` (and `submenu`, if any) drawn where they pop up.
QImage FormWithMenus(QWidget& form, QMenu* menu, QMenu* submenu) {
  const QPixmap base = form.grab();
  const QPixmap first = menu->grab();
  const QPixmap second = submenu ? submenu->grab() : QPixmap();
  const QPoint menuAt = menu->pos() - form.pos();
  const QPoint subAt = submenu ? submenu->pos() - form.pos() : QPoint();
  QRect all(QPoint(0, 0), base.size());
  all |= QRect(menuAt, first.size());
  if (submenu) all |= QRect(subAt, second.size());
  QImage image(all.size(), QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.drawPixmap(-all.topLeft(), base);
  p.drawPixmap(menuAt - all.topLeft(), first);
  if (submenu) p.drawPixmap(subAt - all.topLeft(), second);
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  const adapter::ProgramOptions options = adapter::ReadProgramOptions(
      std::vector<std::string>(argv + 1, argv + argc), adapter::OptionRules::CommandLine());
  if (!options.error.empty()) {
    std::fprintf(stderr, "ulvenstack-screenshots: %s\n", options.error.c_str());
    return 2;
  }
  int qtArgc = 1;  // the offscreen platform comes from QT_QPA_PLATFORM
  QApplication app(qtArgc, argv);
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  if (options.rest.size() != 1) {
    std::fprintf(stderr, "usage: ulvenstack-screenshots OUTDIR [--bench DIR | --d2xx[=PATH]]\n");
    return 2;
  }
  const std::string& outDir = options.rest.front();
  QDir out(QString::fromStdString(outDir));
  if (!out.mkpath(".")) {
    std::fprintf(stderr, "ulvenstack-screenshots: can't create %s\n", outDir.c_str());
    return 1;
  }
  std::string error;
  auto library = adapter::CreateBackend(options.backend, error);
  if (!library) {
    std::fprintf(stderr, "ulvenstack-screenshots: %s\n", error.c_str());
    return 1;
  }
  PrintingDialogs dialogs;
  configurator::Ulvenstack ulvenstack(*library, configurator::MakerInfo::Defaults(), &dialogs);
  ulvenstack.Start();
  configurator::MainForm& form = ulvenstack.Form();
  Ui::Form1& ui = form.Controls();
  QApplication::processEvents();
  bool ok = Save(form.grab().toImage(), out, "form-start.png");

  // The menu with the device list, as the first search left it.
  ui.A1->popup(form.mapToGlobal(ui.MainMenu1->actionGeometry(ui.A1->menuAction()).bottomLeft()));
  QApplication::processEvents();
  ui.A1->setActiveAction(ui.N9->menuAction());
  ui.N9->popup(ui.A1->mapToGlobal(ui.A1->actionGeometry(ui.N9->menuAction()).topRight()));
  QApplication::processEvents();
  ok &= Save(FormWithMenus(form, ui.A1, ui.N9), out, "form-menu.png");
  ui.N9->hide();
  ui.A1->hide();

  // Open the first FT2232C adapter listed, else the first adapter.
  QAction* device = nullptr;
  for (QAction* item : {ui.N11, ui.N21, ui.N31, ui.N41}) {
    if (!item->isEnabled()) continue;
    if (!device || item->text().contains("2232")) device = item;
    if (item->text().contains("2232")) break;
  }
  if (device) {
    device->trigger();
    QApplication::processEvents();
    ok &= Save(form.grab().toImage(), out, "form-open.png");
  }

  configurator::AboutWindow& about = ulvenstack.About();
  about.show();
  QApplication::processEvents();
  ok &= Save(about.grab().toImage(), out, "about.png");
  about.hide();
  return ok ? 0 : 1;
}
