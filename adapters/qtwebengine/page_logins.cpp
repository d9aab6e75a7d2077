#include "adapters/qtwebengine/page_logins.h"

#include <QAuthenticator>
#include <QPointer>
#include <QSet>
#include <QUrl>
#include <QWebEnginePage>
#include <QWidget>
#include <map>
#include <optional>
#include <string>

#include "adapters/qt/qt_proxy.h"
#include "adapters/qt/string_utils.h"
#include "base/url.h"

namespace kvx::qt {

namespace {

// What was given to the engine this run. The engine keeps a login that works, so a
// question for one already given means it was refused.
std::map<std::string, Login>& givenForProxies() {
  static std::map<std::string, Login> given;  // proxy -> login
  return given;
}

QSet<QString>& askedForSites() {
  static QSet<QString> asked;  // origin and realm of the logins given
  return asked;
}

void fill(QAuthenticator* authenticator, const std::optional<Login>& login) {
  if (!login) {
    *authenticator = QAuthenticator();  // a null one cancels the request
    return;
  }
  authenticator->setUser(toQ(login->user));
  authenticator->setPassword(toQ(login->password));
}

// The proxy's address as the program's downloads name it ("http://host:port"), when the
// system's choice for `url` is the proxy the engine names; otherwise the engine's name.
std::string proxyName(ProxyResolver* proxies, const QUrl& url, const QString& proxyHost) {
  if (proxies) {
    const std::string chosen = proxies->proxyFor(fromQ(url.toString(QUrl::FullyEncoded)));
    if (!chosen.empty() && QUrl(toQ(chosen)).host().compare(proxyHost, Qt::CaseInsensitive) == 0)
      return chosen;
  }
  return fromQ(proxyHost);
}

void answerSite(QWidget* over, SiteLoginMemory* memory, const QUrl& url,
                QAuthenticator* authenticator) {
  std::string origin = originOf(fromQ(url.toString(QUrl::FullyEncoded)));
  if (origin.empty()) origin = fromQ(url.host());
  const QString key = toQ(origin) + QLatin1Char('\n') + authenticator->realm();
  const bool again = askedForSites().contains(key);
  const QString question =
      (again ? QStringLiteral("The site %1 refused the user name and password. Try again?")
             : QStringLiteral("The site %1 asks for a user name and password."))
          .arg(toQ(origin));
  const auto login = askLogin(question, over);
  // A question for a realm that was given a login means the login was refused; after a
  // declined one, the next question is a first one again.
  if (login)
    askedForSites().insert(key);
  else
    askedForSites().remove(key);
  // The last one given serves the downloads from the site; a declined question (another
  // realm, say) leaves it.
  if (memory && login) memory->keepSiteLogin(origin, login);
  fill(authenticator, login);
}

void answerProxy(QWidget* over, ProxyResolver* proxies, ProxyLoginMemory* memory, const QUrl& url,
                 QAuthenticator* authenticator, const QString& proxyHost) {
  const std::string proxy = proxyName(proxies, url, proxyHost);
  auto& given = givenForProxies();
  const auto before = given.find(proxy);
  std::optional<Login> login = memory ? memory->knownLogin(proxy) : std::nullopt;
  // One that the downloads got and the engine has not tried yet goes without a question.
  if (!login || (before != given.end() && before->second == *login)) {
    login = askLogin(proxyLoginQuestion(proxy, before != given.end()), over);
    if (memory) memory->keepLogin(proxy, login);
  }
  if (login)
    given[proxy] = *login;
  else
    given.erase(proxy);
  fill(authenticator, login);
}

}  // namespace

void answerLogins(QWebEnginePage* page, QWidget* window, ProxyResolver* proxies,
                  ProxyLoginMemory* proxyLogins, SiteLoginMemory* siteLogins) {
  QPointer<QWidget> over(window);
  const auto parent = [over] { return over ? over->window() : nullptr; };
  QObject::connect(page, &QWebEnginePage::authenticationRequired, page,
                   [parent, siteLogins](const QUrl& url, QAuthenticator* authenticator) {
                     answerSite(parent(), siteLogins, url, authenticator);
                   });
  QObject::connect(page, &QWebEnginePage::proxyAuthenticationRequired, page,
                   [parent, proxies, proxyLogins](const QUrl& url, QAuthenticator* authenticator,
                                                  const QString& proxyHost) {
                     answerProxy(parent(), proxies, proxyLogins, url, authenticator, proxyHost);
                   });
}

}  // namespace kvx::qt
