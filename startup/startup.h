#pragma once
// Start-up and end of the program, in terms of the platform: the top of the core, which
// builds the services and runs them; no other folder of the core includes it. The core
// stands above platform/ and base/ and sees nothing else: plain C++, no toolkit.

#include <functional>
#include <memory>
#include <string>

#include "app/window_defaults.h"
#include "downloads/resuming_get.h"
#include "platform/event_loop.h"
#include "platform/platform_set.h"
#include "update/update_service.h"

namespace kvx {

class TrayService;

// The options of the main window among the run's `windows`.
WindowOptions mainWindowOptions(const WindowDefaults& windows);

// The start hook: runs the context menu script in the first page of the start origin
// that `window` loads successfully (an offline page before it does not count), then logs
// "Start application", once per run. Errors end the hook before its log line. (The
// script itself goes into every application page through addApplicationScript; it puts
// its menu into a page once, however often it runs there.)
void init(Log& log, Window& window);

// A further launch of the program: shows, restores (also from the tray) and raises the
// current window, and logs that it did; with a kvx: link, the window opens the page of
// the application at `startAddress` that it names, or logs why not.
void secondLaunch(TrayService& tray, WindowSystem& windows, Log& log,
                  const std::string& startAddress, const std::string& link = {});

// The address the main window starts with: the start address, or the page of the
// application that `link` names. A link that is refused is logged and the start address
// stands.
std::string firstAddress(Log& log, const std::string& startUrl, const std::string& link);

// A click on one of the program's notifications: the same as the tray's "Restore" (shows,
// also from the tray, raises and focuses the current window).
void notificationClicked(TrayService& tray);

// Constructs the services (for the application at `startUrl`, with the program's files in
// `resourceDirectory` and `resumePolicy` for broken downloads), creates the main window
// (where the user left it last time), lets a click on a notification restore the window
// as the tray's "Restore" does, and runs the loop until the last window is gone; then
// cancels the transfers still running and returns once they have deleted their partial
// files. Where the platform has updates, the first check follows the start hook, and
// after "Restart to update" the installer starts once the transfers have ended.
int runClient(Platform& platform, EventLoop& loop, const std::string& startUrl,
              const std::string& resourceDirectory, const ResumePolicy& resumePolicy = {},
              const UpdateSettings& updates = {}, const std::string& link = {});

}  // namespace kvx
