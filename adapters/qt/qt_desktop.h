#pragma once
// Screen, clipboard and default browser over Qt. Any thread; the work runs on the UI thread.

#include "platform/platform.h"

namespace kvx::qt {

// 96 × the device pixel ratio of the primary screen: on Qt the scaling of the display
// shows as that ratio. Never 0.
class QtScreen : public Screen {
 public:
  int dpi() override;
};

class QtClipboard : public Clipboard {
 public:
  void setText(const std::string& text) override;
  std::string text() override;
};

class QtBrowser : public Browser {
 public:
  void open(const std::string& url) override;
  void showFolder(const std::string& path) override;
};

}  // namespace kvx::qt
