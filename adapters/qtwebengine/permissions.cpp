#include "adapters/qtwebengine/permissions.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWebEngineNotification>
#include <QWebEnginePage>
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QWebEnginePermission>
#endif
#include <QWebEngineProfile>
#include <algorithm>
#include <deque>
#include <memory>
#include <thread>

#include "adapters/qt/dispatcher.h"
#include "adapters/qt/settings_store.h"
#include "adapters/qt/string_utils.h"
#include "adapters/qt/test_hooks.h"
#include "adapters/qtwebengine/bridge_transport.h"
#include "app/settings.h"

namespace kvx::qt {

namespace {

// The one place that knows both versions of the engine's permission API.
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
std::optional<PagePermission> fromType(QWebEnginePermission::PermissionType type) {
  using Type = QWebEnginePermission::PermissionType;
  switch (type) {
    case Type::Geolocation:
      return PagePermission::Location;
    case Type::MediaAudioCapture:
      return PagePermission::Microphone;
    case Type::MediaVideoCapture:
      return PagePermission::Camera;
    case Type::MediaAudioVideoCapture:
      return PagePermission::CameraAndMicrophone;
    case Type::DesktopVideoCapture:
      return PagePermission::Screen;
    case Type::DesktopAudioVideoCapture:
      return PagePermission::ScreenAndSound;
    case Type::Notifications:
      return PagePermission::Notifications;
    case Type::MouseLock:
      return PagePermission::PointerLock;
    case Type::ClipboardReadWrite:
      return PagePermission::ClipboardRead;
    case Type::LocalFontsAccess:
    case Type::Unsupported:
      break;
  }
  return std::nullopt;
}
}  // namespace

// Qt 6.8's API: permissionRequested with a QWebEnginePermission, answered by grant() or
// deny(). The engine would keep the answers itself (on disk, for a named profile) and
// stop asking: this program keeps them, so that "Reset permissions" forgets them all, as
// on Qt 6.4. The clipboard's request comes only where the engine's settings allow reading
// it, which no page's do.
void onPermissionRequests(QWebEnginePage* page,
                          std::function<void(EnginePermissionRequest)> handler) {
  page->profile()->setPersistentPermissionsPolicy(
      QWebEngineProfile::PersistentPermissionsPolicy::AskEveryTime);
  QObject::connect(page, &QWebEnginePage::permissionRequested, page,
                   [handler](QWebEnginePermission permission) {
                     EnginePermissionRequest request;
                     request.origin = permission.origin();
                     request.what = fromType(permission.permissionType());
                     request.answer = [permission](bool granted) {
                       // Invalid once its page has gone.
                       if (!permission.isValid()) return;
                       if (granted)
                         permission.grant();
                       else
                         permission.deny();
                     };
                     handler(std::move(request));
                   });
}
#else
std::optional<PagePermission> fromFeature(QWebEnginePage::Feature feature) {
  switch (feature) {
    case QWebEnginePage::Geolocation:
      return PagePermission::Location;
    case QWebEnginePage::MediaAudioCapture:
      return PagePermission::Microphone;
    case QWebEnginePage::MediaVideoCapture:
      return PagePermission::Camera;
    case QWebEnginePage::MediaAudioVideoCapture:
      return PagePermission::CameraAndMicrophone;
    case QWebEnginePage::DesktopVideoCapture:
      return PagePermission::Screen;
    case QWebEnginePage::DesktopAudioVideoCapture:
      return PagePermission::ScreenAndSound;
    case QWebEnginePage::Notifications:
      return PagePermission::Notifications;
    case QWebEnginePage::MouseLock:
      return PagePermission::PointerLock;
  }
  return std::nullopt;
}
}  // namespace

// Qt 6.4's API: featurePermissionRequested, answered with setFeaturePermission. The
// clipboard has no request there (the engine's settings decide it).
void onPermissionRequests(QWebEnginePage* page,
                          std::function<void(EnginePermissionRequest)> handler) {
  QObject::connect(
      page, &QWebEnginePage::featurePermissionRequested, page,
      [page, handler](const QUrl& origin, QWebEnginePage::Feature feature) {
        EnginePermissionRequest request;
        request.origin = origin;
        request.what = fromFeature(feature);
        request.answer = [page = QPointer<QWebEnginePage>(page), origin, feature](bool granted) {
          if (page)
            page->setFeaturePermission(origin, feature,
                                       granted ? QWebEnginePage::PermissionGrantedByUser
                                               : QWebEnginePage::PermissionDeniedByUser);
        };
        handler(std::move(request));
      });
}
#endif

void QtPermissionMemory::forget() {
  runOnUi([] { PermissionAnswers(settingsStore()).forget(); });
}

