// Draws the kit's icon pictures and writes their resource list.
//
//   make_kit_icons <icons.txt> <output folder>
//
// icons.txt holds one resource path a line (":/player/play"); '#' starts a
// comment. A path without an extension gets its four pictures (base, "h",
// "p", "d"); a path with one (":/app/Images/app/16.png") gets one picture;
// a path followed by "gif" (":/base/Loading gif") gets a looping spinner
// animation of its family colours as a GIF of its own.
// Writes <output folder>/<path>.png (or .gif) for each and kit_icons.qrc.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTextStream>
#include <cmath>
#include <cstdio>
#include <vector>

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

// A looping GIF of 8 spinner frames: 32 x 32, colour 0 transparent, 1 the
// family colour, 2 the lit dot. The image data is LZW in its plainest form:
// 8-bit codes, a clear code every 125 pixels, so no code grows wider.
bool writeSpinnerGif(const QString& family, const QString& path) {
  constexpr int kSize = 32, kFrames = 8, kMinCode = 7, kClear = 1 << kMinCode, kEnd = kClear + 1;
  std::vector<unsigned char> gif = {'G', 'I', 'F', '8', '9', 'a', kSize, 0, kSize, 0, 0xF6, 0, 0};
  const QColor colours[] = {Qt::black, atelier::icon_colours::Family(family), atelier::icon_colours::Variant('h')};
  for (int i = 0; i < 128; ++i) {
    const QColor c = colours[i < 3 ? i : 0];
    gif.insert(gif.end(), {static_cast<unsigned char>(c.red()), static_cast<unsigned char>(c.green()),
                           static_cast<unsigned char>(c.blue())});
  }
  const unsigned char loop[] = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
  gif.insert(gif.end(), std::begin(loop), std::end(loop));
  for (int frame = 0; frame < kFrames; ++frame) {
    // Graphic control: restore to background, 80 ms, colour 0 transparent.
    gif.insert(gif.end(), {0x21, 0xF9, 4, 0x09, 8, 0, 0, 0});
    gif.insert(gif.end(), {0x2C, 0, 0, 0, 0, kSize, 0, kSize, 0, 0, kMinCode});
    std::vector<unsigned char> codes = {kClear};
    int sinceClear = 0;
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) {
        unsigned char index = 0;
        for (int dot = 0; dot < kFrames; ++dot) {
          const double angle = dot * 2 * M_PI / kFrames;
          const double dx = x + 0.5 - (16 + 11 * std::cos(angle)), dy = y + 0.5 - (16 + 11 * std::sin(angle));
          if (dx * dx + dy * dy <= 12.0) index = dot == frame ? 2 : 1;
        }
        if (sinceClear == 125) {
          codes.push_back(kClear);
          sinceClear = 0;
        }
        codes.push_back(index);
        ++sinceClear;
      }
    }
    codes.push_back(kEnd);
    // Every code is 8 bits wide here, so the packed bytes are the codes.
    for (size_t at = 0; at < codes.size(); at += 255) {
      const size_t n = std::min<size_t>(255, codes.size() - at);
      gif.push_back(static_cast<unsigned char>(n));
      gif.insert(gif.end(), codes.begin() + static_cast<long>(at), codes.begin() + static_cast<long>(at + n));
    }
    gif.push_back(0);
  }
  gif.push_back(0x3B);
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
         file.write(reinterpret_cast<const char*>(gif.data()), static_cast<qint64>(gif.size())) ==
             static_cast<qint64>(gif.size());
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
    if (line.endsWith(" gif")) {
      const QString name = line.left(line.size() - 4).trimmed().mid(2);
      out.mkpath(QFileInfo(out.filePath(name)).path());
      if (!writeSpinnerGif(":/" + name, out.filePath(name + ".gif"))) {
        std::fprintf(stderr, "cannot write %s.gif\n", qPrintable(out.filePath(name)));
        return 1;
      }
      qrc += QString("    <file alias=\"%1\">%1.gif</file>\n").arg(name);
      continue;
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
