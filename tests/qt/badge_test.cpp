// The badge drawn by the core through the Qt image library, checked pixel by pixel.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <filesystem>
#include <set>

#include "adapters/qt/qt_image.h"
#include "app/resources.h"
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
  TrayService tray{platform, downloads};
  QImage plain;
  int w = 0;

  void SetUp() override {
    setResourceDirectory(resourcesWithIcon(temp));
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
    EXPECT_GE(top, 8) << n << ": the text's top left is (w - 15, 8)";
    EXPECT_LE(top, 14) << n;
    EXPECT_GE(left, w - 15) << n;
    EXPECT_LE(left, w - 11) << n;
    distinct.insert(QByteArray(reinterpret_cast<const char*>(image.constBits()),
                               static_cast<int>(image.sizeInBytes())));
  }
  EXPECT_EQ(distinct.size(), 9u) << "every digit looks different";
}

TEST_F(BadgeTest, FromTenTheTextRunsPastTheRightEdgeAndIsCut) {
  const QImage one = badge(1);
  for (std::uint64_t n : {10u, 99u, 123456789u}) {
    const QImage image = badge(n);
    ASSERT_EQ(image.size(), plain.size());
    expectSameLeftOf(image, one, w - 15);
    EXPECT_TRUE(isRed(image.pixel(w - 18, 15))) << n;
    bool nearEdge = false;  // the second digit begins within the last few columns
    for (int y = 8; y < 27; ++y)
      for (int x = w - 4; x < w; ++x) nearEdge = nearEdge || isWhite(image.pixel(x, y));
    EXPECT_TRUE(nearEdge) << n;
    EXPECT_NE(image, one) << n;
  }
  EXPECT_EQ(badge(10), badge(10)) << "each badge starts from a fresh plain image";
}

}  // namespace
