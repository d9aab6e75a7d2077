#pragma once
// The desktop's shared pieces as the page reaches them: the clipboard, links for the
// default browser and the context menu's actions. Every operation runs on a worker thread
// of its own (never the UI thread).

#include <optional>
#include <string>

#include "base/json.h"
#include "downloads/downloads_service.h"
#include "platform/platform_set.h"

namespace kvx {

class Desktop {
 public:
  // The context menu's saving actions go to `downloads`.
  Desktop(Platform& platform, DownloadsService& downloads)
      : platform_(platform), downloads_(downloads) {}
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // One of the context menu's actions with the text or address it was chosen on; an
  // action that is no text or no known word does nothing.
  void handleMenuAction(const Json& action, const Json& selectedText);
  void openExternal(const std::optional<std::string>& url);
  void copy(const std::string& selectedText);
  // Types the clipboard's text into the current window's page.
  void paste();

 private:
  Platform& platform_;
  DownloadsService& downloads_;
};

}  // namespace kvx
