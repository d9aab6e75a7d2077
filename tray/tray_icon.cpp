// Hiding the window to the tray, the tray menu, coming back from the tray and the close.

#include "tray/tray_icon.h"

#include <exception>
#include <memory>
#include <mutex>

#include "app/resources.h"
#include "tray/tray_service.h"

namespace kvx {

namespace {
constexpr const char* kTrayIconId = "my_app_icon";
constexpr const char* kTrayTooltip = "KVX";
constexpr const char* kRestoreEntry = "Restore";
constexpr const char* kLoginStartEntry = "Start at login";
constexpr const char* kAccelerationEntry = "Use hardware acceleration";
constexpr const char* kQuitEntry = "Quit";
constexpr const char* kResetPermissionsEntry = "Reset permissions";
constexpr const char* kNoTray =
    "the desktop has no notification area (system tray) to hide the window to";

// The window was hidden for an icon that did not come: bring it back, so the user is
// never left without a window and without an icon.
void showAgain(WindowSystem& windows) {
  try {
    windows.currentWindow()->show();
  } catch (const PlatformError&) {
    // No window left to show; the original failure is the one to report.
  }
}
}  // namespace

void TrayService::minimizeToTray() {
  if (!platform_.tray.available()) throw PlatformError(kNoTray);
  platform_.windows.currentWindow()->hide();

  std::shared_ptr<TrayIcon> icon;
  std::exception_ptr failure;
  {
    // The badge lock too, so that no notification counted meanwhile misses the new icon:
    // it is counted either before (and drawn here) or after (and finds the icon).
    std::lock_guard badge(badgeLock_);
    std::lock_guard lock(trayLock_);
    if (trayIcon_) return;
    try {
      const auto image = firstImage();
      trayIcon_ = platform_.tray.makeIcon(kTrayIconId, *image, kTrayTooltip, createMenu());
      icon = trayIcon_;
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (failure) {
    showAgain(platform_.windows);
    std::rethrow_exception(failure);
  }

  try {
    icon->run([this](TrayIcon& running) { setup(running); });
  } catch (...) {
    {
      std::lock_guard lock(trayLock_);
      if (trayIcon_ == icon) trayIcon_.reset();
    }
    icon->stop();
    showAgain(platform_.windows);
    throw;
  }
}

void TrayService::setup(TrayIcon& icon) { icon.setVisible(true); }

std::unique_ptr<Image> TrayService::firstImage() {
  if (notificationCount_ == 0) return loadImage();
  try {
    return generateBadgeIcon(notificationCount_);
  } catch (const std::exception&) {
    // The badge's own failure went back to the page that counted; the hide still works.
    return loadImage();
  }
}

std::unique_ptr<Image> TrayService::loadImage() {
  return platform_.images.loadIcon(resource_path(resourceDirectory_, kPlainTrayImage));
}

std::vector<TrayMenuEntry> TrayService::createMenu() {
  std::vector<TrayMenuEntry> menu{{kRestoreEntry, [this] { restoreApp(); }, true}};
  if (LoginStart* login = platform_.loginStart)
    menu.push_back({kLoginStartEntry, [login] { login->setEnabled(!login->enabled()); }, false,
                    [login] { return login->enabled(); }});
  if (HardwareAcceleration* gpu = platform_.acceleration)
    menu.push_back({kAccelerationEntry, [gpu] { gpu->setEnabled(!gpu->enabled()); }, false,
                    [gpu] { return gpu->enabled(); }});
  if (auto* permissions = platform_.permissions)
    menu.push_back({kResetPermissionsEntry, [permissions] { permissions->forget(); }});
  if (updateEntry_)
    if (auto entry = updateEntry_()) menu.push_back(std::move(*entry));
  menu.push_back({kQuitEntry, [this] { quitApp(); }});
  return menu;
}

void TrayService::restoreApp() {
  auto& windows = platform_.windows;
  windows.currentWindow()->show();
  windows.currentWindow()->setOnTop(true);
  windows.currentWindow()->setOnTop(false);

  std::shared_ptr<TrayIcon> icon;
  {
    std::lock_guard lock(trayLock_);
    icon = std::move(trayIcon_);
    trayIcon_.reset();
  }
  if (icon) icon->stop();
}

bool TrayService::quitApp() {
  // The user's Quit asks first while downloads run, then each page with unsaved work;
  // closeApp from the page asks nothing. Downloads first: that question is about the whole
  // program, and when the user keeps the downloads no page needs asking.
  if (const auto question = downloads_.quitQuestion();
      question && !platform_.windows.confirmQuit(*question))
    return false;
  if (!platform_.windows.mayLeavePages()) return false;
  closeApp();
  // Quit ends the program: the windows that the application's pages opened go too.
  for (;;) {
    try {
      platform_.windows.currentWindow()->destroy();
    } catch (const PlatformError&) {
      break;  // none is left, or the program has ended
    }
  }
  return true;
}

void TrayService::closeApp() {
  std::shared_ptr<TrayIcon> icon;
  {
    std::lock_guard lock(trayLock_);
    icon = trayIcon_;
  }
  if (icon) icon->stop();
  platform_.windows.currentWindow()->destroy();
}

}  // namespace kvx
