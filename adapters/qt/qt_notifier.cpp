/*
 * Shows desktop notifications over D-Bus and turns clicks on them into handler calls.
 * notifyClickable sends the request, blocks for the reply and posts the id in it to the UI thread,
 * where NotificationClicks keeps it beside its handler. When the service signals a click, the id
 * is looked up there and the handlers start in threads of their own. setClickHandler has to come
 * first: until then no ids are kept and clicks have no effect.
 */
#include "adapters/qt/qt_notifier.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <algorithm>
#include <thread>

#include "adapters/qt/dispatcher.h"
#include "adapters/qt/string_utils.h"

namespace kvx::qt {

namespace {
constexpr const char* kAppName = "KVX";
constexpr int kCallTimeoutMs = 10'000;
constexpr std::size_t kKeptIds = 64;
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kNotify = QStringLiteral("Notify");
const QString kDefaultAction = QStringLiteral("default");
// Services that list actions show this where they show the default one at all.
const QString kDefaultActionLabel = QStringLiteral("Show");
}  // namespace

NotificationClicks::NotificationClicks(QDBusConnection bus, std::function<void()> handler)
    : handler_(std::move(handler)) {
  // Naming the service makes QtDBus match its owner only, so no other program on the bus
  // can click for it.
  bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
              SLOT(actionInvoked(uint, QString)));
}

void NotificationClicks::shown(uint id, std::function<void()> clicked) {
  ids_.emplace_back(id, std::move(clicked));
  // The 65th entry pushes out the oldest, whose clicks then no longer count.
  if (ids_.size() > kKeptIds) ids_.pop_front();
}

void NotificationClicks::actionInvoked(uint id, const QString& action) {
  if (action != kDefaultAction) return;
  const auto it =
      std::find_if(ids_.begin(), ids_.end(), [id](const auto& s) { return s.first == id; });
  // The id may belong to another program's notification or to one already pushed out of the list.
  if (it == ids_.end()) return;
  // The handlers work through window operations, which wait on this thread.
  if (it->second) std::thread(it->second).detach();
  // Each thread gets its own copy of the handler, so the list entry or this object may go while it
  // runs. The two handlers run in no fixed order.
  if (handler_) std::thread(handler_).detach();
}

void QtNotifier::notify(const std::string& title, const std::string& message, int timeoutMs,
                        const std::string& iconPath) {
  notifyClickable(title, message, timeoutMs, iconPath, {});
}

void QtNotifier::notifyClickable(const std::string& title, const std::string& message,
                                 int timeoutMs, const std::string& iconPath,
                                 std::function<void()> clicked) {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, kNotify);
  // The order and the integer types are those of the service's Notify call: 0 replaces no earlier
  // notification, and the actions come as pairs of key and label.
  call << QString::fromLatin1(kAppName) << 0u << toQ(iconPath) << toQ(title) << toQ(message)
       << QStringList{kDefaultAction, kDefaultActionLabel} << QVariantMap() << qint32(timeoutMs);
  const QDBusMessage reply = bus().call(call, QDBus::Block, kCallTimeoutMs);
  if (reply.type() != QDBusMessage::ErrorMessage) {
    if (clicks_ && !reply.arguments().isEmpty()) {
      const uint id = reply.arguments().constFirst().toUInt();
      // ids_ belongs to the UI thread, so the id is handed over instead of stored here. The
      // QPointer turns null if setClickHandler replaces the receiver before this runs.
      postToUi([clicks = QPointer<NotificationClicks>(clicks_), id, clicked = std::move(clicked)] {
        if (clicks) clicks->shown(id, clicked);
      });
    }
    return;
  }
  // A D-Bus error may come without a text; its name then stands in.
  const QString error = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
  throw PlatformError(fromQ(error));
}

void QtNotifier::setClickHandler(std::function<void()> handler) {
  // Deleting the old receiver also ends its signal connection and drops the ids it kept.
  delete clicks_;
  clicks_ = new NotificationClicks(bus(), std::move(handler));
  if (QCoreApplication* app = QCoreApplication::instance()) clicks_->setParent(app);
}

}  // namespace kvx::qt
