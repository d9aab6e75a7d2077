// The user's proxy as WinHTTP reads it from the Internet settings in the registry, and the
// rules of its proxy and exception lists.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "adapters/win32/proxy_windows.h"
#include "base/windows_api.h"

namespace {

using kvx::win32::bypassed;
using kvx::win32::proxyFromList;

TEST(WindowsProxyTest, TheProxyListsAndExceptionsOfTheInternetSettings) {
  const struct {
    std::string list, scheme, proxy;
  } lists[] = {
      {"proxy.corp:3128", "https", "http://proxy.corp:3128"},
      {"http=p1:80;https=p2:8443", "https", "http://p2:8443"},
      {"http=p1:80 https=p2:8443", "http", "http://p1:80"},
      {"HTTPS=p2:8443;socks=s:1080", "http", "socks4a://s:1080"},
      {"ftp=f:21", "https", ""},
      {"", "http", ""},
  };
  for (const auto& c : lists) EXPECT_EQ(proxyFromList(c.list, c.scheme), c.proxy) << c.list;

  // Semicolon, space and tab all part the patterns here. <local> covers a host without a dot, and
  // letter case does not count.
  const std::string exceptions = "<local>; *.Corp.test\t10.*";
  EXPECT_TRUE(bypassed(exceptions, "intranet"));
  EXPECT_TRUE(bypassed(exceptions, "wiki.corp.TEST"));
  EXPECT_TRUE(bypassed(exceptions, "10.1.2.3"));
  // A pattern has to match the host to its end: *.Corp.test does not take a name that goes on
  // after corp.test.
  EXPECT_FALSE(bypassed(exceptions, "corp.test.example"));
  EXPECT_FALSE(bypassed(exceptions, "www.example.com"));
  // Without <local> in the list even a dotless name goes through the proxy.
  EXPECT_FALSE(bypassed("", "intranet"));
}

// The registry value that the Internet settings dialog writes: a header, then the proxy
// list, the exceptions and the script's address, each as a length and its bytes.
std::vector<std::uint8_t> connectionSettings(std::uint32_t flags, const std::string& proxy,
                                             const std::string& bypass) {
  std::vector<std::uint8_t> out;
  // Lowest byte first: 0x46 becomes 46 00 00 00.
  auto word = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  auto text = [&](const std::string& s) {
    word(static_cast<std::uint32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  };
  word(0x46);  // the format's version
  word(1);     // a change counter
  word(flags);
  text(proxy);
  text(bypass);
  text("");  // no script
  for (int i = 0; i < 8; ++i) word(0);
  return out;
}

TEST(WindowsProxyTest, EachAddressGetsTheProxyOfTheUsersInternetSettings) {
  const wchar_t* key =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
  HKEY connections = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                            &connections, nullptr),
            ERROR_SUCCESS);
  constexpr std::uint32_t kDirect = 1, kProxy = 2;
  // The flags are bits, here 1 | 2 = 3.
  const auto settings = connectionSettings(kDirect | kProxy, "127.0.0.1:3128", "*.direct.test;<local>");
  ASSERT_EQ(RegSetValueExW(connections, L"DefaultConnectionSettings", 0, REG_BINARY, settings.data(),
                           static_cast<DWORD>(settings.size())),
            ERROR_SUCCESS);

  kvx::win32::WinHttpProxyResolver resolver;
  EXPECT_EQ(resolver.proxyFor("https://far.test/a"), "http://127.0.0.1:3128");
  // The user name and port in the address do not alter the choice, and the schemeless entry serves
  // http as well as https.
  EXPECT_EQ(resolver.proxyFor("http://user@far.test:8080/a"), "http://127.0.0.1:3128");
  EXPECT_EQ(resolver.proxyFor("https://wiki.direct.test/a"), "");
  EXPECT_EQ(resolver.proxyFor("http://intranet/a"), "");

  // The same resolver is asked again after this write, so it must not keep the settings it read
  // earlier.
  const auto direct = connectionSettings(kDirect, "", "");
  RegSetValueExW(connections, L"DefaultConnectionSettings", 0, REG_BINARY, direct.data(),
                 static_cast<DWORD>(direct.size()));
  EXPECT_EQ(resolver.proxyFor("https://far.test/a"), "");
  RegDeleteValueW(connections, L"DefaultConnectionSettings");
  RegCloseKey(connections);
}

}  // namespace
