#include "app/startup.h"

#include <chrono>

#include "app/start_address.h"
#include "bridge/page_bridge.h"
#include "bridge/scripts.h"
#include "downloads/engine_download.h"

namespace kvx {

namespace {
constexpr const char* kStartLogLine = "Start application";
constexpr const char* kSecondLaunchLine = "The program was started again: showing its window";
// How long the end of the program waits for cancelled transfers to delete their files.
constexpr std::chrono::seconds kEndPatience{10};
}  // namespace

WindowOptions mainWindowOptions() {
  WindowOptions options = windowOptions(true, window_width, window_height);
  options.textSelection = true;
  options.restorePlacement = true;
  return options;
}

void init(Api& api, Window& window) {
  window.evaluateInApplication(std::string(contextMenuScript()));
  api.platform().log.line(kStartLogLine);
}

void secondLaunch(Api& api) {
  api.platform().log.line(kSecondLaunchLine);
  api.restore_app();
}

void notificationClicked(Api& api) { api.restore_app(); }

int runClient(Platform& platform, EventLoop& loop, const std::string& startUrl,
              const ResumePolicy& resumePolicy) {
  // Never destroyed: detached page calls may still be running when the loop ends.
  auto* api = new Api(platform);
  api->downloads.setResumePolicy(resumePolicy);
  auto* bridge = new PageBridge(*api);
  setStartAddress(startUrl);
  setBridgeHandler(bridge);
  setEngineDownloadHandler(new EngineDownloads(api->downloads, platform.log));
  // Every page of the application gets the menu, in every window and after every load;
  // the start hook still waits for it in the first page before its line.
  platform.windows.addApplicationScript(std::string(contextMenuScript()));
  auto mainWindow = platform.windows.createWindow(mainWindowOptions());
  platform.notifier.setClickHandler([api] {
    try {
      notificationClicked(*api);
    } catch (const std::exception&) {
      // No window left to show: the program is ending anyway.
    }
  });
  loop.setSecondLaunchHandler([api] {
    try {
      secondLaunch(*api);
    } catch (const std::exception&) {
      // No window left to show: the program is ending anyway.
    }
  });
  const int status = loop.run([api, mainWindow] {
    try {
      init(*api, *mainWindow);
    } catch (const std::exception&) {
      // The window stays up without the menu; nothing else depends on the hook.
    }
  });
  api->downloads.endTransfers(kEndPatience);
  return status;
}

}  // namespace kvx
