/*
 * Paints the program icon and the two About pictures with QPainter on transparent images. Each
 * picture is built from back to front, since later shapes cover earlier ones, and all three share
 * `Chip` for their chips. The icon's measures are fractions of its size, while the badge and the
 * board use fixed pixel coordinates.
 */
#include "configurator/gui/art.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace configurator {
namespace {

const QColor kChip(0x2b, 0x2f, 0x36);
const QColor kPin(0xc8, 0xa0, 0x3c);
// Indexed by the page's place in the stack, so the darkest green lies at the bottom.
const QColor kPage[] = {QColor(0x2e, 0x7d, 0x32), QColor(0x43, 0xa0, 0x47), QColor(0x81, 0xc7, 0x84)};
const QColor kBoard(0x1b, 0x5e, 0x20);

QImage Blank(int w, int h) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels, so it has to be filled before anything is painted.
  image.fill(Qt::transparent);
  return image;
}

// A dual-in-line chip body with `pins` legs on each long side.
void Chip(QPainter& p, const QRectF& body, int pins) {
  // The pen and brush set here stay on the painter afterwards; a caller that goes on drawing sets
  // its own.
  p.setPen(Qt::NoPen);
  p.setBrush(kPin);
  const qreal step = body.width() / pins;
  // Small icons would lose their legs without the minimum: at size 16 the body is 2.56 high and
  // 0.18 of that is 0.46, raised to 1.
  const qreal leg = qMax<qreal>(1.0, body.height() * 0.18);
  for (int i = 0; i < pins; ++i) {
    // A leg takes the middle half of its step. A body 26 wide with 4 pins has steps of 6.5, so the
    // first leg starts 1.625 in and is 3.25 wide.
    const qreal x = body.left() + step * (i + 0.25);
    p.drawRect(QRectF(x, body.top() - leg, step * 0.5, leg));
    p.drawRect(QRectF(x, body.bottom(), step * 0.5, leg));
  }
  p.setBrush(kChip);
  p.drawRoundedRect(body, body.height() * 0.08, body.height() * 0.08);
  p.setBrush(QColor(0x55, 0x5b, 0x66));
  const qreal r = body.height() * 0.12;
  p.drawEllipse(QPointF(body.left() + r * 1.8, body.center().y()), r, r);
}

}  // namespace

QImage DrawIcon(int size) {
  QImage image = Blank(size, size);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  // Three pages, lowest first, each a slanted sheet a little above the previous one.
  for (int i = 0; i < 3; ++i) {
    // The middle height of the page: 70, 53 and 36 for a size of 100.
    const qreal y = s * (0.70 - 0.17 * i);
    QPainterPath page;
    page.moveTo(s * 0.08, y);
    page.lineTo(s * 0.50, y + s * 0.16);
    page.lineTo(s * 0.92, y);
    page.lineTo(s * 0.50, y - s * 0.16);
    page.closeSubpath();
    // The outline grows with the icon, from 1 pixel up to size 48 to 2 pixels at 96.
    p.setPen(QPen(QColor(0x1b, 0x3d, 0x1d), qMax<qreal>(1.0, s / 48)));
    p.setBrush(kPage[i]);
    p.drawPath(page);
  }
  // The chip on top of the stack.
  Chip(p, QRectF(s * 0.32, s * 0.26, s * 0.36, s * 0.16), size >= 32 ? 4 : 2);
  return image;
}

QImage DrawBadge() {
  QImage image = Blank(73, 41);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // USB plug on the left.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x9e, 0xa7, 0xb3));
  p.drawRoundedRect(QRectF(2, 12, 20, 17), 2, 2);
  p.setBrush(QColor(0x45, 0x4c, 0x57));
  p.drawRect(QRectF(6, 17, 4, 3));
  p.drawRect(QRectF(6, 22, 4, 3));
  p.setBrush(QColor(0x37, 0x47, 0x4f));
  p.drawRoundedRect(QRectF(22, 10, 10, 21), 3, 3);
  // Cable to the chip.
  p.setPen(QPen(QColor(0x37, 0x47, 0x4f), 3, Qt::SolidLine, Qt::RoundCap));
  // Plug and chip are both centred on y 20.5, so the cable runs level between them.
  p.drawLine(QPointF(32, 20.5), QPointF(40, 20.5));
  Chip(p, QRectF(41, 11, 29, 19), 4);
  return image;
}

QImage DrawBoard() {
  QImage image = Blank(73, 65);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 0, 65);
  g.setColorAt(0, kBoard.lighter(130));
  g.setColorAt(1, kBoard);
  p.setPen(QPen(QColor(0x0d, 0x33, 0x10), 1));
  p.setBrush(g);
  // The half-pixel offsets let the 1-pixel outline fall on whole pixels along the straight edges.
  p.drawRoundedRect(QRectF(1.5, 6.5, 70, 52), 4, 4);
  // Traces.
  p.setPen(QPen(kPin, 1.2));
  for (int i = 0; i < 4; ++i) {
    p.drawLine(QPointF(10 + i * 6, 20), QPointF(10 + i * 6, 52));
    // Each trace ends 3 pixels higher than the one before, at y 52, 49, 46 and 43, which keeps
    // them apart.
    p.drawLine(QPointF(10 + i * 6, 52), QPointF(64, 52 - i * 3));
  }
  // USB socket on the left edge, chip in the middle, EEPROM on the right.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xb0, 0xb8, 0xc2));
  p.drawRect(QRectF(0, 12, 12, 14));
  Chip(p, QRectF(22, 16, 26, 20), 4);
  Chip(p, QRectF(53, 20, 14, 10), 2);
  // Mounting holes.
  p.setBrush(QColor(0xe0, 0xe0, 0xe0));
  p.drawEllipse(QPointF(66, 12), 2.5, 2.5);
  p.drawEllipse(QPointF(66, 54), 2.5, 2.5);
  return image;
}

}  // namespace configurator
