// ulvenstack-art OUTDIR: writes the program icon in the usual sizes and the About window's pictures as
// PNG files, the source of the files under configurator/gui/resources and packaging/icons.
#include <QDir>
#include <QGuiApplication>
#include <cstdio>

#include "configurator/gui/art.h"

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: ulvenstack-art OUTDIR\n");
    return 2;
  }
  QDir out(QString::fromLocal8Bit(argv[1]));
  if (!out.mkpath(".")) {
    std::fprintf(stderr, "ulvenstack-art: can't create %s\n", argv[1]);
    return 1;
  }
  bool ok = true;
  for (int size : {16, 32, 48, 64, 128, 256}) {
    ok &= configurator::DrawIcon(size).save(out.filePath(QString("ulvenstack-%1.png").arg(size)));
  }
  ok &= configurator::DrawIcon(48).save(out.filePath("ulvenstack.png"));
  ok &= configurator::DrawBadge().save(out.filePath("about-badge.png"));
  ok &= configurator::DrawBoard().save(out.filePath("about-board.png"));
  if (!ok) std::fprintf(stderr, "ulvenstack-art: writing the pictures failed\n");
  return ok ? 0 : 1;
}
