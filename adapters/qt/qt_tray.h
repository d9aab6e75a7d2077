#pragma once
// The tray over QSystemTrayIcon. The Qt icon and its menu live on the UI thread; the
// thread that runs an icon's loop waits there for the menu actions, which the UI thread
// hands over when an entry is chosen, and runs them itself. Needs a QApplication (the
// menu is a widget) and the dispatcher (adapters/qt/dispatcher.h).

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"

class QImage;

namespace kvx::qt {

class QtTrayIcon : public TrayIcon {
 public:
  QtTrayIcon(const std::string& id, const QImage& image, const std::string& tooltip,
             std::vector<TrayMenuEntry> menu);
  ~QtTrayIcon() override;  // stops the icon

  // Any thread but the UI thread, once per icon. Throws PlatformError when the icon cannot
  // be made because the application has ended; a menu action's error ends only that action.
  void run(const std::function<void(TrayIcon&)>& setup) override;
  // Any thread; never waits for the UI thread.
  void stop() override;
  // `image` is a QtImage. Any thread; never waits for the UI thread.
  void setImage(const Image& image) override;
  void setVisible(bool visible) override;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Any thread but the UI thread.
class QtTrayFacility : public TrayFacility {
 public:
  bool available() override;
  // `image` is a QtImage.
  std::shared_ptr<TrayIcon> makeIcon(const std::string& id, const Image& image,
                                     const std::string& tooltip,
                                     std::vector<TrayMenuEntry> menu) override;
};

}  // namespace kvx::qt
