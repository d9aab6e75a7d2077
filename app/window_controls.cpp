#include "app/window_controls.h"

#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>

#include "app/resources.h"
#include "app/settings.h"
#include "base/utf8_path.h"

namespace kvx {

namespace {

struct FrameAllowance {
  int width;
  int height;
};
// Logical pixels added to a new window's size, by the frame state of that window.
constexpr FrameAllowance kFramedAllowance{26, 71};
constexpr FrameAllowance kFramelessAllowance{13, 36};

constexpr const char* kScaledWidth = "Scaled width: ";
constexpr const char* kScaledHeight = ", Scaled height: ";
constexpr const char* kWidthChange = "Width change: ";
constexpr const char* kHeightChange = ", Height change: ";
constexpr const char* kChangedEqually = "Width and height changed equally.";
constexpr const char* kChangedDifferently = "Width and height changed differently.";

// Truncates toward zero. A value that no int holds would be undefined behaviour to
// convert, so it fails the operation instead.
int wholePixels(double value, const char* what) {
  constexpr double kLow = static_cast<double>(std::numeric_limits<int>::min()) - 1.0;
  constexpr double kHigh = static_cast<double>(std::numeric_limits<int>::max()) + 1.0;
  if (!(value > kLow && value < kHigh))
    throw std::out_of_range(std::string(what) + " is out of range: " + std::to_string(value));
  return static_cast<int>(value);
}

bool isPlainFileName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

bool existsAt(const std::string& utf8Path) {
  std::error_code error;
  return std::filesystem::exists(pathFromUtf8(utf8Path), error);
}

}  // namespace

void WindowControls::resizeWindow(double width, double height) {
  const double scale = displayScale(platform_.screen);
  const int deviceWidth = wholePixels(width * scale, "width");
  const int deviceHeight = wholePixels(height * scale, "height");
  platform_.windows.currentWindow()->resize(deviceWidth, deviceHeight);
}

void WindowControls::toggleFullscreen() { platform_.windows.currentWindow()->toggleFullscreen(); }

void WindowControls::minimize() { platform_.windows.currentWindow()->minimize(); }

void WindowControls::toggleFrameless() {
  std::lock_guard lock(frameToggleLock_);
  auto old = platform_.windows.currentWindow();
  geometry_.currentWidth = old->width();
  geometry_.currentHeight = old->height();
  geometry_.currentX = old->x();
  geometry_.currentY = old->y();
  createWindowLocked(!old->frameless());
  // Only now: the new window keeps the event loop alive while the old one goes.
  old->destroy();
}

void WindowControls::createWindow(bool frameless) {
  std::lock_guard lock(frameToggleLock_);
  createWindowLocked(frameless);
}

void WindowControls::createWindowLocked(bool frameless) {
  const double scale = displayScale(platform_.screen);
  const FrameAllowance& allowance = frameless ? kFramelessAllowance : kFramedAllowance;
  const int width = wholePixels(geometry_.currentWidth / scale, "width") + allowance.width;
  const int height = wholePixels(geometry_.currentHeight / scale, "height") + allowance.height;

  platform_.log.line(kScaledWidth + std::to_string(width) + kScaledHeight + std::to_string(height));
  const int widthChange = geometry_.previousWidth - width;
  const int heightChange = geometry_.previousHeight - height;
  platform_.log.line(kWidthChange + std::to_string(widthChange) + kHeightChange +
                     std::to_string(heightChange));
  platform_.log.line(widthChange == heightChange ? kChangedEqually : kChangedDifferently);
  geometry_.previousWidth = width;
  geometry_.previousHeight = height;

  // The toolkit's sizes are client sizes, without the frame that the allowance stands
  // for: the new window gets the old one's client size, or every toggle would grow it.
  WindowOptions options =
      windows_.options(frameless, width - allowance.width, height - allowance.height);
  options.x = geometry_.currentX;
  options.y = geometry_.currentY;
  platform_.windows.createWindow(options);
}

void WindowControls::setWindowIcon(const std::string& iconName) {
  const std::string path = resource_path(resourceDirectory_, "src") + kPathSeparator + iconName;
  if (!isPlainFileName(iconName) || !existsAt(path))
    throw std::runtime_error("Иконка '" + iconName + "' не найдена в пути: " + path);
  platform_.windows.setWindowIconByTitle(kWindowTitle, path);
}

}  // namespace kvx
