#include "adapters/qt/qt_proxy.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using kvx::qt::QtProxyResolver;

// The system's choice as the desktop gives it; here, without a desktop session, the
// environment's: its proxy, and no_proxy's hosts direct.
TEST(QtProxyResolverTest, TheEnvironmentsProxyAndItsExceptions) {
  setenv("http_proxy", "http://127.0.0.1:3128", 1);
  setenv("https_proxy", "http://127.0.0.1:3129", 1);
  setenv("no_proxy", "direct.test,127.0.0.2", 1);
  QtProxyResolver resolver;
  EXPECT_EQ(resolver.proxyFor("http://far.test/a"), "http://127.0.0.1:3128");
  EXPECT_EQ(resolver.proxyFor("https://far.test/a"), "http://127.0.0.1:3129");
  EXPECT_EQ(resolver.proxyFor("https://direct.test/a"), "");
  EXPECT_EQ(resolver.proxyFor("http://127.0.0.2:8080/a"), "");
  unsetenv("http_proxy");
  unsetenv("https_proxy");
  unsetenv("no_proxy");
}

}  // namespace
