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
constexpr char kOpenRequest[] = "open ";  // then the link, then a line feed
constexpr char kShowAnswer[] = "shown\n";
constexpr int kConnectMs = 1000;
constexpr int kAnswerMs = 5000;
constexpr int kLockMs = 10000;
// Room for the longest link that is opened, which is checked again when it is.
constexpr qint64 kMaxRequest = 16384;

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

bool SingleInstance::askRunning(const QString& link) {
  QLocalSocket socket;
  socket.connectToServer(name_);
  if (!socket.waitForConnected(kConnectMs)) return false;
  QByteArray request = link.isEmpty() ? QByteArray(kShowRequest)
                                      : QByteArray(kOpenRequest) + link.toUtf8() + '\n';
  if (request.size() > kMaxRequest) request = kShowRequest;
  socket.write(request);
  socket.waitForBytesWritten(kAnswerMs);
  // A program that is connected but slow to answer is still the running one: starting a
  // second program on the same data folder would be worse than not being shown.
  socket.waitForReadyRead(kAnswerMs);
  return true;
}

bool SingleInstance::handOver(const QString& link) {
  // Two launches at the same moment must not both decide to listen.
  QLockFile lock(QDir(dataFolder_).filePath(QStringLiteral("kvx.instance.lock")));
  lock.setStaleLockTime(kLockMs);
  const bool locked = lock.tryLock(kLockMs);
  if (askRunning(link)) return true;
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
      const QByteArray request = socket->read(kMaxRequest);
      const qsizetype end = request.indexOf('\n');
      QString link;
      bool show = request.startsWith(kShowRequest);
      if (!show && end > 0 && request.startsWith(kOpenRequest)) {
        link = QString::fromUtf8(request.mid(sizeof kOpenRequest - 1, end - (sizeof kOpenRequest - 1)));
        show = true;
      }
      if (show) socket->write(kShowAnswer, sizeof kShowAnswer - 1);
      socket->disconnectFromServer();
      if (show && onActivate) onActivate(link);
    });
  }
}

}  // namespace kvx::qt
