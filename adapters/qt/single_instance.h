#pragma once
// One running program per user and data folder. The first launch listens on a local
// socket (a named pipe on Windows); a further launch connects, asks it to show its window
// and ends. A socket left behind by a run that crashed answers nobody and is replaced.

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <functional>

namespace kvx::qt {

// The program's data folder (cookies, page storage, the log file), created if missing.
// After the application name is set.
QString dataFolder();

class SingleInstance : public QObject {
  Q_OBJECT

 public:
  explicit SingleInstance(const QString& dataFolder);

  // The socket name: per user and per data folder, so that runs with data folders of
  // their own (tests) never meet.
  static QString serverName(const QString& dataFolder);

  // True when a running program took over (this launch should end with status 0);
  // otherwise this run becomes the one that listens. UI thread, before the event loop.
  bool handOver();

  // Called on the UI thread each time a further launch asked to be shown.
  std::function<void()> onActivate;

 private:
  bool askRunning();
  void accept();

  QString dataFolder_;
  QString name_;
  QLocalServer server_;
};

}  // namespace kvx::qt
