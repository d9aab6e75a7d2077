#pragma once
// The services of one run, built together and wired to each other; the page's operations
// reach them through the operation table. One exists per run; every window shares it.

#include "app/window_controls.h"
#include "bridge/desktop.h"
#include "downloads/downloads_service.h"
#include "platform/platform_set.h"
#include "tray/tray_service.h"

namespace kvx {

struct Services {
  explicit Services(Platform& platform)
      : downloads(platform),
        window(platform),
        tray(platform, downloads),
        desktop(platform, downloads) {}
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  DownloadsService downloads;
  WindowControls window;
  TrayService tray;
  Desktop desktop;
};

}  // namespace kvx
