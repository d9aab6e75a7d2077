#pragma once
#include <QTcpServer>

namespace kvx::qt {

// A local HTTP server on 127.0.0.1 that puts no content of ours on the network: every
// request gets 404.
class LocalServer : public QTcpServer {
  Q_OBJECT

 public:
  bool listen(quint16 port);

 protected:
  void incomingConnection(qintptr socketDescriptor) override;
};

}  // namespace kvx::qt
