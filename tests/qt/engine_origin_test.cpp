// The engine's addresses reach the one origin rule as the engine writes them: where QUrl's
// own reading of a host differs (other scripts, IPv6, user info), the origin is still the
// text that the page bridge's script builds from window.location.

#include <gtest/gtest.h>

#include <QString>
#include <QUrl>

#include "adapters/qtwebengine/bridge_transport.h"

namespace {

TEST(EngineOriginTest, QUrlsGiveTheOriginThePageLocationGives) {
  struct Case {
    QUrl url;
    const char* origin;
  };
  const Case cases[] = {
      {QUrl(QStringLiteral("HTTPS://KVX.example.com/kvx")), "https://kvx.example.com:443"},
      {QUrl(QStringLiteral("http://kvx.example.com:80/")), "http://kvx.example.com:80"},
      {QUrl(QStringLiteral("https://kvx.example.com:8443/")), "https://kvx.example.com:8443"},
      // QUrl::host() gives these as "bücher.example" and "::1"; location.hostname does not.
      {QUrl(QStringLiteral("https://b\u00fccher.example/")), "https://xn--bcher-kva.example:443"},
      {QUrl(QStringLiteral("https://B\u00dcCHER.example/")), "https://xn--bcher-kva.example:443"},
      {QUrl(QStringLiteral("http://[::1]:8080/kvx")), "http://[::1]:8080"},
      {QUrl(QStringLiteral("https://user:secret@kvx.example.com/")), "https://kvx.example.com:443"},
      {QUrl(QStringLiteral("https://kvx.example.com/a b?c=<d>#e")), "https://kvx.example.com:443"},
      {QUrl(QStringLiteral("about:blank")), ""},
      {QUrl(QStringLiteral("data:text/html,<p>offline</p>")), ""},
      {QUrl(QStringLiteral("file:///etc/passwd")), ""},
      {QUrl(), ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kvx::qt::BridgeTransport::originOf(c.url), QString::fromUtf8(c.origin))
        << c.url.toString().toStdString();
}

}  // namespace
