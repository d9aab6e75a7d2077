#pragma once
// The services of one run, built together and wired to each other; the page's operations
// reach them through the operation table. One exists per run; every window shares it.

#include <string>

#include "app/window_controls.h"
#include "app/window_defaults.h"
#include "bridge/desktop.h"
#include "bridge/page_bridge.h"
#include "downloads/downloads_service.h"
#include "platform/platform_set.h"
#include "tray/tray_service.h"

namespace kvx {

struct Services {
  // Every window of the run opens `startAddress` with `bridge`; the icons are in
  // `resourceDirectory`.
  Services(Platform& platform, const std::string& startAddress,
           const std::string& resourceDirectory)
      : bridge(*this),
        windows{startAddress, &bridge},
        downloads(platform),
        window(platform, windows, resourceDirectory),
        tray(platform, downloads, resourceDirectory),
        desktop(platform, downloads) {}
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  PageBridge bridge;  // the bridge object of every window of the run
  const WindowDefaults windows;
  DownloadsService downloads;
  WindowControls window;
  TrayService tray;
  Desktop desktop;
};

}  // namespace kvx
