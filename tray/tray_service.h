#pragma once
// The tray icon and the count badge: hiding the window to the tray, the tray's menu and the
// way back, desktop notifications counted on the badge, and the program's close (which takes
// the icon down before the window). The tray lock guards the icon, the badge lock the count;
// where both are held, the badge lock comes first. Every operation runs on a worker thread
// of its own (never the UI thread).

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "downloads/downloads_service.h"
#include "platform/platform_set.h"

namespace kvx {

namespace test {
struct Inside;
}

class TrayService {
 public:
  // `downloads` answers whether Quit must ask first; the plain tray image, also the icon of
  // the notifications, is in `resourceDirectory`.
  TrayService(Platform& platform, DownloadsService& downloads, std::string resourceDirectory)
      : platform_(platform),
        downloads_(downloads),
        resourceDirectory_(std::move(resourceDirectory)) {}
  TrayService(const TrayService&) = delete;
  TrayService& operator=(const TrayService&) = delete;

  void showNotification(const std::string& title, const std::string& message);
  void updateTrayBadge();
  void resetTrayBadge();
  // The plain tray image with the badge of `count` on it.
  std::unique_ptr<Image> generateBadgeIcon(std::uint64_t count);
  std::unique_ptr<Image> loadImage();
  // The entry of the updates in the tray's menu, asked each time a menu is made (before
  // Quit). Set once, before the event loop runs.
  void setUpdateEntry(std::function<std::optional<TrayMenuEntry>()> entry) {
    updateEntry_ = std::move(entry);
  }

  // Hides the window and runs the tray icon's loop until the icon is stopped.
  void minimizeToTray();
  // Shows and raises the current window and takes the tray icon down.
  void restoreApp();
  // The tray's Quit: asks first while downloads run, then the pages (mayLeavePages), then
  // closes as closeApp does, and every other window after it. False when the user chose
  // to keep the program running.
  bool quitApp();
  // Stops the tray icon (outside the tray lock), then destroys the current window.
  void closeApp();

 private:
  friend struct test::Inside;

  void setup(TrayIcon& icon);
  std::vector<TrayMenuEntry> createMenu();
  // The image of a new tray icon: the badge of the count so far, or the plain image.
  // Under the badge lock.
  std::unique_ptr<Image> firstImage();

  Platform& platform_;
  DownloadsService& downloads_;
  const std::string resourceDirectory_;
  std::function<std::optional<TrayMenuEntry>()> updateEntry_;
  std::shared_ptr<TrayIcon> trayIcon_;   // guarded by trayLock_
  std::uint64_t notificationCount_ = 0;  // guarded by badgeLock_
  // In the order in which they may be nested: the badge lock before the tray lock.
  std::mutex badgeLock_;
  std::mutex trayLock_;
};

}  // namespace kvx
