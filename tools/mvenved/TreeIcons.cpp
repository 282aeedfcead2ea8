// The tree's images, drawn rather than shipped so that they stay sharp and need no resource files: a
// cabinet for the root, a filled folder for an environment, a dashed empty folder for none.
#include "tools/mvenved/TreeIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

constexpr int kSize = 16;

QPixmap canvas() {
  QPixmap pixmap(kSize, kSize);
  pixmap.fill(Qt::transparent);
  return pixmap;
}

QPainterPath folderShape() {
  QPainterPath path;
  path.moveTo(1.5, 4.5);
  path.lineTo(6.5, 4.5);
  path.lineTo(7.5, 3.0);
  path.lineTo(14.5, 3.0);
  path.lineTo(14.5, 13.5);
  path.lineTo(1.5, 13.5);
  path.closeSubpath();
  return path;
}

}  // namespace

QIcon shutIcon() {
  QPixmap pixmap = canvas();
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0x3a, 0x3f, 0x4a), 1));
  painter.setBrush(QColor(0x8f, 0xa4, 0xbf));
  painter.drawRect(QRectF(2.5, 1.5, 11, 13));
  painter.drawLine(QPointF(2.5, 8), QPointF(13.5, 8));
  painter.setBrush(QColor(0x3a, 0x3f, 0x4a));
  painter.drawRect(QRectF(6.5, 4, 3, 1.5));
  painter.drawRect(QRectF(6.5, 10.5, 3, 1.5));
  return QIcon(pixmap);
}

QIcon existIcon() {
  QPixmap pixmap = canvas();
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0x8a, 0x62, 0x10), 1));
  painter.setBrush(QColor(0xf2, 0xc0, 0x4c));
  painter.drawPath(folderShape());
  return QIcon(pixmap);
}

QIcon noExistIcon() {
  QPixmap pixmap = canvas();
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 1, Qt::DashLine));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(folderShape());
  return QIcon(pixmap);
}
