#pragma once
// Desktop notifications through the freedesktop notification service
// (org.freedesktop.Notifications) on the session bus.

#include <QDBusConnection>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace kvx::qt {

class QtNotifier : public Notifier {
 public:
  QtNotifier() = default;  // the session bus
  explicit QtNotifier(QDBusConnection bus) : bus_(std::move(bus)) {}

  // Any thread except the UI thread (it blocks until the service answers, at most 10 s);
  // QtDBus needs no event loop in the calling thread. Throws PlatformError with the
  // service's or the bus's error message.
  void notify(const std::string& title, const std::string& message, int timeoutMs,
              const std::string& iconPath) override;

 private:
  std::optional<QDBusConnection> bus_;
};

}  // namespace kvx::qt
