/*
 * Passes the engine's cookie changes to one observer, converted to the core's form. The store's
 * signals are connected at construction but are dropped until setObserver() names an observer, and
 * the first such call also asks for the kept cookies.
 */
#include "adapters/qtwebengine/qt_cookies.h"

#include <QDateTime>
#include <QNetworkCookie>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

#include "adapters/qt/string_utils.h"

namespace kvx::qt {

Cookie fromQt(const QNetworkCookie& cookie) {
  Cookie out;
  out.name = cookie.name().toStdString();
  out.value = cookie.value().toStdString();
  QString domain = cookie.domain().toLower();
  // Decided before the dot is cut: ".example.com" becomes "example.com" with hostOnly false, while
  // "example.com" stays as it is with hostOnly true.
  out.hostOnly = !domain.startsWith(QLatin1Char('.'));
  if (!out.hostOnly) domain.remove(0, 1);
  out.domain = fromQ(domain);
  out.path = cookie.path().isEmpty() ? std::string("/") : fromQ(cookie.path());
  out.secure = cookie.isSecure();
  out.httpOnly = cookie.isHttpOnly();
  if (!cookie.isSessionCookie()) out.expires = cookie.expirationDate().toSecsSinceEpoch();
  return out;
}

QtCookieSource::QtCookieSource(QWebEngineProfile* profile) : store_(profile->cookieStore()) {
  connect(store_, &QWebEngineCookieStore::cookieAdded, this, [this](const QNetworkCookie& c) {
    if (observer_) observer_->added(fromQt(c));
  });
  connect(store_, &QWebEngineCookieStore::cookieRemoved, this, [this](const QNetworkCookie& c) {
    if (observer_) observer_->removed(fromQt(c));
  });
}

void QtCookieSource::setObserver(CookieObserver* observer) {
  observer_ = observer;
  // The cookies kept from earlier runs arrive as cookieAdded, once.
  if (observer_ && store_ && !loaded_) {
    // A null observer does not use up the one load; an observer that replaces another gets no
    // second one.
    loaded_ = true;
    store_->loadAllCookies();
  }
}

}  // namespace kvx::qt
