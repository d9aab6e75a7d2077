#include "app/startup.h"

#include "app/start_address.h"
#include "bridge/page_bridge.h"
#include "bridge/scripts.h"
#include "downloads/engine_download.h"
#include "downloads/taskbar_progress.h"

namespace kvx {

namespace {
constexpr const char* kStartLogLine = "Start application";
}

WindowOptions mainWindowOptions() {
  WindowOptions options = windowOptions(true, window_width, window_height);
  options.textSelection = true;
  return options;
}

void init(Api& api, Window& window) {
  window.evaluate(std::string(contextMenuScript()));
  api.platform().log.line(kStartLogLine);
}

int runClient(Platform& platform, EventLoop& loop, const std::string& startUrl) {
  // Never destroyed: detached page calls may still be running when the loop ends.
  auto* api = new Api(platform);
  auto* bridge = new PageBridge(*api);
  setStartAddress(startUrl);
  setBridgeHandler(bridge);
  setEngineDownloadHandler(new EngineDownloads(*api));
  api->downloadManager.setObserver([api] { reportTaskbarProgress(api->downloadManager); });
  auto mainWindow = platform.windows.createWindow(mainWindowOptions());
  return loop.run([api, mainWindow] {
    try {
      init(*api, *mainWindow);
    } catch (const std::exception&) {
      // The window stays up without the menu; nothing else depends on the hook.
    }
  });
}

}  // namespace kvx
