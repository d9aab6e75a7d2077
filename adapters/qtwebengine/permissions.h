#pragma once
// The pages' permission requests (location, microphone, camera, screen, notifications,
// pointer lock, clipboard read): the one adapter over the engine's permission API, the
// user's answers kept in the settings file per origin and permission, and the question put
// to the user. Every request gets an answer. UI thread only, except where said.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "platform/platform.h"

class QWebEnginePage;
class QWebEngineProfile;
class QWidget;

namespace kvx::qt {

enum class PagePermission {
  Location,
  Microphone,
  Camera,
  CameraAndMicrophone,
  Screen,
  ScreenAndSound,
  Notifications,
  PointerLock,
  ClipboardRead,
};

struct PermissionRequest {
  QUrl origin;                               // the requesting origin, as the engine names it
  std::optional<PagePermission> what;        // no value: one that this program does not know
  std::function<void(bool granted)> answer;  // call once; harmless once the page has gone
};

// Hands every permission request of `page` to `handler`. The only code that knows the
// engine's permission API: a second version of the toolkit is served here.
void onPermissionRequests(QWebEnginePage* page, std::function<void(PermissionRequest)> handler);

// "KVX wants to use your microphone" and the like.
QString permissionQuestion(PagePermission what);

// The answer given before for this origin ("scheme://host:port") and permission.
std::optional<bool> rememberedAnswer(const QString& origin, PagePermission what);
void rememberAnswer(const QString& origin, PagePermission what, bool allowed);
void forgetAnswers();

// The tray's "Reset permissions": any thread but the UI thread.
class QtPermissionMemory : public PermissionMemory {
 public:
  void forget() override;
};

// Answers the requests of one window's page: other origins are denied without a question,
// notifications granted, everything else asked once (one dialog at a time) and remembered.
// Lives as a child of the page.
class PermissionDesk : public QObject {
  Q_OBJECT

 public:
  PermissionDesk(QWidget* window, QWebEnginePage* page, QString startOrigin, Log* log);

 private:
  void decide(PermissionRequest request);
  void askNext();
  // `keep`: the user chose (Allow or Deny); a dismissed question keeps nothing.
  void answered(bool allowed, bool keep);

  QPointer<QWidget> window_;
  QString startOrigin_;
  Log* log_;
  std::deque<PermissionRequest> waiting_;
  bool asking_ = false;
};

// Shows the web notifications of pages of `startOrigin` through `notify` (title, message,
// what a click on it runs: the page's onclick), which runs on a thread of its own and may
// wait; those of other origins are dropped.
using DesktopNotify = std::function<void(const std::string& title, const std::string& message,
                                         std::function<void()> clicked)>;
void presentWebNotifications(QWebEngineProfile* profile, DesktopNotify notify, QString startOrigin);

}  // namespace kvx::qt
