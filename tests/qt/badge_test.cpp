// The badge drawn by the core through the Qt image library, checked pixel by pixel.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <set>

#include "adapters/qt/qt_image.h"
#include "downloads/downloads_service.h"
#include "support/fake_platform.h"
#include "tray/tray_service.h"

using namespace kvx;
using namespace kvx::qt;

namespace {

// The program's own icon once it exists, else a stand-in of tray size.
std::string resourcesWithIcon(const QTemporaryDir& temp) {
  const auto repo = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path();
  if (std::filesystem::is_regular_file(repo / "src" / "icon.ico")) return repo.string();
  QDir(temp.path()).mkpath("src");
  QImage standIn(32, 32, QImage::Format_ARGB32);
  standIn.fill(qRgba(40, 90, 160, 255));
  EXPECT_TRUE(standIn.save(temp.filePath("src/icon.ico"), "ICO"));
  return temp.path().toStdString();
}

bool isRed(QRgb p) { return qRed(p) >= 250 && qGreen(p) <= 5 && qBlue(p) <= 5 && qAlpha(p) == 255; }
bool isWhite(QRgb p) { return qRed(p) >= 230 && qGreen(p) >= 230 && qBlue(p) >= 230; }

struct BadgeTest : ::testing::Test {
  QTemporaryDir temp;
  test::FakePlatform fake;
  QtImageLibrary images;
  Platform platform{fake.windows, fake.screen, fake.clipboard, fake.browser, fake.notifier,
                    images,       fake.tray,   fake.http,      fake.log};
  DownloadsService downloads{platform};
  TrayService tray{platform, downloads, resourcesWithIcon(temp)};
  QImage plain;
  int w = 0;

  void SetUp() override {
    plain = dynamic_cast<QtImage&>(*tray.loadImage()).image();
    w = plain.width();
    ASSERT_GE(w, 25);
  }
  QImage badge(std::uint64_t count) {
    return dynamic_cast<QtImage&>(*tray.generateBadgeIcon(count)).image();
  }
  // Pixels inside the circle (centre (w - 10, 15), radius 10), away from its rim.
  std::vector<QPoint> insideCircle() const {
    std::vector<QPoint> points;
    for (int y = 5; y < 25; ++y)
      for (int x = w - 20; x < w; ++x)
        if ((x + 0.5 - (w - 10)) * (x + 0.5 - (w - 10)) + (y + 0.5 - 15) * (y + 0.5 - 15) < 64)
          points.emplace_back(x, y);
    return points;
  }
  // Every pixel that differs from `reference` lies in the columns from `left` on.
  static void expectSameLeftOf(const QImage& image, const QImage& reference, int left) {
    for (int y = 0; y < reference.height(); ++y)
      for (int x = 0; x < left; ++x)
        ASSERT_EQ(image.pixel(x, y), reference.pixel(x, y)) << "changed at " << x << "," << y;
  }
};

TEST_F(BadgeTest, RedCircleAtTheTopRightWithAWhiteDigitInside) {
  std::set<QByteArray> distinct;
  for (std::uint64_t n = 1; n <= 9; ++n) {
    const QImage image = badge(n);
    ASSERT_EQ(image.size(), plain.size());
    EXPECT_EQ(image.format(), QImage::Format_ARGB32);
    EXPECT_TRUE(isRed(image.pixel(w - 10, 7))) << n;   // above the digit
    EXPECT_TRUE(isRed(image.pixel(w - 18, 15))) << n;  // left of the digit
    expectSameLeftOf(image, plain, w - 20);
    for (int x = 0; x < w; ++x)
      for (int y = 0; y < 5; ++y) ASSERT_EQ(image.pixel(x, y), plain.pixel(x, y)) << n;

    int white = 0, top = image.height(), left = w;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < w; ++x)
        if (isWhite(image.pixel(x, y)) && !isWhite(plain.pixel(x, y))) {
          top = std::min(top, y);
          left = std::min(left, x);
        }
    for (const auto& p : insideCircle()) white += isWhite(image.pixel(p)) ? 1 : 0;
    EXPECT_GE(white, 6) << n;
    // Centred in the circle, inside the box from (w - 17, 7) to (w - 3, 23).
    EXPECT_GE(top, 7) << n;
    EXPECT_LE(top, 12) << n;
    EXPECT_GE(left, w - 17) << n;
    EXPECT_LE(left, w - 10) << n;
    distinct.insert(QByteArray(reinterpret_cast<const char*>(image.constBits()),
                               static_cast<int>(image.sizeInBytes())));
  }
  EXPECT_EQ(distinct.size(), 9u) << "every digit looks different";
}

