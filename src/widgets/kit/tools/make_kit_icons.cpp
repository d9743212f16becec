// Draws the kit's icon pictures and writes their resource list.
//
//   make_kit_icons <icons.txt> <theme folder> <own pictures folder> <output folder>
//
// icons.txt holds one resource path a line with the SVG it is drawn from:
// "theme:actions/zoom-in" is the icon theme's symbolic picture
// <theme folder>/actions/zoom-in-symbolic.svg, "own:trim-left" the project's
// <own pictures folder>/trim-left.svg, and an optional third field the
// picture's size in pixels (32 unless told); '#' starts a comment. A path without
// an extension gets its four pictures (base, "h", "p", "d") in the inks of
// icon_colours.h; a path with one (":/app/Images/app/16.png") gets one
// picture; a path followed by "gif" (":/base/Loading gif") gets a looping
// spinner animation as a GIF of its own. Writes <output folder>/<path>.png
// (or .gif) for each and kit_icons.qrc. A picture that draws nothing (an SVG
// the renderer cannot read) stops the build.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>
#include <cmath>
#include <cstdio>
#include <vector>

#include "widgets/kit/icon_colours.h"

namespace {

// The size of a picture unless its line gives another (the import button
// shows its picture at 80 pixels).
constexpr int kPictureSize = 32;

// The pictogram of `svg` in `ink`, fitted into `box` of an image of `size`
// (transparent elsewhere), or a null image when nothing was drawn.
QImage drawPicture(QSvgRenderer& svg, const QColor& ink, QSize size, QRect box) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  svg.render(&painter, box);
  // One colour: the drawn shape's coverage, filled with the ink.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(image.rect(), ink);
  painter.end();
  for (int y = 0; y < image.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(row[x]) > 128) return image.convertToFormat(QImage::Format_ARGB32);
    }
  }
  return QImage();
}

// A looping GIF of 8 spinner frames: 32 x 32, colour 0 transparent, 1 the
// family colour, 2 the lit dot. The image data is LZW in its plainest form:
// 8-bit codes, a clear code every 125 pixels, so no code grows wider.
bool writeSpinnerGif(const QString& path) {
  constexpr int kSize = 32, kFrames = 8, kMinCode = 7, kClear = 1 << kMinCode, kEnd = kClear + 1;
  std::vector<unsigned char> gif = {'G', 'I', 'F', '8', '9', 'a', kSize, 0, kSize, 0, 0xF6, 0, 0};
  const QColor colours[] = {Qt::black, atelier::icon_colours::Variant('d'), atelier::icon_colours::Accent()};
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
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s <icons.txt> <theme folder> <own pictures folder> <output folder>\n", argv[0]);
    return 2;
  }
  QGuiApplication app(argc, argv);  // for the painter and the SVG renderer
  QFile list(QString::fromLocal8Bit(argv[1]));
  if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const QDir theme(QString::fromLocal8Bit(argv[2]));
  const QDir own(QString::fromLocal8Bit(argv[3]));
  const QDir out(QString::fromLocal8Bit(argv[4]));
  QString qrc = "<RCC>\n  <qresource prefix=\"/\">\n";
  QTextStream lines(&list);
  while (!lines.atEnd()) {
    QString line = lines.readLine();
    line = line.left(line.indexOf('#') < 0 ? line.size() : line.indexOf('#')).simplified();
    if (line.isEmpty()) continue;
    if (!line.startsWith(":/")) {
      std::fprintf(stderr, "not a resource path: %s\n", qPrintable(line));
      return 1;
    }
    if (line.endsWith(" gif")) {
      const QString name = line.left(line.size() - 4).trimmed().mid(2);
      out.mkpath(QFileInfo(out.filePath(name)).path());
      if (!writeSpinnerGif(out.filePath(name + ".gif"))) {
        std::fprintf(stderr, "cannot write %s.gif\n", qPrintable(out.filePath(name)));
        return 1;
      }
      qrc += QString("    <file alias=\"%1\">%1.gif</file>\n").arg(name);
      continue;
    }
    const QStringList fields = line.split(' ');
    QString svgPath;
    const int side = fields.size() == 3 ? fields[2].toInt() : kPictureSize;
    if (fields.size() < 2 || fields.size() > 3 || side <= 0) {
      std::fprintf(stderr, "a picture line is \"path source [size]\": %s\n", qPrintable(line));
      return 1;
    }
    if (fields[1].startsWith("theme:")) {
      svgPath = theme.filePath(fields[1].mid(6) + "-symbolic.svg");
    } else if (fields[1].startsWith("own:")) {
      svgPath = own.filePath(fields[1].mid(4) + ".svg");
    } else {
      std::fprintf(stderr, "no picture source (theme:... or own:...) for %s\n", qPrintable(fields[0]));
      return 1;
    }
    QSvgRenderer svg(svgPath);
    if (!svg.isValid()) {
      std::fprintf(stderr, "cannot read the picture %s of %s\n", qPrintable(svgPath), qPrintable(fields[0]));
      return 1;
    }
    const QString family = fields[0];
    const QString name = family.mid(2);
    const bool single = !QFileInfo(name).suffix().isEmpty();
    // The example picture of the introduction is wider than an icon.
    const bool example = name.endsWith("vortra_example");
    const QSize size = example ? QSize(96, 54) : QSize(side, side);
    const QRect box = example ? QRect(33, 12, 30, 30) : QRect(QPoint(0, 0), size);
    const QString variants = single ? QString(QChar()) : QString(QChar()) + "hpd";
    for (QChar variant : variants) {
      const QString alias = variant.isNull() ? name : name + variant;
      const QString file = single ? alias : alias + ".png";
      out.mkpath(QFileInfo(out.filePath(file)).path());
      const QImage picture = drawPicture(svg, atelier::icon_colours::Variant(variant, family), size, box);
      if (picture.isNull()) {
        std::fprintf(stderr, "the picture %s of %s draws nothing\n", qPrintable(svgPath), qPrintable(family));
        return 1;
      }
      if (!picture.save(out.filePath(file), "PNG")) {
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
