/*
 * Sends each notification as one blocking D-Bus call to the desktop's notification service and
 * turns an error reply into a PlatformError. The id in a successful reply is dropped, so a
 * notification can't be replaced or closed later.
 */
#include "platform/qt/qt_notifier.h"

#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include "platform/qt/string_utils.h"

namespace kvx::qt {

namespace {
constexpr const char* kAppName = "KVX";
constexpr int kCallTimeoutMs = 10'000;
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kNotify = QStringLiteral("Notify");
}  // namespace

void QtNotifier::notify(const std::string& title, const std::string& message, int timeoutMs,
                        const std::string& iconPath) {
  QDBusConnection bus = bus_ ? *bus_ : QDBusConnection::sessionBus();
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, kNotify);
  // The service expects exactly these argument types in this order, hence 0u and qint32. The 0
  // means that no earlier notification is replaced; the empty list and map stand for no actions
  // and no hints.
  call << QString::fromLatin1(kAppName) << 0u << toQ(iconPath) << toQ(title) << toQ(message)
       << QStringList() << QVariantMap() << qint32(timeoutMs);
  const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
  if (reply.type() != QDBusMessage::ErrorMessage) return;
  // An error may carry no text; its name then keeps the exception from being blank.
  const QString error = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
  throw PlatformError(fromQ(error));
}

}  // namespace kvx::qt
