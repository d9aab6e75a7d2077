/*
 * Turns the system's proxy choice for a URL into the text form libcurl takes, and asks the user
 * for logins. proxyFor walks Qt's list in order and returns the first usable entry, or empty text
 * for a direct connection. QtProxyLoginDialog::ask words the question and runs askLogin on the UI
 * thread, waiting there for the user's answer.
 */
#include "adapters/qt/qt_proxy.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkProxyFactory>
#include <QUrl>

#include "adapters/qt/dispatcher.h"
#include "adapters/qt/string_utils.h"
#include "adapters/qt/test_hooks.h"
#include "app/settings.h"

namespace kvx::qt {

std::string QtProxyResolver::proxyFor(const std::string& url) {
  const QNetworkProxyQuery query(QUrl(toQ(url)));
  for (const QNetworkProxy& proxy : QNetworkProxyFactory::systemProxyForQuery(query)) {
    QString scheme;
    switch (proxy.type()) {
      case QNetworkProxy::NoProxy:
      case QNetworkProxy::DefaultProxy:
        // A direct connection is a choice like the others, so it ends the search even if proxies
        // follow in the list.
        return {};
      case QNetworkProxy::HttpProxy:
      case QNetworkProxy::HttpCachingProxy:
        scheme = QStringLiteral("http");
        break;
      case QNetworkProxy::Socks5Proxy:
        scheme = QStringLiteral("socks5h");  // the proxy resolves the host, as the engine's does
        break;
      default:
        continue;  // a kind libcurl cannot use: the next choice
    }
    QString host = proxy.hostName();
    if (host.contains(QLatin1Char(':'))) host = QLatin1Char('[') + host + QLatin1Char(']');
    // Port 0 means that none was given; 1080 is libcurl's own default for proxies.
    return fromQ(scheme + QStringLiteral("://") + host + QLatin1Char(':') +
                 QString::number(proxy.port() ? proxy.port() : 1080));
  }
  return {};
}

QString proxyLoginQuestion(const std::string& proxy, bool again) {
  return (again ? QStringLiteral("The proxy %1 refused the user name and password. Try again?")
                : QStringLiteral("The proxy %1 asks for a user name and password."))
      .arg(toQ(proxy));
}

std::optional<Login> askLogin(const QString& question, QWidget* parent) {
#ifdef KVX_TEST_HOOKS
  if (auto answer = testLoginAnswer(fromQ(question))) {
    // Two levels of optional: an empty outer one means no prepared answer, so the dialog follows;
    // an empty inner one means that the user declines.
    if (!*answer) return std::nullopt;
    // Only the first colon splits, so "ann:a:b" gives the user "ann" and the password "a:b".
    // Without a colon the whole text is the user name.
    const auto colon = (*answer)->find(':');
    return Login{(*answer)->substr(0, colon),
                 colon == std::string::npos ? std::string() : (*answer)->substr(colon + 1)};
  }
#endif
  QDialog dialog(parent);
  dialog.setWindowTitle(QString::fromUtf8(kWindowTitle));
  auto* form = new QFormLayout(&dialog);
  form->addRow(new QLabel(question));
  auto* user = new QLineEdit;
  auto* password = new QLineEdit;
  password->setEchoMode(QLineEdit::Password);
  form->addRow(QStringLiteral("User name:"), user);
  form->addRow(QStringLiteral("Password:"), password);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  form->addRow(buttons);
  // Closing the window counts as declining too, since QDialog treats it as a rejection.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return Login{fromQ(user->text()), fromQ(password->text())};
}

std::optional<Login> QtProxyLoginDialog::ask(const std::string& proxy, bool again) {
  const QString question = proxyLoginQuestion(proxy, again);
  return runOnUi([&] { return askLogin(question); });
}

}  // namespace kvx::qt
