/*
 * Keeps the start address, under a mutex, and the bridge handler, as an atomic pointer, and copies
 * both into the options of new windows.
 */
#include "app/start_address.h"

#include <atomic>
#include <mutex>

#include "app/settings.h"

namespace kvx {

namespace {
std::mutex addressMutex;
std::string address = kStartUrl;
std::atomic<PageCallHandler*> handler{nullptr};
}  // namespace

void setStartAddress(std::string url) {
  std::lock_guard lock(addressMutex);
  address = std::move(url);
}

std::string startAddress() {
  std::lock_guard lock(addressMutex);
  return address;
}

// Stores the bare pointer without taking ownership, so the handler must outlive its use by
// windows.
void setBridgeHandler(PageCallHandler* h) { handler.store(h); }
PageCallHandler* bridgeHandler() { return handler.load(); }

WindowOptions windowOptions(bool frameless, int width, int height) {
  WindowOptions options;
  options.title = kWindowTitle;
  options.url = startAddress();
  options.frameless = frameless;
  options.dragByPage = true;
  options.textSelection = false;
  options.width = width;
  options.height = height;
  options.background = kBackgroundColour;
  // Null until a handler has been set.
  options.bridge = bridgeHandler();
  return options;
}

}  // namespace kvx
