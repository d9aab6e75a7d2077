#include "adapters/qt/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace kvx::qt {

namespace {
constexpr char kShowRequest[] = "show\n";
constexpr char kShowAnswer[] = "shown\n";
constexpr int kConnectMs = 1000;
constexpr int kAnswerMs = 5000;
constexpr int kLockMs = 10000;
constexpr qint64 kMaxRequest = 64;

QString userName() {
#ifdef _WIN32
  return qEnvironmentVariable("USERNAME");
#else
  return QString::number(::getuid());
#endif
}
}  // namespace

QString dataFolder() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  QDir().mkpath(folder);
  return folder;
}

SingleInstance::SingleInstance(const QString& dataFolder)
    : dataFolder_(dataFolder), name_(serverName(dataFolder)) {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

QString SingleInstance::serverName(const QString& dataFolder) {
  const QByteArray key = (userName() + QLatin1Char('\n') + QDir::cleanPath(dataFolder)).toUtf8();
  const QByteArray hash = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex();
  return QStringLiteral("kvx-") + QString::fromLatin1(hash.left(24));
}

bool SingleInstance::askRunning() {
  QLocalSocket socket;
  socket.connectToServer(name_);
  if (!socket.waitForConnected(kConnectMs)) return false;
  socket.write(kShowRequest, sizeof kShowRequest - 1);
  socket.waitForBytesWritten(kAnswerMs);
  // A program that is connected but slow to answer is still the running one: starting a
  // second program on the same data folder would be worse than not being shown.
  socket.waitForReadyRead(kAnswerMs);
  return true;
}

bool SingleInstance::handOver() {
  // Two launches at the same moment must not both decide to listen.
  QLockFile lock(QDir(dataFolder_).filePath(QStringLiteral("kvx.instance.lock")));
  lock.setStaleLockTime(kLockMs);
  const bool locked = lock.tryLock(kLockMs);
  if (askRunning()) return true;
  // Nobody answers: whatever is left under the name belongs to a run that ended.
  QLocalServer::removeServer(name_);
  server_.listen(name_);
  if (locked) lock.unlock();
  return false;
}

void SingleInstance::accept() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      if (!socket->peek(kMaxRequest).contains('\n') && socket->bytesAvailable() < kMaxRequest)
        return;
      const bool show = socket->readAll().startsWith(kShowRequest);
      if (show) socket->write(kShowAnswer, sizeof kShowAnswer - 1);
      socket->disconnectFromServer();
      if (show && onActivate) onActivate();
    });
  }
}

}  // namespace kvx::qt
