#pragma once
// The pages' permission requests (location, microphone, camera, screen, notifications,
// pointer lock, clipboard read): the one adapter over the engine's permission API, and the
// question put to the user; the rules and the kept answers are policy/permissions.h's.
// Every request gets an answer. UI thread only, except where said.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "policy/permissions.h"

class QWebEnginePage;
class QWebEngineProfile;
class QWidget;

namespace kvx::qt {

struct EnginePermissionRequest {
  QUrl origin;                               // the requesting origin, as the engine names it
  std::optional<PagePermission> what;        // no value: one that this program does not know
  std::function<void(bool granted)> answer;  // call once; harmless once the page has gone
};

// Hands every permission request of `page` to `handler`. The only code that knows the
// engine's permission API: a second version of the toolkit is served here.
void onPermissionRequests(QWebEnginePage* page,
                          std::function<void(EnginePermissionRequest)> handler);

// The tray's "Reset permissions": any thread but the UI thread.
class QtPermissionMemory : public PermissionMemory {
 public:
  void forget() override;
};

// Puts the requests of one window's page to the permission rules and their questions to
// the user, one dialog at a time. Lives as a child of the page.
class PermissionDesk : public QObject {
  Q_OBJECT

 public:
  PermissionDesk(QWidget* window, QWebEnginePage* page, QString startOrigin, Log* log);

 private:
  void askNext();

  QPointer<QWidget> window_;
  PermissionRules rules_;
  bool asking_ = false;
};

// Shows the web notifications of pages of `startOrigin` through `notify` (title, message,
// what a click on it runs: the page's onclick), which runs on a thread of its own and may
// wait; those of other origins are dropped.
using DesktopNotify = std::function<void(const std::string& title, const std::string& message,
                                         std::function<void()> clicked)>;
void presentWebNotifications(QWebEngineProfile* profile, DesktopNotify notify, QString startOrigin);

}  // namespace kvx::qt
