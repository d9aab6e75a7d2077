/*
 * Checks that icon files load as ARGB32 images of the expected entry, that a bad file fails with
 * its path in the message, and that fonts are found by file name. The icons are made in memory:
 * solid paints one square, icoOf joins several into one ICO file, and the fixture's write puts the
 * bytes into a temporary folder for the library to load. That folder is made anew for each test
 * and removed with it. The font tests need a machine where arial.ttf, or a font taken for it, can
 * be found.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>
#include <cstdlib>
#include <filesystem>

#include "adapters/qt/font_lookup.h"
#include "adapters/qt/qt_image.h"

using namespace kvx;
using namespace kvx::qt;
using ::testing::HasSubstr;

namespace {

QImage solid(int size, QRgb colour) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(colour);
  return image;
}

// One ICO file holding every image, in the order given.
QByteArray icoOf(const std::vector<QImage>& images) {
  std::vector<QByteArray> entries, payloads;
  for (const auto& image : images) {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "ico");
    EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
    const QByteArray single = buffer.data();
    // A file with one image is a 6-byte header, one 16-byte directory entry and the payload. The
    // entry holds the payload's size at byte 8 and its offset at byte 12.
    const QByteArray entry = single.mid(6, 16);
    const auto size = qFromLittleEndian<quint32>(entry.constData() + 8);
    const auto offset = qFromLittleEndian<quint32>(entry.constData() + 12);
    entries.push_back(entry);
    payloads.push_back(single.mid(offset, size));
  }
  QByteArray file;
  // The reserved zero, type 1 for icons, and the number of entries.
  const quint16 header[3] = {0, 1, static_cast<quint16>(images.size())};
  for (quint16 word : header) file.append(reinterpret_cast<const char*>(&word), 2);
  // Payloads start behind the header and all entries, at 6 + 16 * 3 = 54 for three images. The
  // offsets the writer gave hold only for files of one image, so each entry gets a new one.
  quint32 offset = 6 + 16 * images.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    QByteArray entry = entries[i];
    qToLittleEndian<quint32>(offset, entry.data() + 12);
    file.append(entry);
    offset += payloads[i].size();
  }
  for (const auto& payload : payloads) file.append(payload);
  return file;
}

struct ImageTest : ::testing::Test {
  QTemporaryDir dir;
  QtImageLibrary library;

  std::string write(const QString& name, const QByteArray& content) {
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
    return file.fileName().toStdString();
  }
};

TEST_F(ImageTest, IcoPluginIsPresent) {
  EXPECT_TRUE(QImageReader::supportedImageFormats().contains("ico"));
}

TEST_F(ImageTest, MultiSizeIconYieldsTheImageNearestToTrayScale) {
  struct Case {
    std::vector<int> sizes;
    int chosen;
  };
  // The first list is out of order, so the place in the file cannot decide. Between 16 and 48 the
  // larger wins, and a lone 256 is taken however large it is.
  for (const auto& c :
       {Case{{16, 48, 32, 64}, 32}, Case{{16, 24, 64}, 24}, Case{{16, 48}, 48}, Case{{256}, 256}}) {
    std::vector<QImage> images;
    // Each entry's red channel tells which entry came back.
    for (int size : c.sizes) images.push_back(solid(size, qRgba(size % 256, 0, 0, 255)));
    const auto path = write("multi.ico", icoOf(images));
    auto image = library.loadIcon(path);
    const auto& qt = dynamic_cast<QtImage&>(*image).image();
    EXPECT_EQ(image->width(), c.chosen);
    EXPECT_EQ(image->height(), c.chosen);
    EXPECT_EQ(qt.format(), QImage::Format_ARGB32);
    // Red is compared modulo 256 as it was painted, so the 256 entry is expected to have red 0.
    EXPECT_EQ(qRed(qt.pixel(c.chosen / 2, c.chosen / 2)), c.chosen % 256) << "another entry";
  }
}

TEST_F(ImageTest, MissingOrUnreadableIconFails) {
  const std::string missing = dir.filePath("nothing.ico").toStdString();
  static constexpr char kGarbage[] = "\0\0\1\0\5\0not an icon";
  // The length is passed because the bytes hold zeros, at which a plain C string would end; the 1
  // taken off is the literal's own terminator.
  const std::string garbage = write("garbage.ico", QByteArray(kGarbage, sizeof kGarbage - 1));
  const std::string empty = write("empty.ico", QByteArray());
  for (const auto& path : {missing, garbage, empty}) {
    // Caught by hand, since EXPECT_THROW would not let the message be searched for the path.
    try {
      library.loadIcon(path);
      ADD_FAILURE() << "loaded " << path;
    } catch (const PlatformError& e) {
      EXPECT_THAT(e.what(), HasSubstr(path));
    }
  }
}

TEST_F(ImageTest, FontIsFoundByFileNameElseByItsMetricStandIn) {
  const std::string arial = findFontFile("arial.ttf");
  EXPECT_TRUE(std::filesystem::is_regular_file(arial)) << arial;
  EXPECT_EQ(findFontFile("ARIAL.TTF"), arial);
  EXPECT_NO_THROW(library.checkFont("arial.ttf", 20));

  // A name with a folder part is refused even when it ends in arial.ttf, which was found just
  // above.
  for (const char* name : {"kvx-no-such-font.ttf", "", "../arial.ttf", "fonts/arial.ttf"})
    EXPECT_THROW(findFontFile(name), PlatformError) << name;
  EXPECT_THROW(library.checkFont("kvx-no-such-font.ttf", 20), PlatformError);
}

TEST_F(ImageTest, FontFolderIsSearchedWithoutRegardToCase) {
  const char* previous = std::getenv("HOME");
  const std::string home = previous ? previous : "";
  QDir(dir.path()).mkpath(".fonts/sub");
  const auto copy = dir.filePath(".fonts/sub/KvxTestFace.TTF");
  // The copy lies one folder below .fonts with capitals in name and extension, so the lower-case
  // lookup must both descend and ignore case.
  ASSERT_TRUE(QFile::copy(QString::fromStdString(findFontFile("arial.ttf")), copy));
  ::setenv("HOME", dir.path().toLocal8Bit().constData(), 1);
  const std::string found = findFontFile("kvxtestface.ttf");
  ::setenv("HOME", home.c_str(), 1);
  EXPECT_EQ(found, copy.toStdString());
}

}  // namespace
