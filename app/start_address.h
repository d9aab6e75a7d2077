#pragma once
// What every window of the run is created with: the start address and the bridge
// object. Set once at start-up, before the first window; read from any thread.

#include <string>

#include "platform/platform.h"

namespace kvx {

void setStartAddress(std::string url);
std::string startAddress();

void setBridgeHandler(PageCallHandler* handler);
PageCallHandler* bridgeHandler();

// The options every window of the run shares: title, start address, drag by page,
// background and bridge; text selection off and no position.
WindowOptions windowOptions(bool frameless, int width, int height);

}  // namespace kvx
