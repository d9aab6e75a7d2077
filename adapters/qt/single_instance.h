#pragma once
// One running program per user and data folder. The first launch listens on a local
// socket (a named pipe on Windows); a further launch connects, asks it to show its window
// (and to open the kvx: link it was given) and ends. A socket left behind by a run that
// crashed answers nobody and is replaced. The socket takes only the user's own
// connections; what arrives is still checked where the link is opened.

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

  // True when a running program took over (this launch should end with status 0), `link`
  // (a kvx: link, or empty) handed to it; otherwise this run becomes the one that listens.
  // UI thread, before the event loop.
  bool handOver(const QString& link = {});

  // Called on the UI thread each time a further launch asked to be shown, with the link
  // it handed over (empty when none).
  std::function<void(const QString& link)> onActivate;

 private:
  bool askRunning(const QString& link);
  void accept();

  QString dataFolder_;
  QString name_;
  QLocalServer server_;
};

}  // namespace kvx::qt
