#pragma once
// The native object behind the page bridge. One exists per run; every window shares it.
// Its operations are defined in the subsystem that owns them:
//   app/window_controls.cpp      set_window_icon, resizeWindow ... closeApp, create_window
//   bridge/api.cpp               handleMenuAction, copy, paste, openExternal
//   tray/tray_icon.cpp           minimizeToTray, setup, load_image, create_menu, restore_app,
//   quit_app tray/notifications.cpp       show_notification, update_tray_badge, reset_tray_badge,
//                                generate_badge_icon
// Every operation runs on a worker thread of its own (never the UI thread) and reports
// failure by throwing an exception whose message reaches the page.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "base/json.h"
#include "downloads/downloads_service.h"
#include "platform/platform_set.h"

namespace kvx {

// The one way from the program to the default browser: hands over `url` when its scheme is
// http or https (or mailto, with `mail`) and logs the outcome. False when refused or failed.
// Any thread but the UI thread of a toolkit whose Browser waits for it; there, at once.
bool openExternalLink(Browser& browser, Log& log, const std::string& url, bool mail);

class Api {
 public:
  explicit Api(Platform& platform);
  Api(const Api&) = delete;
  Api& operator=(const Api&) = delete;
  // Only tests destroy an Api; the program ends through downloads.endTransfers() instead.
  ~Api() = default;

  // Fields, in the order of construction.
  std::shared_ptr<TrayIcon> tray_icon;   // guarded by tray_lock
  std::uint64_t notification_count = 0;  // guarded by badge_lock
  int current_width = window_width;      // the six geometry fields: frame_toggle_lock
  int current_height = window_height;
  int current_x = 0;
  int current_y = 0;
  int previous_width = window_width;
  int previous_height = window_height;
  DownloadsService downloads;

  // Operations, in index order.
  void set_window_icon(const std::string& icon_name);
  void show_notification(const std::string& title, const std::string& message);
  void update_tray_badge();
  void reset_tray_badge();
  std::unique_ptr<Image> generate_badge_icon(std::uint64_t count);
  void handleMenuAction(const Json& action, const Json& selected_text);
  void openExternal(const std::optional<std::string>& url);
  void copy(const std::string& selected_text);
  void paste();
  void resizeWindow(double width, double height);
  void toggleFullscreen();
  void minimize();
  void toggleFrameless();
  void closeApp();
  void minimizeToTray();
  void setup(TrayIcon& icon);
  std::unique_ptr<Image> load_image();
  std::vector<TrayMenuEntry> create_menu();
  void restore_app();
  void quit_app();
  void create_window(bool frameless);

  Platform& platform() { return platform_; }

  // Locks, in the order in which they may be nested: badge_lock before tray_lock.
  std::mutex frame_toggle_lock;
  std::mutex tray_lock;
  std::mutex badge_lock;

 private:
  void createWindowLocked(bool frameless);
  // The image of a new tray icon: the badge of the count so far, or the plain image.
  // Under badge_lock.
  std::unique_ptr<Image> first_image();
  Platform& platform_;
};

}  // namespace kvx
