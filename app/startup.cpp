#include "app/startup.h"

#include "app/start_address.h"
#include "bridge/page_bridge.h"
#include "bridge/scripts.h"

namespace kvx {

namespace {
constexpr const char* kStartLogLine = "Start application";
}

WindowOptions mainWindowOptions(PageCallHandler& bridge, const std::string& startUrl) {
  WindowOptions options;
  options.title = kWindowTitle;
  options.url = startUrl;
  options.frameless = true;
  options.dragByPage = true;
  options.textSelection = true;
  options.width = window_width;
  options.height = window_height;
  options.background = kBackgroundColour;
  options.bridge = &bridge;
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
  auto mainWindow = platform.windows.createWindow(mainWindowOptions(*bridge, startUrl));
  return loop.run([api, mainWindow] {
    try {
      init(*api, *mainWindow);
    } catch (const std::exception&) {
      // The window stays up without the menu; nothing else depends on the hook.
    }
  });
}

}  // namespace kvx
