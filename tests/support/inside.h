#pragma once
// The private state of the services, for the tests of their lock rules and of the state
// that an operation leaves behind.

#include <cstdint>
#include <memory>
#include <mutex>

#include "app/window_controls.h"
#include "tray/tray_service.h"

namespace kvx::test {

struct Inside {
  static std::mutex& frameToggleLock(WindowControls& window) { return window.frameToggleLock_; }
  static WindowGeometry& geometry(WindowControls& window) { return window.geometry_; }
  static std::mutex& trayLock(TrayService& tray) { return tray.trayLock_; }
  static std::shared_ptr<TrayIcon>& trayIcon(TrayService& tray) { return tray.trayIcon_; }
  static std::uint64_t& notificationCount(TrayService& tray) { return tray.notificationCount_; }
};

}  // namespace kvx::test
