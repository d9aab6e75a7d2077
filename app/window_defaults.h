#pragma once
// What every window of one run is created with: the application's start address and the
// bridge object that its pages call. Handed to each object that creates windows; a const
// value afterwards, so any thread may read it.

#include <string>

#include "app/settings.h"
#include "platform/platform.h"

namespace kvx {

struct WindowDefaults {
  std::string startAddress = kStartUrl;
  PageCallHandler* bridge = nullptr;

  // The options every window of the run shares: title, start address, drag by page,
  // background and bridge; text selection off and no position.
  WindowOptions options(bool frameless, int width, int height) const;
};

}  // namespace kvx
