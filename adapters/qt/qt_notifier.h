#pragma once
// Desktop notifications through the freedesktop notification service
// (org.freedesktop.Notifications) on the session bus. Each one carries the service's
// "default" action, which the service invokes when the user clicks the notification.

#include <QDBusConnection>
#include <QObject>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace kvx::qt {

// Hears the service's ActionInvoked signal for the notifications we showed. UI thread.
class NotificationClicks : public QObject {
  Q_OBJECT

 public:
  NotificationClicks(QDBusConnection bus, std::function<void()> handler);
  // `clicked`, where given, runs too when the user clicks notification `id`.
  void shown(uint id, std::function<void()> clicked = {});

 private slots:
  void actionInvoked(uint id, const QString& action);

 private:
  std::function<void()> handler_;
  // The latest notifications, the only ones a click counts for.
  std::deque<std::pair<uint, std::function<void()>>> ids_;
};

class QtNotifier : public Notifier {
 public:
  QtNotifier() = default;  // the session bus
  explicit QtNotifier(QDBusConnection bus) : bus_(std::move(bus)) {}

  // Any thread except the UI thread (it blocks until the service answers, at most 10 s);
  // QtDBus needs no event loop in the calling thread. Throws PlatformError with the
  // service's or the bus's error message.
  void notify(const std::string& title, const std::string& message, int timeoutMs,
              const std::string& iconPath) override;
  // As notify().
  void notifyClickable(const std::string& title, const std::string& message, int timeoutMs,
                       const std::string& iconPath, std::function<void()> clicked) override;
  // On the UI thread, before the event loop runs.
  void setClickHandler(std::function<void()> handler) override;

 private:
  QDBusConnection bus() const { return bus_ ? *bus_ : QDBusConnection::sessionBus(); }

  std::optional<QDBusConnection> bus_;
  NotificationClicks* clicks_ = nullptr;  // set before the loop, then used on the UI thread
};

}  // namespace kvx::qt
