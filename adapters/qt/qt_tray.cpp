/*
 * Splits a tray icon between two threads: the Qt menu and icon live on the UI thread, while run()
 * occupies its caller's thread and executes the menu actions there. A shared State joins the two.
 * Setters change its guarded fields and post applyOnUi to show them; clicks queue an action and
 * wake the loop. Stopping is final: afterwards setters and clicks have no effect and run()
 * returns.
 */
#include "adapters/qt/qt_tray.h"

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "adapters/qt/dispatcher.h"
#include "adapters/qt/qt_image.h"
#include "adapters/qt/string_utils.h"

namespace kvx::qt {

namespace {
// How often a waiting loop asks whether the UI thread still serves it.
constexpr auto kDispatcherCheck = std::chrono::milliseconds(500);

// The reference points into the image passed in, so it must be copied before that image goes away.
const QImage& qtImageOf(const Image& image) {
  const auto* qt = dynamic_cast<const QtImage*>(&image);
  if (!qt) throw PlatformError("the tray takes only images of the Qt image library");
  return qt->image();
}
}  // namespace

// Posted work and the loop each hold a shared_ptr to this, so it can outlive the QtTrayIcon that
// made it. The const fields are read without the lock.
struct QtTrayIcon::State {
  State(const std::string& id, const QImage& image, const std::string& tooltip,
        std::vector<TrayMenuEntry> menu)
      : id(toQ(id)), tooltip(toQ(tooltip)), menu(std::move(menu)), image(image) {}

  const QString id;
  const QString tooltip;
  const std::vector<TrayMenuEntry> menu;

  std::mutex mutex;  // guards what follows, up to the UI thread's part
  std::condition_variable wake;
  std::deque<std::function<void()>> actions;
  QImage image;
  bool visible = false;
  bool stopped = false;

