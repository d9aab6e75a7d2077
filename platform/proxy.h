#pragma once
// The system's proxy for the program's own HTTP client, as the web engine uses it: the
// desktop's settings and the environment on Linux, the user's Internet settings, a PAC
// script or WPAD on Windows; and the logins that proxies and sites asked for, which the
// client shares with the engine's pages.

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

// A user name and password that a proxy or a site asked for.
struct Login {
  std::string user;
  std::string password;
  bool operator==(const Login&) const = default;
};

class ProxyLoginDialog {
 public:
  virtual ~ProxyLoginDialog() = default;
  // Asks the user for the name and password that `proxy` wants; `again` when the last
  // ones given were refused. No value when the user declined. Any thread but the UI
  // thread; waits for the answer.
  virtual std::optional<Login> ask(const std::string& proxy, bool again) = 0;
};

// The proxy logins the user gave this run, in memory only: the program's own downloads and
// the web engine's pages share them, so that each proxy's login is asked once. Any thread.
class ProxyLoginMemory {
 public:
  virtual ~ProxyLoginMemory() = default;
  virtual std::optional<Login> knownLogin(const std::string& proxy) = 0;
  // No value forgets the proxy's login (the user declined).
  virtual void keepLogin(const std::string& proxy, const std::optional<Login>& login) = 0;
};

// The logins that sites' pages were given this run (HTTP authentication), in memory only:
// the program's own requests to the same origin (an originOf text) send the last one when
// the server asks for it, as the page's own requests do. Any thread.
class SiteLoginMemory {
 public:
  virtual ~SiteLoginMemory() = default;
  // No value forgets the origin's login.
  virtual void keepSiteLogin(const std::string& origin, const std::optional<Login>& login) = 0;
};

}  // namespace kvx