PermissionDesk::PermissionDesk(QWidget* window, QWebEnginePage* page, QString startOrigin, Log* log)
    : QObject(page), window_(window), rules_(fromQ(startOrigin), settingsStore(), log) {
  onPermissionRequests(page, [this](EnginePermissionRequest engine) {
    PermissionRequest request;
    request.origin = fromQ(BridgeTransport::originOf(engine.origin));
    request.address = fromQ(engine.origin.toString(QUrl::RemoveUserInfo));
    request.shown = fromQ(engine.origin.toString(QUrl::RemoveUserInfo | QUrl::RemovePath |
                                                 QUrl::RemoveQuery | QUrl::RemoveFragment));
    request.what = engine.what;
    request.answer = std::move(engine.answer);
    // Never a dialog inside the engine's own call.
    if (rules_.take(std::move(request)) && !asking_) {
      asking_ = true;
      QTimer::singleShot(0, this, &PermissionDesk::askNext);
    }
  });
}

void PermissionDesk::askNext() {
  const PermissionRequest* request = rules_.question();
  if (!request) {
    asking_ = false;
    return;
  }
  const QString question = toQ(permissionQuestion(*request->what, kWindowTitle));
  const QString shown = toQ(request->shown);
  const auto answered = [this](UserAnswer answer) {
    rules_.answered(answer);
    askNext();
  };
#ifdef KVX_TEST_HOOKS
  if (const auto answer = testPermissionAnswer(fromQ(question + " (" + shown + ")"))) {
    QTimer::singleShot(0, this, [answered, answer = *answer] {
      answered(answer == TestPermissionAnswer::Dismiss ? UserAnswer::Dismiss
               : answer == TestPermissionAnswer::Allow ? UserAnswer::Allow
                                                       : UserAnswer::Deny);
    });
    return;
  }
#endif
  auto* box = new QMessageBox(QMessageBox::Question, QString::fromUtf8(kWindowTitle), question,
                              QMessageBox::NoButton, window_);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setInformativeText(QStringLiteral("Asked by %1").arg(shown));
  auto* allow = box->addButton(QStringLiteral("Allow"), QMessageBox::AcceptRole);
  auto* deny = box->addButton(QStringLiteral("Deny"), QMessageBox::RejectRole);
  box->setDefaultButton(deny);
  // Esc and the window's close button dismiss the question: they reach this hidden button,
  // never Deny, whose answer is kept.
  auto* dismiss = box->addButton(QMessageBox::Cancel);
  dismiss->hide();
  box->setEscapeButton(dismiss);
  connect(box, &QMessageBox::finished, this, [box, allow, deny, answered] {
    const QAbstractButton* clicked = box->clickedButton();
    answered(clicked == allow  ? UserAnswer::Allow
             : clicked == deny ? UserAnswer::Deny
                               : UserAnswer::Dismiss);
  });
  box->open();
}

namespace {

constexpr std::size_t kKeptNotifications = 64;

// The pages' notifications that a click may still reach, the newest last. They go when the
// page closes them, when there are too many, and as the program ends (before the profile).
// UI thread.
class ShownNotifications : public QObject {
 public:
  explicit ShownNotifications(QObject* parent) : QObject(parent) {
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { kept_.clear(); });
  }

  QPointer<QWebEngineNotification> keep(std::unique_ptr<QWebEngineNotification> notification) {
    QPointer<QWebEngineNotification> kept(notification.get());
    connect(notification.get(), &QWebEngineNotification::closed, this,
            [this, raw = notification.get()] { drop(raw); });
    kept_.push_back(std::move(notification));
    if (kept_.size() > kKeptNotifications) drop(kept_.front().get());
    return kept;
  }

 private:
  void drop(QWebEngineNotification* notification) {
    const auto it = std::find_if(kept_.begin(), kept_.end(),
                                 [notification](const auto& n) { return n.get() == notification; });
    if (it == kept_.end()) return;
    it->release()->deleteLater();  // it may be emitting the signal that brought us here
    kept_.erase(it);
  }

  std::deque<std::unique_ptr<QWebEngineNotification>> kept_;
};

}  // namespace

void presentWebNotifications(QWebEngineProfile* profile, DesktopNotify notify,
                             QString startOrigin) {
  QPointer<ShownNotifications> shown(new ShownNotifications(profile));
  profile->setNotificationPresenter([notify = std::move(notify), startOrigin,
                                     shown](std::unique_ptr<QWebEngineNotification> notification) {
    const std::string origin = fromQ(BridgeTransport::originOf(notification->origin()));
    if (!shown || !showsWebNotification(origin, fromQ(startOrigin))) return;
    const std::string title = fromQ(notification->title());
    const std::string message = fromQ(notification->message());
    notification->show();
    // A click reaches the page's onclick, on the UI thread, while the page still has it.
    std::function<void()> clicked = [target = shown->keep(std::move(notification))] {
      postToUi([target] {
        if (target) target->click();
      });
    };
    // The notifier waits for the desktop's service: never on the UI thread.
    std::thread([notify, title, message, clicked = std::move(clicked)] {
      try {
        notify(title, message, clicked);
      } catch (const std::exception& e) {
        qWarning("web notification not shown: %s", e.what());
      }
    }).detach();
  });
}

}  // namespace kvx::qt
