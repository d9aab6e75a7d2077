#include "adapters/qtwebengine/rendering.h"

#include <QQuickWidget>
#include <QQuickWindow>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "adapters/qt/dispatcher.h"
#include "adapters/qt/settings_store.h"
#include "adapters/qt/string_utils.h"
#include "policy/kept_values.h"

namespace kvx::qt {

bool softwareRenderingKept() { return keptFlag(settingsStore().value(kSoftwareRenderingKey)); }

void keepSoftwareRendering(bool software) {
  if (software)
    settingsStore().setValue(kSoftwareRenderingKey, flagText(true));
  else
    settingsStore().remove(kSoftwareRenderingKey);
}

void QtHardwareAcceleration::setEnabled(bool enabled) {
  runOnUi([enabled] { keepSoftwareRendering(!enabled); });
  enabled_ = enabled;
  log_.line(enabled ? "Hardware acceleration: on from the next start"
                    : "Hardware acceleration: off from the next start (software rendering)");
}

FirstFrameWatch::FirstFrameWatch(QWebEngineView* view, std::chrono::milliseconds wait,
                                 bool ignoreFrames, Log& log,
                                 std::function<void(const std::string&)> failed)
    : QObject(view),
      view_(view),
      wait_(wait),
      ignoreFrames_(ignoreFrames),
      log_(log),
      onFailure_(std::move(failed)) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] {
    // A window hidden meanwhile (to the tray) paints nothing, and that is no fault.
    if (!view_ || !view_->isVisible()) return;
    fail("The window's first frame did not come within " + std::to_string(wait_.count()) +
         " ms after the page loaded");
  });
  // Frames count from the first load's start, before the page can have drawn any.
  QWebEnginePage* page = view->page();
  connect(page, &QWebEnginePage::loadStarted, this, [this] { attach(); });
  connect(page, &QWebEnginePage::loadProgress, this, [this] { attach(); });
  connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
    if (!ok || loaded_) return;
    loaded_ = true;
    const bool late = !window_;
    if (!attach() || framed_) return;
    timer_.start(wait_);
    // Watched only now: the page's first frame may have come already, so ask for one.
    if (late) static_cast<QQuickWindow*>(window_.data())->update();
  });
}

bool FirstFrameWatch::attach() {
  if (window_ || !view_ || unwatchable_) return window_ != nullptr;
  // The engine draws through a Qt Quick widget, its render widget (the view's focus
  // proxy); its offscreen window renders each frame. It may come only as the page loads.
  auto* widget = qobject_cast<QQuickWidget*>(view_->focusProxy());
  QQuickWindow* window = widget ? widget->quickWindow() : nullptr;
  if (!window) {
    if (!loaded_) return false;
    unwatchable_ = true;
    log_.line("The web engine's render widget gives no frame signal: a window that cannot "
              "paint is not detected");
    return false;
  }
  window_ = window;
  // A driver that fails later leaves the window blank as well.
  connect(widget, &QQuickWidget::sceneGraphError, this,
          [this](QQuickWindow::SceneGraphError, const QString& message) {
            framed_ = false;
            fail("The graphics driver failed (" + fromQ(message) + ")");
          });
  if (!ignoreFrames_) {
    const auto framed = [this] {
      framed_ = true;
      timer_.stop();
    };
    connect(window, &QQuickWindow::afterRendering, this, framed, Qt::QueuedConnection);
    connect(window, &QQuickWindow::frameSwapped, this, framed, Qt::QueuedConnection);
  }
  return true;
}

void FirstFrameWatch::fail(const std::string& what) {
  if (framed_ || failed_) return;
  failed_ = true;
  timer_.stop();
  onFailure_(what);
}

}  // namespace kvx::qt
