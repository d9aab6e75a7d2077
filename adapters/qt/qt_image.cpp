/*
 * Paints shapes and text into a 32-bit QImage, hands out its pixels, and picks the best-sized
 * image out of an icon file. Shapes are painted directly in the calling thread, while the text
 * methods and checkFont go through runOnUi to loadFont, which turns a font file into a QFont. The
 * families loaded so far are shared by all images, so a font file is registered once and then
 * found by the name it was asked for.
 */
#include "adapters/qt/qt_image.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <map>

#include "adapters/qt/dispatcher.h"
#include "adapters/qt/font_lookup.h"
#include "adapters/qt/string_utils.h"

namespace kvx::qt {

namespace {

constexpr int kPreferredIconSize = 32;

QColor toColour(Rgb colour) { return QColor::fromRgb(0xFF000000u | colour); }

// The larger of the two side differences, so one side that is far off is enough to count against
// an image: 48 × 32 gives max(16, 0) = 16.
int distanceFromPreferred(const QSize& size) {
  return std::max(std::abs(size.width() - kPreferredIconSize),
                  std::abs(size.height() - kPreferredIconSize));
}

// Equally near: the bigger one, which is scaled down rather than up.
bool nearer(const QSize& candidate, const QSize& best) {
  // For example, 16 × 16 and 48 × 48 are both 16 away from 32, so the areas decide, 2304 against
  // 256.
  const int a = distanceFromPreferred(candidate);
  const int b = distanceFromPreferred(best);
  return a < b || (a == b && candidate.width() * candidate.height() > best.width() * best.height());
}

// UI thread only: the application font database lives there.
QFont loadFont(const std::string& fontFile, int pixelSize) {
  // QFont ignores a pixel size of zero or less and keeps its default, so such a size is refused
  // before anything is loaded.
  if (pixelSize <= 0) throw PlatformError("font size must be positive");
  // Without a lock, since a single thread uses it. A failed load throws before the entry is added,
  // so the next call tries the file again.
  static std::map<std::string, QString> families;  // by file name, as asked
  auto it = families.find(fontFile);
  if (it == families.end()) {
    const std::string path = findFontFile(fontFile);
    const int id = QFontDatabase::addApplicationFont(toQ(path));
    // Qt reports a failed load with the id -1; the empty list lets one check cover that and a file
    // that yields no family.
    const QStringList names = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (names.isEmpty()) throw PlatformError("cannot load the font file '" + path + "'");
    it = families.emplace(fontFile, names.first()).first;
  }
  QFont font(it->second);
  font.setPixelSize(pixelSize);
  return font;
}

}  // namespace

// argb() reads the rows as QRgb values, which holds only for a 32-bit format such as this one,
// whose colours are not premultiplied by alpha.
QtImage::QtImage(const QImage& image) : image_(image.convertToFormat(QImage::Format_ARGB32)) {}

std::vector<std::uint32_t> QtImage::argb() const {
  std::vector<std::uint32_t> pixels;
  // The cast comes before the multiplication, so the product is computed in std::size_t and not in
  // int.
  pixels.reserve(static_cast<std::size_t>(image_.width()) * image_.height());
  for (int y = 0; y < image_.height(); ++y) {
    // Copied row by row from the top, so the pixel (x, y) ends up at index y * width + x.
    const auto* row = reinterpret_cast<const QRgb*>(image_.constScanLine(y));
    pixels.insert(pixels.end(), row, row + image_.width());
  }
  return pixels;
}

int QtImage::width() const { return image_.width(); }
int QtImage::height() const { return image_.height(); }

void QtImage::fillEllipse(int x0, int y0, int x1, int y1, Rgb colour) {
  QPainter painter(&image_);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(toColour(colour));
  // The right and bottom edges are exclusive: x0 = 2 and x1 = 10 give a shape 8 pixels wide.
  painter.drawEllipse(QRectF(x0, y0, x1 - x0, y1 - y0));
}

void QtImage::drawText(const std::string& text, int x, int y, const std::string& fontFile,
                       int pixelSize, Rgb colour) {
  // The caller waits meanwhile, so the image is never touched by two threads at once.
  runOnUi([&] {
    const QFont font = loadFont(fontFile, pixelSize);
    QPainter painter(&image_);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(toColour(colour));
    // `y` is the top of the line, but QPainter places text by its baseline, so the ascent is
    // added: y = 10 with an ascent of 12 draws at 22.
    painter.drawText(QPointF(x, y + QFontMetricsF(font).ascent()), toQ(text));
  });
}

void QtImage::fillRoundedRect(int x0, int y0, int x1, int y1, int radius, Rgb colour) {
  QPainter painter(&image_);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(toColour(colour));
  painter.drawRoundedRect(QRectF(x0, y0, x1 - x0, y1 - y0), radius, radius);
}

void QtImage::drawTextInBox(const std::string& text, int x0, int y0, int x1, int y1,
                            const std::string& fontFile, int pixelSize, Rgb colour) {
  runOnUi([&] {
    QFont font = loadFont(fontFile, pixelSize);
    // Set before measuring, since bold glyphs are wider.
    font.setBold(true);
    const QString shown = toQ(text);
    const QRectF box(x0, y0, x1 - x0, y1 - y0);
    // The glyphs' own bounds, not the line's: digits have no descent to leave room for.
    QRectF glyphs = QFontMetricsF(font).tightBoundingRect(shown);
    // Shrinks the font a pixel at a time until the text fits both ways. It stops at size 1, so a
    // text that fits at no size is still drawn, over the edges of the box.
    for (int size = pixelSize - 1;
         size > 0 && (glyphs.width() > box.width() || glyphs.height() > box.height()); --size) {
      font.setPixelSize(size);
      glyphs = QFontMetricsF(font).tightBoundingRect(shown);
    }
    QPainter painter(&image_);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(toColour(colour));
    // The bounds are relative to the start of the baseline, so the difference of the centres is
    // where the baseline must start: a box centre of (16, 16) and a glyph centre of (5, -6) give
    // (11, 22).
    painter.drawText(box.center() - glyphs.center(), shown);
  });
}

std::unique_ptr<Image> QtImageLibrary::loadIcon(const std::string& path) {
  // Checked first, so that a missing plugin is named instead of the reader's general error about
  // the file.
  if (!QImageReader::supportedImageFormats().contains("ico"))
    throw PlatformError("cannot read icons: Qt's ICO image plugin (imageformats/qico) is missing");
  QImageReader reader(toQ(path));
  QImage best;
  // The reader reports 0 when it cannot tell the count; one read is tried even then.
  const int count = std::max(1, reader.imageCount());
  for (int i = 0; i < count; ++i) {
    // The reader starts at the first image, so only later ones need a jump. A failed jump ends the
    // search with the best image so far.
    if (i > 0 && !reader.jumpToImage(i)) break;
    QImage candidate = reader.read();
    if (!candidate.isNull() && (best.isNull() || nearer(candidate.size(), best.size())))
      best = std::move(candidate);
  }
  if (best.isNull())
    throw PlatformError("cannot read the icon '" + path + "': " + fromQ(reader.errorString()));
  return std::make_unique<QtImage>(best);
}

void QtImageLibrary::checkFont(const std::string& fontFile, int pixelSize) {
  // The font is thrown away: what counts is whether loadFont throws. On success the family stays
  // registered for later drawing.
  runOnUi([&] { loadFont(fontFile, pixelSize); });
}

}  // namespace kvx::qt
