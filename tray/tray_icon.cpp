// Hiding the window to the tray, the tray menu and coming back from the tray.

#include "tray/tray_icon.h"

#include <exception>
#include <memory>
#include <mutex>

#include "app/resources.h"
#include "bridge/api.h"

namespace kvx {

namespace {
constexpr const char* kTrayIconId = "my_app_icon";
constexpr const char* kTrayTooltip = "KVX";
constexpr const char* kRestoreEntry = "Restore";
constexpr const char* kLoginStartEntry = "Start at login";
constexpr const char* kQuitEntry = "Quit";
constexpr const char* kResetPermissionsEntry = "Reset permissions";
constexpr const char* kNoTray =
    "the desktop has no notification area (system tray) to hide the window to";

// The window was hidden for an icon that did not come: bring it back, so the user is
// never left without a window and without an icon.
void showAgain(Api& api) {
  try {
    api.platform().windows.currentWindow()->show();
  } catch (const PlatformError&) {
    // No window left to show; the original failure is the one to report.
  }
}
}  // namespace

void Api::minimizeToTray() {
  if (!platform().tray.available()) throw PlatformError(kNoTray);
  platform().windows.currentWindow()->hide();

  std::shared_ptr<TrayIcon> icon;
  std::exception_ptr failure;
  {
    // The badge lock too, so that no notification counted meanwhile misses the new icon:
    // it is counted either before (and drawn here) or after (and finds the icon).
    std::lock_guard badge(badge_lock);
    std::lock_guard lock(tray_lock);
    if (tray_icon) return;
    try {
      const auto image = first_image();
      tray_icon = platform().tray.makeIcon(kTrayIconId, *image, kTrayTooltip, create_menu());
      icon = tray_icon;
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (failure) {
    showAgain(*this);
    std::rethrow_exception(failure);
  }

  try {
    icon->run([this](TrayIcon& running) { setup(running); });
  } catch (...) {
    {
      std::lock_guard lock(tray_lock);
      if (tray_icon == icon) tray_icon.reset();
    }
    icon->stop();
    showAgain(*this);
    throw;
  }
}

void Api::setup(TrayIcon& icon) { icon.setVisible(true); }

std::unique_ptr<Image> Api::first_image() {
  if (notification_count == 0) return load_image();
  try {
    return generate_badge_icon(notification_count);
  } catch (const std::exception&) {
    // The badge's own failure went back to the page that counted; the hide still works.
    return load_image();
  }
}

std::unique_ptr<Image> Api::load_image() {
  return platform().images.loadIcon(resource_path(kPlainTrayImage));
}

std::vector<TrayMenuEntry> Api::create_menu() {
  std::vector<TrayMenuEntry> menu{{kRestoreEntry, [this] { restore_app(); }, true}};
  if (LoginStart* login = platform().loginStart)
    menu.push_back({kLoginStartEntry, [login] { login->setEnabled(!login->enabled()); }, false,
                    [login] { return login->enabled(); }});
  if (auto* permissions = platform().permissions)
    menu.push_back({kResetPermissionsEntry, [permissions] { permissions->forget(); }});
  menu.push_back({kQuitEntry, [this] { quit_app(); }});
  return menu;
}

void Api::restore_app() {
  auto& windows = platform().windows;
  windows.currentWindow()->show();
  windows.currentWindow()->setOnTop(true);
  windows.currentWindow()->setOnTop(false);

  std::shared_ptr<TrayIcon> icon;
  {
    std::lock_guard lock(tray_lock);
    icon = std::move(tray_icon);
    tray_icon.reset();
  }
  if (icon) icon->stop();
}

void Api::quit_app() {
  // The user's Quit asks first while downloads run; closeApp from the page does not.
  if (const auto question = downloads.quitQuestion();
      question && !platform_.windows.confirmQuit(*question))
    return;
  closeApp();
}

}  // namespace kvx
