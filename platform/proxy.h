#pragma once
// The system's proxy for the program's own HTTP client, as the web engine uses it: the
// desktop's settings and the environment on Linux, the user's Internet settings, a PAC
// script or WPAD on Windows.

#include <optional>
#include <string>

namespace kvx {

class ProxyResolver {
 public:
  virtual ~ProxyResolver() = default;
  // The proxy the system chooses for `url`: empty for a direct connection, otherwise an
  // address libcurl takes ("http://host:port", "socks5h://host:port"), without any
  // credentials. Any thread; may take as long as a PAC script does.
  virtual std::string proxyFor(const std::string& url) = 0;
};

struct ProxyLogin {
  std::string user;
  std::string password;
};

class ProxyLoginDialog {
 public:
  virtual ~ProxyLoginDialog() = default;
  // Asks the user for the name and password that `proxy` wants; `again` when the last
  // ones given were refused. No value when the user declined. Any thread but the UI
  // thread; waits for the answer.
  virtual std::optional<ProxyLogin> ask(const std::string& proxy, bool again) = 0;
};

// The proxy logins the user gave this run, in memory only: the program's own downloads and
// the web engine's pages share them, so that each proxy's login is asked once. Any thread.
class ProxyLoginMemory {
 public:
  virtual ~ProxyLoginMemory() = default;
  virtual std::optional<ProxyLogin> knownLogin(const std::string& proxy) = 0;
  // No value forgets the proxy's login (the user declined).
  virtual void keepLogin(const std::string& proxy, const std::optional<ProxyLogin>& login) = 0;
};

}  // namespace kvx
