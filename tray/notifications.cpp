// Desktop notifications and the count badge on the tray icon.

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "app/resources.h"
#include "tray/tray_icon.h"
#include "tray/tray_service.h"

namespace kvx {

namespace {
// Sends desktop messages and keeps a running count, drawn as a red disc on the tray image and
// passed to the taskbar entry. Counting and resetting hold the badge lock throughout, so pictures
// reach the icon in count order. The tray lock is nested inside, just long enough to copy the icon
// pointer.
constexpr int kNotificationTimeoutMs = 5000;

constexpr const char* kBadgeFont = "arial.ttf";
constexpr int kBadgeFontSize = 20;
constexpr Rgb kBadgeRed = 0xFF0000;
constexpr Rgb kBadgeWhite = 0xFFFFFF;
// The dot of a single digit: its top and its size, in pixels of the plain image; it ends on
// the image's right edge.
constexpr int kBadgeTop = 5;
constexpr int kBadgeSize = 20;
// The text is centred in the dot, in bold, and a count of more digits gets a wider dot, as
// far as the image's edge, with its text fitted inside, so that every count reads on a tray
// of 16 pixels; above kLargestShown it reads "99+".
constexpr std::uint64_t kLargestShown = 99;
constexpr const char* kAboveLargest = "99+";
constexpr int kWiderPerCharacter = 8;
constexpr int kTextInsetX = 3;  // from the dot's edges to the text's box
constexpr int kTextInsetY = 2;

std::string badgeText(std::uint64_t count) {
  return count > kLargestShown ? kAboveLargest : std::to_string(count);
}

// The dot's width for `text` on an image `imageWidth` wide.
int badgeWidth(const std::string& text, int imageWidth) {
  const int wanted = kBadgeSize + kWiderPerCharacter * (static_cast<int>(text.size()) - 1);
  return std::max(kBadgeSize, std::min(wanted, imageWidth));
}
}  // namespace

void notifyDesktop(Notifier& notifier, const std::string& resourceDirectory,
                   const std::string& title, const std::string& message,
                   std::function<void()> clicked) {
  const std::string icon = resource_path(resourceDirectory, kPlainTrayImage);
  if (clicked)
    notifier.notifyClickable(title, message, kNotificationTimeoutMs, icon, std::move(clicked));
  else
    notifier.notify(title, message, kNotificationTimeoutMs, icon);
}

void TrayService::showNotification(const std::string& title, const std::string& message) {
  notifyDesktop(platform_.notifier, resourceDirectory_, title, message);
  updateTrayBadge();
}

void TrayService::updateTrayBadge() {
  std::lock_guard badge(badgeLock_);
  const auto count = ++notificationCount_;
  std::shared_ptr<TrayIcon> icon;
  {
    std::lock_guard tray(trayLock_);
    icon = trayIcon_;
  }
  std::unique_ptr<Image> image;
  if (icon) {
    image = generateBadgeIcon(count);
    icon->setImage(*image);
    icon->setVisible(true);
  }
  // The entry shows the count with or without a tray icon; it draws the badge only when it
  // shows pictures.
  if (TaskbarCount* taskbar = platform_.taskbarCount)
    taskbar->showCount(count, [&] {
      if (!image) image = generateBadgeIcon(count);
      // The square around the dot, which is as high as a single digit's and may be wider.
      const int size = badgeWidth(badgeText(count), image->width());
      return BadgePicture{image.get(), image->width() - size,
                          kBadgeTop + kBadgeSize / 2 - size / 2, size};
    });
}

void TrayService::resetTrayBadge() {
  std::lock_guard badge(badgeLock_);
  // Zeroed even without an icon, so the next minimizeToTray starts with the plain image.
  notificationCount_ = 0;
  if (TaskbarCount* taskbar = platform_.taskbarCount)
    taskbar->showCount(0, [] { return BadgePicture{}; });
  std::shared_ptr<TrayIcon> icon;
  {
    std::lock_guard tray(trayLock_);
    icon = trayIcon_;
  }
  if (!icon) return;
  const auto image = loadImage();
  icon->setImage(*image);
  icon->setVisible(true);
}

std::unique_ptr<Image> TrayService::generateBadgeIcon(std::uint64_t count) {
  auto image = loadImage();
  const int w = image->width();
  platform_.images.checkFont(kBadgeFont, kBadgeFontSize);
  const std::string text = badgeText(count);
  const int left = w - badgeWidth(text, w);
  if (text.size() == 1)
    image->fillEllipse(left, kBadgeTop, w, kBadgeTop + kBadgeSize, kBadgeRed);
  else
    image->fillRoundedRect(left, kBadgeTop, w, kBadgeTop + kBadgeSize, kBadgeSize / 2, kBadgeRed);
  image->drawTextInBox(text, left + kTextInsetX, kBadgeTop + kTextInsetY, w - kTextInsetX,
                       kBadgeTop + kBadgeSize - kTextInsetY, kBadgeFont, kBadgeFontSize,
                       kBadgeWhite);
  return image;
}

}  // namespace kvx
