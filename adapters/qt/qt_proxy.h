#pragma once
// The system's proxies for the program's own HTTP client, through Qt's reading of them
// (libproxy on Linux: the environment, the desktop's settings, PAC; the Windows build uses
// adapters/win32's WinHTTP reading, which its tests run), and the question for a proxy's
// login.

#include "platform/proxy.h"

namespace kvx::qt {

class QtProxyResolver : public ProxyResolver {
 public:
  std::string proxyFor(const std::string& url) override;
};

// A modal dialog of the program ("KVX") with a user name and a password field.
class QtProxyLoginDialog : public ProxyLoginDialog {
 public:
  std::optional<ProxyLogin> ask(const std::string& proxy, bool again) override;
};

}  // namespace kvx::qt
