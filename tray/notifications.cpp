// Desktop notifications and the count badge on the tray icon.

#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "app/resources.h"
#include "tray/tray_icon.h"
#include "tray/tray_service.h"

namespace kvx {

namespace {
constexpr int kNotificationTimeoutMs = 5000;

constexpr const char* kBadgeFont = "arial.ttf";
constexpr int kBadgeFontSize = 20;
constexpr Rgb kBadgeRed = 0xFF0000;
constexpr Rgb kBadgeWhite = 0xFFFFFF;
// Offsets from the image's right edge and top, in pixels of the plain image.
constexpr int kBadgeLeft = 20;
constexpr int kBadgeTop = 5;
constexpr int kBadgeSize = 20;
constexpr int kTextLeft = kBadgeLeft - 5;
constexpr int kTextTop = kBadgeTop + 3;
}  // namespace

void notifyDesktop(Notifier& notifier, const std::string& title, const std::string& message,
                   std::function<void()> clicked) {
  if (clicked)
    notifier.notifyClickable(title, message, kNotificationTimeoutMs, resource_path(kPlainTrayImage),
                             std::move(clicked));
  else
    notifier.notify(title, message, kNotificationTimeoutMs, resource_path(kPlainTrayImage));
}

void TrayService::showNotification(const std::string& title, const std::string& message) {
  notifyDesktop(platform_.notifier, title, message);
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
      return BadgePicture{image.get(), image->width() - kBadgeLeft, kBadgeTop, kBadgeSize};
    });
}

void TrayService::resetTrayBadge() {
  std::lock_guard badge(badgeLock_);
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
  image->fillEllipse(w - kBadgeLeft, kBadgeTop, w - kBadgeLeft + kBadgeSize, kBadgeTop + kBadgeSize,
                     kBadgeRed);
  image->drawText(std::to_string(count), w - kTextLeft, kTextTop, kBadgeFont, kBadgeFontSize,
                  kBadgeWhite);
  return image;
}

}  // namespace kvx
