/*
 * Accepts loopback connections and gives each the same fixed 404, then closes. Peeking leaves a
 * partial head in the socket's buffer, so a head split over several packets is found whole on a
 * later readyRead.
 */
#include "adapters/qt/local_server.h"

#include <QTcpSocket>

namespace kvx::qt {

namespace {
constexpr char kNotFound[] =
    "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 9\r\n"
    "Connection: close\r\n\r\nNot Found";
constexpr qint64 kMaxHead = 64 * 1024;
}  // namespace

bool LocalServer::listen(quint16 port) { return QTcpServer::listen(QHostAddress::LocalHost, port); }

void LocalServer::incomingConnection(qintptr socketDescriptor) {
  auto* socket = new QTcpSocket(this);
  if (!socket->setSocketDescriptor(socketDescriptor)) {
    delete socket;
    return;
  }
  connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  connect(socket, &QTcpSocket::readyRead, socket, [socket] {
    // Answer once the head has arrived (or grown past any sane size).
    if (!socket->peek(kMaxHead).contains("\r\n\r\n") && socket->bytesAvailable() < kMaxHead) return;
    socket->readAll();
    // Leaves out the literal's closing zero byte, which Content-Length does not count.
    socket->write(kNotFound, sizeof kNotFound - 1);
    socket->disconnectFromHost();
  });
}

}  // namespace kvx::qt