TEST_F(BadgeTest, FromTenTheDotWidensLeftwardsAndAboveNinetyNineItReads99Plus) {
  for (std::uint64_t n : {10u, 99u, 100u, 123456789u}) {
    const QImage image = badge(n);
    ASSERT_EQ(image.size(), plain.size());
    const int dot = n < 100 ? 28 : std::min(w, 36);
    expectSameLeftOf(image, plain, w - dot);
    EXPECT_TRUE(isRed(image.pixel(w - dot + 3, 15))) << n;
    EXPECT_TRUE(isRed(image.pixel(w - 3, 15))) << n;
  }
  EXPECT_EQ(badge(100), badge(123456789)) << "both 99+";
  EXPECT_NE(badge(99), badge(100));
  EXPECT_EQ(badge(10), badge(10)) << "each badge starts from a fresh plain image";
}

// What OCR reads in the dot of `image` (`expected` when any of its modes reads that) (`left` its left edge, `right` its right edge, y from 5 to
// 25 at the image's own size `full`), white text on red made black on white and enlarged, as a
// person would look at the tray; what lies outside the dot is left out.
std::string readBadge(const QImage& image, int full, int left, const std::string& expected,
                      const QString& folder) {
  const qreal s = qreal(image.width()) / full;
  const QRectF dot(left * s, 5 * s, (full - left) * s, 20 * s);
  const qreal radius = 10 * s;
  // The rim, where the dot blends into the icon, is no part of the text.
  const qreal inner = radius - 1;
  const auto inside = [&](qreal x, qreal y) {
    const qreal cx = std::clamp(x, dot.left() + radius, dot.right() - radius);
    const qreal cy = std::clamp(y, dot.top() + radius, dot.bottom() - radius);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= inner * inner;
  };
  constexpr int kScale = 12;
  constexpr int kMargin = 40;
  const QImage big = image.scaled(image.size() * kScale, Qt::IgnoreAspectRatio,
                                  Qt::SmoothTransformation);
  QImage page(static_cast<int>(dot.width() * kScale) + 2 * kMargin,
              static_cast<int>(dot.height() * kScale) + 2 * kMargin, QImage::Format_Grayscale8);
  page.fill(255);
  for (int y = 0; y < page.height() - 2 * kMargin; ++y)
    for (int x = 0; x < page.width() - 2 * kMargin; ++x) {
      const qreal fx = dot.left() + (x + 0.5) / kScale;
      const qreal fy = dot.top() + (y + 0.5) / kScale;
      const int bx = static_cast<int>(fx * kScale);
      const int by = static_cast<int>(fy * kScale);
      if (!inside(fx, fy) || !big.valid(bx, by)) continue;
      const QRgb p = big.pixel(bx, by);
      const int ink = std::min({qRed(p), qGreen(p), qBlue(p)}) * qAlpha(p) / 255;
      if (ink >= 128) page.setPixel(x + kMargin, y + kMargin, qRgb(0, 0, 0));
    }
  static int shots = 0;
  const QString file = folder + QStringLiteral("/badge-%1.png").arg(shots++);
  page.save(file);
  // What it reads as a block of text, as one word or as one raw line: a single digit is too
  // little text for some of them.
  std::string read;
  for (const char* mode : {"6", "8", "13"}) {
    QProcess ocr;
    ocr.start(QStringLiteral("tesseract"),
              {file, QStringLiteral("stdout"), QStringLiteral("--psm"), QString::fromLatin1(mode),
               QStringLiteral("-c"), QStringLiteral("tessedit_char_whitelist=0123456789+")});
    if (!ocr.waitForFinished(30000)) return "(tesseract did not run)";
    read = QString::fromUtf8(ocr.readAllStandardOutput()).trimmed().toStdString();
    if (read == expected) break;
  }
  return read;
}

TEST_F(BadgeTest, EveryCountReadsAtSixteenTwentyFourAndThirtyTwoPixels) {
  for (std::uint64_t n : {1u, 7u, 10u, 42u, 88u, 99u, 100u, 123456u}) {
    const std::string expected = n > 99 ? "99+" : std::to_string(n);
    const QImage image = badge(n);
    // The dot grows leftwards from the right edge, as high as a single digit's; the text
    // stays inside it.
    const int left = w - std::min(w, 20 + 8 * (static_cast<int>(expected.size()) - 1));
    EXPECT_TRUE(isRed(image.pixel(left + 10, 6))) << n;
    EXPECT_TRUE(isRed(image.pixel(w - 2, 15))) << n;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < w; ++x)
        if (isWhite(image.pixel(x, y)) && !isWhite(plain.pixel(x, y))) {
          ASSERT_TRUE(x >= left + 2 && x < w - 2 && y >= 7 && y < 23)
              << n << ": text at " << x << "," << y << " outside its dot";
        }
    for (int size : {16, 24, 32}) {
      const QImage shown =
          image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
      EXPECT_EQ(readBadge(shown, w, left, expected, temp.path()), expected) << n << " at " << size << " px";
    }
  }
}

}  // namespace
