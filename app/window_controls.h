#pragma once
// The page's window operations: resize with display scaling, full screen, minimise, the
// framed/frameless toggle, further windows and the window icon. The frame toggle lock
// guards the geometry and keeps one toggle or creation at a time. Every operation runs on a
// worker thread of its own (never the UI thread).

#include <mutex>
#include <string>
#include <utility>

#include "app/settings.h"
#include "app/window_defaults.h"
#include "platform/platform_set.h"

namespace kvx {

namespace test {
struct Inside;
}

// What the frame toggle keeps between windows: the last window's client size and place
// (device pixels), and the logical size of the window created before (for the change lines).
struct WindowGeometry {
  int currentWidth = window_width;
  int currentHeight = window_height;
  int currentX = 0;
  int currentY = 0;
  int previousWidth = window_width;
  int previousHeight = window_height;
};

class WindowControls {
 public:
  // The windows it creates get the options of `windows`; the window icons are looked up
  // in src/ of `resourceDirectory`.
  WindowControls(Platform& platform, WindowDefaults windows, std::string resourceDirectory)
      : platform_(platform),
        windows_(std::move(windows)),
        resourceDirectory_(std::move(resourceDirectory)) {}
  WindowControls(const WindowControls&) = delete;
  WindowControls& operator=(const WindowControls&) = delete;

  void setWindowIcon(const std::string& iconName);
  void resizeWindow(double width, double height);
  void toggleFullscreen();
  void minimize();
  // Replaces the current window by one of the other frame state at the same place.
  void toggleFrameless();
  void createWindow(bool frameless);

 private:
  friend struct test::Inside;

  void createWindowLocked(bool frameless);

  Platform& platform_;
  const WindowDefaults windows_;
  const std::string resourceDirectory_;
  std::mutex frameToggleLock_;
  WindowGeometry geometry_;  // guarded by frameToggleLock_
};

}  // namespace kvx
