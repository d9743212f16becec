// Draws the kit's icon pictures and writes their resource list.
//
//   make_kit_icons <icons.txt> <output folder>
//
// icons.txt holds one resource path a line (":/player/play"); '#' starts a
// comment. A path without an extension gets its four pictures (base, "h",
// "p", "d"); a path with one (":/app/Images/app/16.png") gets one picture.
// Writes <output folder>/<path>.png for each and kit_icons.qrc.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTextStream>
#include <cstdio>

#include "widgets/kit/icon_colours.h"

namespace {

QImage drawPicture(const QString& family, QChar variant, QSize size) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  const QRectF area(0.5, 0.5, size.width() - 1.0, size.height() - 1.0);
  const qreal ring = std::min(size.width(), size.height()) / 8.0;
  painter.setBrush(atelier::icon_colours::Family(family));
  painter.drawRoundedRect(area, 3 * ring, 3 * ring);
  painter.setBrush(atelier::icon_colours::Variant(variant));
  painter.drawRoundedRect(area.adjusted(ring, ring, -ring, -ring), 2 * ring, 2 * ring);
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <icons.txt> <output folder>\n", argv[0]);
    return 2;
  }
  QFile list(QString::fromLocal8Bit(argv[1]));
  if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const QDir out(QString::fromLocal8Bit(argv[2]));
  QString qrc = "<RCC>\n  <qresource prefix=\"/\">\n";
  QTextStream lines(&list);
  while (!lines.atEnd()) {
    QString line = lines.readLine();
    line = line.left(line.indexOf('#') < 0 ? line.size() : line.indexOf('#')).trimmed();
    if (line.isEmpty()) continue;
    if (!line.startsWith(":/")) {
      std::fprintf(stderr, "not a resource path: %s\n", qPrintable(line));
      return 1;
    }
    const QString family = line;
    const QString name = line.mid(2);
    const bool single = !QFileInfo(name).suffix().isEmpty();
    // The example picture of the introduction is wider than an icon.
    const QSize size = name.endsWith("vortra_example") ? QSize(96, 54) : QSize(32, 32);
    const QString variants = single ? QString(QChar()) : QString(QChar()) + "hpd";
    for (QChar variant : variants) {
      const QString alias = variant.isNull() ? name : name + variant;
      const QString file = single ? alias : alias + ".png";
      out.mkpath(QFileInfo(out.filePath(file)).path());
      if (!drawPicture(family, variant, size).save(out.filePath(file), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(out.filePath(file)));
        return 1;
      }
      qrc += QString("    <file alias=\"%1\">%2</file>\n").arg(alias, file);
    }
  }
  qrc += "  </qresource>\n</RCC>\n";
  QFile qrcFile(out.filePath("kit_icons.qrc"));
  if (!qrcFile.open(QIODevice::WriteOnly | QIODevice::Truncate) || qrcFile.write(qrc.toUtf8()) < 0) {
    std::fprintf(stderr, "cannot write kit_icons.qrc\n");
    return 1;
  }
  return 0;
}
