// The one origin rule: the text that the bridge's gate, the window policy and the downloads
// compare, on the addresses where a browser's reading and a plain split part ways.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "base/url.h"

namespace {

using kvx::originOf;
using kvx::sameOrigin;

TEST(OriginTest, SchemeHostAndPortAsThePageLocationNamesThem) {
  struct Case {
    const char* address;
    const char* origin;  // empty: no origin
  };
  const Case cases[] = {
      {"https://kvx.example.com/kvx", "https://kvx.example.com:443"},
      {"http://kvx.example.com/kvx?a=1#b", "http://kvx.example.com:80"},
      {"HTTPS://KVX.Example.COM/Kvx", "https://kvx.example.com:443"},
      {"https://kvx.example.com:443/", "https://kvx.example.com:443"},
      {"https://kvx.example.com:8443/", "https://kvx.example.com:8443"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://[::1]:8080/kvx", "http://[::1]:8080"},
      // Only pages' schemes have their default port filled in, as the page's script does.
      {"ftp://files.example.com/a", "ftp://files.example.com:"},
      {"ftp://files.example.com:21/a", "ftp://files.example.com:21"},
      {"kvx-other://kvx.example.com/a", "kvx-other://kvx.example.com:"},
      // User name and password belong to no origin; what follows '@' is the host.
      {"https://user:secret@kvx.example.com/", "https://kvx.example.com:443"},
      {"https://kvx.example.com@evil.test/kvx", "https://evil.test:443"},
      {"https://kvx.example.com.evil.test/kvx", "https://kvx.example.com.evil.test:443"},
      // The engine hands over punycode, which stays as it is.
      {"https://XN--BCHER-KVA.example/", "https://xn--bcher-kva.example:443"},
      // Addresses without a host have no origin, so none of them equals another.
      {"about:blank", ""},
      {"about:blank#blocked", ""},
      {"data:text/html,<p>hi</p>", ""},
      {"mailto:someone@example.org", ""},
      {"javascript:alert(1)", ""},
      {"file:///etc/passwd", ""},
      {"blob:https://kvx.example.com/0b1c", ""},
      {"ms-msdt:/id PCWDiagnostic", ""},
      {"", ""},
      {"not an address", ""},
      {"/kvx/relative", ""},
      // curl alone would read these as https://kvx.example.com and a scheme "1a".
      {"https:/kvx.example.com/kvx", ""},
      {"1a://kvx.example.com/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(originOf(c.address), c.origin) << c.address;
}

TEST(OriginTest, TwoAddressesShareAnOriginOnlyWhenBothHaveOne) {
  EXPECT_TRUE(sameOrigin("https://kvx.example.com/a", "HTTPS://kvx.EXAMPLE.com:443/b?c"));
  EXPECT_FALSE(sameOrigin("https://kvx.example.com/", "http://kvx.example.com/"));
  EXPECT_FALSE(sameOrigin("https://kvx.example.com/", "https://kvx.example.com:8443/"));
  EXPECT_FALSE(sameOrigin("about:blank", "about:blank"));
  EXPECT_FALSE(sameOrigin("data:text/html,a", "data:text/html,a"));
  EXPECT_FALSE(sameOrigin("", ""));

  EXPECT_TRUE(kvx::hasOrigin("HTTPS://kvx.example.com/kvx", "https://kvx.example.com:443"));
  EXPECT_FALSE(kvx::hasOrigin("https://kvx.example.com.evil.test/", "https://kvx.example.com:443"));
  EXPECT_FALSE(kvx::hasOrigin("data:text/html,a", ""));  // no start origin matches nothing
  EXPECT_FALSE(kvx::hasOrigin("", ""));
}

TEST(OriginTest, SchemesAreReadAsBrowsersReadThem) {
  const std::pair<const char*, const char*> cases[] = {
      {"HTTPS://kvx.example.com/", "https"},
      {"MailTo:a@example.org", "mailto"},
      {"ms-msdt:/id PCWDiagnostic", "ms-msdt"},
      {"web+kvx:x", "web+kvx"},
      {"about:blank#blocked", "about"},
      {"data:,", "data"},
      {"", ""},
      {"/kvx/relative:x", ""},
      {"1abc:x", ""},
      {"a b:c", ""},
      {":no-scheme", ""},
      {"no-colon", ""},
  };
  for (auto [address, scheme] : cases) EXPECT_EQ(kvx::schemeOf(address), scheme) << address;
}

}  // namespace
