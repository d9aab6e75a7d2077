#pragma once
// Hardware or software rendering for the web engine, and the watch that falls back to
// software when the main window cannot paint: a graphics driver that fails, or a first
// frame that never comes, would otherwise leave the window blank for good.

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "platform/hardware_acceleration.h"
#include "platform/platform.h"

class QWebEngineView;

namespace kvx::qt {

// settings.ini's key: true once this machine draws the engine in software.
inline constexpr const char* kSoftwareRenderingKey = "engine/softwareRendering";

// The kept choice. Needs the application name, and works before the QApplication exists.
bool softwareRenderingKept();
void keepSoftwareRendering(bool software);

// The tray menu's "Use hardware acceleration": the kept choice, for the next start.
class QtHardwareAcceleration : public HardwareAcceleration {
 public:
  QtHardwareAcceleration(bool enabled, Log& log) : enabled_(enabled), log_(log) {}
  bool enabled() override { return enabled_; }
  void setEnabled(bool enabled) override;

 private:
  std::atomic<bool> enabled_;
  Log& log_;
};

// Watches the view's first frame after its first page load. Calls `failed` once, with
// what went wrong, when no frame came within `wait` after the load while the window was
// shown, or when the scene graph reports an error (then or later). Where the engine's render widget gives
// no frame signal it logs so once and watches nothing. UI thread.
class FirstFrameWatch : public QObject {
 public:
  FirstFrameWatch(QWebEngineView* view, std::chrono::milliseconds wait, bool ignoreFrames,
                  Log& log, std::function<void(const std::string& what)> failed);

 private:
  // Connects to the render widget once it is there; false while it is not.
  bool attach();
  void fail(const std::string& what);

  QPointer<QWebEngineView> view_;
  std::chrono::milliseconds wait_;
  bool ignoreFrames_;
  Log& log_;
  std::function<void(const std::string&)> onFailure_;
  QTimer timer_;
  QPointer<QObject> window_;  // the render widget's QQuickWindow, once attached
  bool loaded_ = false;
  bool unwatchable_ = false;
  bool framed_ = false;
  bool failed_ = false;
};

}  // namespace kvx::qt
