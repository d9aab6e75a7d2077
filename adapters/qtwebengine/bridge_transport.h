#pragma once
// The native end of window.kvx: receives page calls over the web channel of one page and
// answers them by id. Lives on the UI thread.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <string>
#include <vector>

#include "platform/platform.h"

class QWebEnginePage;
class QWidget;

namespace kvx::qt {

class BridgeTransport : public QObject {
  Q_OBJECT

 public:
  BridgeTransport(PageCallHandler* handler, QWebEnginePage* page, QWidget* window,
                  QString startOrigin, bool dragByPage);

  // The origin ("scheme://host:port") of an address, as compared by the gate; empty when
  // it has none. kvx::originOf on the engine's own text of the address.
  static QString originOf(const QUrl& url);

 public slots:
  // From the page: run operation `name` with `args` (a JSON array text).
  void call(int id, const QString& name, const QString& args);
  // From the page: the primary button went down where dragging moves the window.
  void startDrag();
  // From the page's menu: the engine's own "cut", "copy" or "paste" on the focused field.
  void edit(const QString& action);
  // From the page: a double-click where dragging moves the window.
  void toggleMaximized();

 signals:
  // To the page: call `id` has ended; `error` is empty on success.
  void finished(int id, bool failed, const QString& error);

 private:
  bool fromStartOrigin() const;

  PageCallHandler* handler_;
  QPointer<QWebEnginePage> page_;
  QPointer<QWidget> window_;
  QString startOrigin_;
  bool dragByPage_;
};

// The script installed at document creation in the main frame of every page: it defines
// window.kvx, with a member of window.kvx.api for each of `operations`, in pages of the
// start origin and nothing elsewhere.
QString pageBridgeScript(const QString& startOrigin, const std::vector<std::string>& operations,
                         bool dragByPage);

}  // namespace kvx::qt
