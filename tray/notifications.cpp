// Desktop notifications and the count badge on the tray icon.

#include <memory>
#include <mutex>
#include <string>

#include "app/resources.h"
#include "bridge/api.h"
#include "tray/tray_icon.h"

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

void notifyDesktop(Notifier& notifier, const std::string& title, const std::string& message) {
  notifier.notify(title, message, kNotificationTimeoutMs, resource_path(kPlainTrayImage));
}

void Api::show_notification(const std::string& title, const std::string& message) {
  notifyDesktop(platform().notifier, title, message);
  update_tray_badge();
}

void Api::update_tray_badge() {
  std::lock_guard badge(badge_lock);
  const auto count = ++notification_count;
  std::shared_ptr<TrayIcon> icon;
  {
    std::lock_guard tray(tray_lock);
    icon = tray_icon;
  }
  std::unique_ptr<Image> image;
  if (icon) {
    image = generate_badge_icon(count);
    icon->setImage(*image);
    icon->setVisible(true);
  }
  // The entry shows the count with or without a tray icon; it draws the badge only when it
  // shows pictures.
  if (TaskbarCount* taskbar = platform().taskbarCount)
    taskbar->showCount(count, [&] {
      if (!image) image = generate_badge_icon(count);
      return BadgePicture{image.get(), image->width() - kBadgeLeft, kBadgeTop, kBadgeSize};
    });
}

void Api::reset_tray_badge() {
  std::lock_guard badge(badge_lock);
  notification_count = 0;
  if (TaskbarCount* taskbar = platform().taskbarCount)
    taskbar->showCount(0, [] { return BadgePicture{}; });
  std::shared_ptr<TrayIcon> icon;
  {
    std::lock_guard tray(tray_lock);
    icon = tray_icon;
  }
  if (!icon) return;
  const auto image = load_image();
  icon->setImage(*image);
  icon->setVisible(true);
}

std::unique_ptr<Image> Api::generate_badge_icon(std::uint64_t count) {
  auto image = load_image();
  const int w = image->width();
  platform().images.checkFont(kBadgeFont, kBadgeFontSize);
  image->fillEllipse(w - kBadgeLeft, kBadgeTop, w - kBadgeLeft + kBadgeSize, kBadgeTop + kBadgeSize,
                     kBadgeRed);
  image->drawText(std::to_string(count), w - kTextLeft, kTextTop, kBadgeFont, kBadgeFontSize,
                  kBadgeWhite);
  return image;
}

}  // namespace kvx
