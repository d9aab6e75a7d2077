// The notifier against a notification service of the test's own, on a private bus.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "adapters/qt/qt_notifier.h"

using namespace kvx;
using namespace kvx::qt;
using ::testing::HasSubstr;

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

// Answers Notify with an id, or with an error when one is set.
class NotificationService : public QDBusVirtualObject {
 public:
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() != "Notify") return false;
    QString error;
    {
      std::lock_guard lock(mutex);
      calls.push_back(message);
      error = failWith;
    }
    connection.send(error.isEmpty()
                        ? message.createReply(QVariant::fromValue(7u))
                        : message.createErrorReply("org.freedesktop.Notifications.Error", error));
    return true;
  }
  QString introspect(const QString&) const override { return {}; }

  std::mutex mutex;
  std::vector<QDBusMessage> calls;
  QString failWith;
};

// A session bus of the test's own that starts no services: the machine's own session
// configuration would start its notification daemon on the first Notify to nobody (dunst,
// which without a display aborts, and leaves a core file), so "nobody offers the service"
// would depend on what is installed and on timing.
constexpr const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

struct NotifierTest : ::testing::Test {
  QTemporaryDir folder;
  QProcess daemon;
  QString address;
  QThread serviceThread;
  NotificationService* service = nullptr;

  void SetUp() override {
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty())
      GTEST_SKIP() << "dbus-daemon is not installed";
    ASSERT_TRUE(folder.isValid());
    QFile config(folder.filePath("bus.conf"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(kBusConfig);
    config.close();
    daemon.start("dbus-daemon",
                 {"--config-file=" + config.fileName(), "--nofork", "--print-address=1"});
    ASSERT_TRUE(daemon.waitForStarted());
    while (!daemon.canReadLine()) ASSERT_TRUE(daemon.waitForReadyRead(10'000));
    address = QString::fromUtf8(daemon.readLine()).trimmed();

    // The service answers on a thread of its own, so the test thread can block.
    serviceThread.start();
    service = new NotificationService;
    service->moveToThread(&serviceThread);
  }
  void TearDown() override {
    serviceThread.quit();
    serviceThread.wait();
    // While its connection stands: a connection that is let go is deleted later, on
    // QtDBus's own thread, and an object deleted meanwhile reports its end to that
    // connection as it is being destroyed. Deleted now, the object is forgotten at once.
    delete service;
    service = nullptr;
    QDBusConnection::disconnectFromBus("kvx-service");
    QDBusConnection::disconnectFromBus("kvx-client");
    daemon.kill();
    daemon.waitForFinished();
  }
  void offerService() {
    auto bus = QDBusConnection::connectToBus(address, "kvx-service");
    ASSERT_TRUE(bus.registerVirtualObject(kPath, service));
    ASSERT_TRUE(bus.registerService(kService));
  }
  // The call from a plain thread, as a page call makes it, while this thread waits.
  std::optional<std::string> notifyFromWorker() {
    QtNotifier notifier(QDBusConnection::connectToBus(address, "kvx-client"));
    std::optional<std::string> error;
    std::thread([&] {
      try {
        notifier.notify("Title \"1\"", "Body\nline", 5000, "/res/src/icon.ico");
      } catch (const PlatformError& e) {
        error = e.what();
      }
    }).join();
    return error;
  }
};

TEST_F(NotifierTest, NotifyCarriesTheNotificationFromAPlainThread) {
  offerService();
  EXPECT_EQ(notifyFromWorker(), std::nullopt);
  std::lock_guard lock(service->mutex);
  ASSERT_EQ(service->calls.size(), 1u);
  const QDBusMessage& call = service->calls[0];
  EXPECT_EQ(call.interface(), kService);
  EXPECT_EQ(call.signature(), "susssasa{sv}i");
  const auto args = call.arguments();
  EXPECT_EQ(args[0].toString(), "KVX");
  EXPECT_EQ(args[1].toUInt(), 0u);
  EXPECT_EQ(args[2].toString(), "/res/src/icon.ico");
  EXPECT_EQ(args[3].toString(), "Title \"1\"");
  EXPECT_EQ(args[4].toString(), "Body\nline");
  EXPECT_EQ(args[7].toInt(), 5000);
}

TEST_F(NotifierTest, ErrorsOfTheServiceAndOfTheBusFailTheCall) {
  auto missing = notifyFromWorker();  // nobody offers the service
  ASSERT_TRUE(missing);
  EXPECT_THAT(*missing, HasSubstr("org.freedesktop.Notifications"));

  offerService();
  {
    std::lock_guard lock(service->mutex);
    service->failWith = "too many notifications";
  }
  EXPECT_EQ(notifyFromWorker(), "too many notifications");

  daemon.kill();
  daemon.waitForFinished();
  QDBusConnection::disconnectFromBus("kvx-client");
  EXPECT_TRUE(notifyFromWorker());
}

// A click is the service's ActionInvoked signal with the default action of a notification
// that this notifier showed; any other action, id or sender is not ours.
TEST_F(NotifierTest, OnlyTheDefaultActionOfOurOwnNotificationsIsAClick) {
  offerService();
  QtNotifier notifier(QDBusConnection::connectToBus(address, "kvx-client"));
  std::atomic<int> clicks{0};
  notifier.setClickHandler([&] { ++clicks; });
  std::thread([&] { notifier.notify("t", "m", 5000, "/res/src/icon.ico"); }).join();
  {
    std::lock_guard lock(service->mutex);
    ASSERT_EQ(service->calls.size(), 1u);
    EXPECT_EQ(service->calls[0].arguments()[5].toStringList(), (QStringList{"default", "Show"}));
  }
  const auto pumpUntil = [&](int wanted) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (clicks < wanted && std::chrono::steady_clock::now() < deadline)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return clicks.load();
  };
  pumpUntil(0);  // the id of the shown notification reaches the UI thread
  QDBusConnection serviceBus(QStringLiteral("kvx-service"));
  QDBusConnection stranger = QDBusConnection::connectToBus(address, "kvx-stranger");
  const auto invoke = [](QDBusConnection& from, uint id, const QString& action) {
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, "ActionInvoked");
    signal << id << action;
    from.send(signal);
  };
  invoke(serviceBus, 8, "default");  // another program's notification
  invoke(serviceBus, 7, "reply");    // another action
  invoke(stranger, 7, "default");    // not the service
  invoke(serviceBus, 7, "default");
  EXPECT_EQ(pumpUntil(1), 1);
  invoke(serviceBus, 7, "default");  // every click counts
  EXPECT_EQ(pumpUntil(2), 2);
  QDBusConnection::disconnectFromBus("kvx-stranger");
}

}  // namespace
