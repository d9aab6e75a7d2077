#pragma once
// The Windows-only calls behind the platform interfaces: the screen's DPI, the window
// icon set through user32, and desktop notifications. Compiled only on Windows; the
// other systems serve the same interfaces from the Qt layer.
// Floor adapters/, above the core: implements platform/; sees platform/ and base/.

#include <functional>
#include <string>

#include "platform/platform.h"

namespace kvx::win32 {

// Makes the process per-monitor DPI-aware (v2) unless a manifest or the toolkit has
// already chosen an awareness, so that get_dpi reports the display's scaling (144 at
// 150 %) instead of the 96 that the system shows an unaware process. Idempotent; call
// before the first window is created. Any thread.
void ensureDpiAware();

// Horizontal DPI of the primary display, read from the screen's device context; 96 when
// the context cannot be had or reports nothing, so the result is never 0. Any thread.
// Snake case, unlike the names around it: the DPI lookup keeps the name it was given, as
// the page's operations keep theirs.
int get_dpi();

class Win32Screen : public Screen {
 public:
  Win32Screen();  // ensures DPI awareness
  int dpi() override;
};

// Gives the first top-level window titled `title` the icon in the ICO file `iconPath`
// (both UTF-8) as its small and its big icon, at the system's default icon size. Does
// nothing when no such window exists or the file yields no icon. The handle lives as
// long as the window uses it: the one it replaces is released only after the window
// has the new one. UI thread only: the messages go to windows that it owns.
void setWindowIconByTitle(const std::string& title, const std::string& iconPath);

// Desktop notifications through the notification area. A click on the balloon
// (NIN_BALLOONUSERCLICK) runs the click handler on a thread of its own.
class Win32Notifier : public Notifier {
 public:
  void notify(const std::string& title, const std::string& message, int timeoutMs,
              const std::string& iconPath) override;
  void notifyClickable(const std::string& title, const std::string& message, int timeoutMs,
                       const std::string& iconPath, std::function<void()> clicked) override;
  void setClickHandler(std::function<void()> handler) override { onClick_ = std::move(handler); }

 private:
  std::function<void()> onClick_;  // set before the first notification, then only read
};

}  // namespace kvx::win32