  // UI thread only.
  QSystemTrayIcon* tray = nullptr;
  QMenu* contextMenu = nullptr;
};

namespace {

using State = QtTrayIcon::State;

void createOnUi(const std::shared_ptr<State>& state) {
  QImage image;
  bool visible = false;
  {
    std::lock_guard lock(state->mutex);
    // stop() may come before this work gets its turn; then no icon is made.
    if (state->stopped) return;
    image = state->image;
    visible = state->visible;
  }
  auto* menu = new QMenu;
  // Menu actions run on the icon's loop thread: queued here, taken there.
  auto queue = [weak = std::weak_ptr<State>(state)](const std::function<void()>& run) {
    // The menu's lambdas hold the state weakly, so they do not keep it alive by themselves.
    const auto s = weak.lock();
    if (!s) return;
    std::lock_guard lock(s->mutex);
    if (s->stopped) return;
    s->actions.push_back(run);
    s->wake.notify_all();
  };
  std::function<void()> clickAction;
  for (const auto& entry : state->menu) {
    QAction* action = menu->addAction(toQ(entry.label));
    QObject::connect(action, &QAction::triggered, action,
                     [queue, run = entry.action] { queue(run); });
    if (entry.checked) {
      // Asked afresh at each opening: the action runs on the loop thread, after the click.
      action->setCheckable(true);
      action->setChecked(entry.checked());
      QObject::connect(menu, &QMenu::aboutToShow, action,
                       [action, checked = entry.checked] { action->setChecked(checked()); });
    }
    // The first entry marked as default wins; later ones are ordinary menu entries.
    if (entry.isDefault && !clickAction) clickAction = entry.action;
  }
  auto* tray = new QSystemTrayIcon(QIcon(QPixmap::fromImage(image)), menu);  // one owner
  if (clickAction)
    QObject::connect(tray, &QSystemTrayIcon::activated, menu,
                     [queue, clickAction](QSystemTrayIcon::ActivationReason reason) {
                       // Only a plain click runs the default action; the other activation reasons,
                       // such as a double or middle click, are ignored here.
                       if (reason == QSystemTrayIcon::Trigger) queue(clickAction);
                     });
  tray->setObjectName(state->id);
  tray->setToolTip(state->tooltip);
  tray->setContextMenu(menu);
  // Hidden unless setVisible(true) was called before, since State starts with visible false.
  tray->setVisible(visible);
  state->tray = tray;
  state->contextMenu = menu;
}

void applyOnUi(const std::shared_ptr<State>& state) {
  // A setter used before run() finds no icon yet; its value waits in State until createOnUi reads
  // it.
  if (!state->tray) return;
  QImage image;
  bool visible = false;
  {
    std::lock_guard lock(state->mutex);
    if (state->stopped) return;
    // The current values are read, not those at the time of posting, so several queued updates all
    // end at the latest one.
    image = state->image;
    visible = state->visible;
  }
  state->tray->setIcon(QIcon(QPixmap::fromImage(image)));
  state->tray->setVisible(visible);
}

void removeOnUi(const std::shared_ptr<State>& state) {
  if (state->tray) state->tray->hide();
  // Deleting null does nothing, so a repeated removal, or one without an icon, is harmless.
  delete state->contextMenu;  // with the tray icon and the actions
  state->tray = nullptr;
  state->contextMenu = nullptr;
}

}  // namespace

QtTrayIcon::QtTrayIcon(const std::string& id, const QImage& image, const std::string& tooltip,
                       std::vector<TrayMenuEntry> menu)
    : state_(std::make_shared<State>(id, image, tooltip, std::move(menu))) {}

QtTrayIcon::~QtTrayIcon() { QtTrayIcon::stop(); }

void QtTrayIcon::run(const std::function<void(TrayIcon&)>& setup) {
  // The loop below works on this copy alone, so an action may even destroy the QtTrayIcon.
  const auto state = state_;
  {
    std::lock_guard lock(state->mutex);
    if (state->stopped) return;
  }
  // Waits for the UI thread, so setup finds the icon already created unless stop() came first.
  runOnUi([state] { createOnUi(state); });
  try {
    setup(*this);
  } catch (...) {
    stop();
    throw;
  }

  std::unique_lock lock(state->mutex);
  while (!state->stopped) {
    if (state->actions.empty()) {
      // True means a stop or an action, and the loop looks again. After 500 ms with neither, an
      // empty task is posted to test whether the UI thread still takes work; the lock is released
      // meanwhile so that clicks and setters are not held up.
      if (state->wake.wait_for(lock, kDispatcherCheck,
                               [&] { return state->stopped || !state->actions.empty(); }))
        continue;
      lock.unlock();
      const bool served = postToUi([] {});
      lock.lock();
      if (!served) state->stopped = true;  // the event loop has ended: nothing can click
      continue;
    }
    // The action is moved out and runs unlocked, because it may call setVisible(), setImage() or
    // stop(), which lock the same mutex.
    auto action = std::move(state->actions.front());
    state->actions.pop_front();
    lock.unlock();
    try {
      action();
    } catch (const std::exception& e) {
      qWarning("tray menu action failed: %s", e.what());
    }
    lock.lock();
  }
  state->actions.clear();
}

void QtTrayIcon::stop() {
  const auto state = state_;
  {
    std::lock_guard lock(state->mutex);
    state->stopped = true;
    state->actions.clear();
  }
  state->wake.notify_all();
  // When posting is refused, the icon can be removed directly only if this already is the UI
  // thread. Calling stop() twice is fine, and the destructor relies on that.
  if (!postToUi([state] { removeOnUi(state); }) && onUiThread()) removeOnUi(state);
}

void QtTrayIcon::setImage(const Image& image) {
  const QImage& picture = qtImageOf(image);
  const auto state = state_;
  {
    std::lock_guard lock(state->mutex);
    if (state->stopped) return;
    // QImage copies on write, so later drawing on the caller's image does not change the tray's
    // picture.
    state->image = picture;
  }
  postToUi([state] { applyOnUi(state); });
}

void QtTrayIcon::setVisible(bool visible) {
  const auto state = state_;
  {
    std::lock_guard lock(state->mutex);
    if (state->stopped) return;
    state->visible = visible;
  }
  postToUi([state] { applyOnUi(state); });
}

bool QtTrayFacility::available() {
  return runOnUi([] { return QSystemTrayIcon::isSystemTrayAvailable(); });
}

std::shared_ptr<TrayIcon> QtTrayFacility::makeIcon(const std::string& id, const Image& image,
                                                   const std::string& tooltip,
                                                   std::vector<TrayMenuEntry> menu) {
  const QImage& picture = qtImageOf(image);
  if (!available()) throw PlatformError("the desktop has no notification area (system tray)");
  // Nothing appears yet: the Qt objects are created in run().
  return std::make_shared<QtTrayIcon>(id, picture, tooltip, std::move(menu));
}

}  // namespace kvx::qt
