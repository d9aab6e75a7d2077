#pragma once
// Images over QImage, always in ARGB32. An image belongs to the thread that loaded it;
// fonts are loaded and text is rendered on the UI thread, which needs the dispatcher
// (adapters/qt/dispatcher.h) installed.

#include <QImage>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace kvx::qt {

class QtImage : public Image {
 public:
  explicit QtImage(const QImage& image);
  int width() const override;
  int height() const override;
  void fillEllipse(int x0, int y0, int x1, int y1, Rgb colour) override;
  // Throws PlatformError when the font cannot be had.
  void drawText(const std::string& text, int x, int y, const std::string& fontFile, int pixelSize,
                Rgb colour) override;
  void fillRoundedRect(int x0, int y0, int x1, int y1, int radius, Rgb colour) override;
  // Throws PlatformError when the font cannot be had.
  void drawTextInBox(const std::string& text, int x0, int y0, int x1, int y1,
                     const std::string& fontFile, int pixelSize, Rgb colour) override;
  std::vector<std::uint32_t> argb() const override;
  const QImage& image() const { return image_; }

 private:
  QImage image_;
};

// Any thread.
class QtImageLibrary : public ImageLibrary {
 public:
  // Of an icon with several sizes, the 32 × 32 image (the tray's size), else the one
  // whose size is nearest to it.
  std::unique_ptr<Image> loadIcon(const std::string& path) override;
  void checkFont(const std::string& fontFile, int pixelSize) override;
};

}  // namespace kvx::qt
