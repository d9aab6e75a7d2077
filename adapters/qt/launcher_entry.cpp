#include "adapters/qt/launcher_entry.h"

#ifndef _WIN32
#include <QDBusConnection>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QTimer>
#include <QVariantMap>
#include <optional>

#include "adapters/qt/dispatcher.h"

namespace kvx::qt {

namespace {

constexpr const char* kAppUri = "application://kvx.desktop";
constexpr const char* kPath = "/com/canonical/unity/launcherentry/kvx";
constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";
constexpr int kPaceMs = 100;

void send(const QVariantMap& properties) {
  auto message = QDBusMessage::createSignal(QString::fromUtf8(kPath), QString::fromUtf8(kInterface),
                                            QStringLiteral("Update"));
  message << QString::fromUtf8(kAppUri) << properties;
  QDBusConnection::sessionBus().send(message);
}

void send(const TaskbarProgress& p) {
  QVariantMap properties;
  properties.insert(QStringLiteral("progress-visible"), p.mode != TaskbarProgress::Mode::None);
  // An indeterminate state has no figure of its own in this signal: it shows as 0.
  properties.insert(QStringLiteral("progress"),
                    p.mode == TaskbarProgress::Mode::Fraction ? p.fraction : 0.0);
  send(properties);
}

// UI thread only.
struct Pacer {
  std::optional<TaskbarProgress> sent;
  std::optional<TaskbarProgress> pending;
  QElapsedTimer since;
  bool timerRunning = false;

  void offer(const TaskbarProgress& p) {
    if (sent == p) {
      pending.reset();
      return;
    }
    const bool modeChanged = !sent || sent->mode != p.mode;
    if (modeChanged || !since.isValid() || since.elapsed() >= kPaceMs) {
      emitNow(p);
      return;
    }
    pending = p;
    if (timerRunning) return;
    timerRunning = true;
    QTimer::singleShot(kPaceMs - static_cast<int>(since.elapsed()), [this] {
      timerRunning = false;
      if (pending) emitNow(*std::exchange(pending, std::nullopt));
    });
  }

  void emitNow(const TaskbarProgress& p) {
    send(p);
    sent = p;
    pending.reset();
    since.start();
  }
};

Pacer& pacer() {
  static Pacer* p = new Pacer;  // lives as long as the UI thread may post to it
  return *p;
}

}  // namespace

void LauncherEntry::show(const TaskbarProgress& progress) {
  postToUi([progress] { pacer().offer(progress); });
}

void LauncherEntry::showCount(std::uint64_t count, const std::function<BadgePicture()>&) {
  // A signal of its own: docks keep the properties that an update leaves out, so the
  // progress stays as it is. Posted in order, so the last count shown is the latest.
  QVariantMap properties;
  properties.insert(QStringLiteral("count"), static_cast<qint64>(count));
  properties.insert(QStringLiteral("count-visible"), count > 0);
  postToUi([properties] { send(properties); });
}

}  // namespace kvx::qt
#endif
