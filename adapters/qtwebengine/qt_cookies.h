#pragma once
// The web engine's cookie store (QWebEngineCookieStore), mirrored into the core's observer:
// every cookie it holds at the start, HttpOnly ones included, and each change after.
// UI thread only.

#include <QObject>
#include <QPointer>

#include "platform/cookies.h"

class QNetworkCookie;
class QWebEngineCookieStore;
class QWebEngineProfile;

namespace kvx::qt {

// The cookie of the core for the engine's `cookie` (its domain with a leading dot is a
// domain cookie; an empty one, which the engine never stores, counts as host-only).
Cookie fromQt(const QNetworkCookie& cookie);

class QtCookieSource : public QObject, public CookieSource {
 public:
  explicit QtCookieSource(QWebEngineProfile* profile);
  void setObserver(CookieObserver* observer) override;

 private:
  QPointer<QWebEngineCookieStore> store_;
  CookieObserver* observer_ = nullptr;
  bool loaded_ = false;
};

}  // namespace kvx::qt
