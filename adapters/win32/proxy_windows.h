#pragma once
// The user's proxy on Windows, as WinHTTP reads it: the Internet settings (a proxy list and
// its exceptions), a PAC script they name, or WPAD when they ask to detect it. Windows only.

#include <string>

#include "platform/proxy.h"

namespace kvx::win32 {

class WinHttpProxyResolver : public ProxyResolver {
 public:
  std::string proxyFor(const std::string& url) override;
};

// From a WinHTTP proxy list ("host:port", or "http=host:port;https=host:port;socks=host:port",
// entries apart by ';' or white space), the proxy for an address of `scheme`, as libcurl
// takes it; empty for none.
std::string proxyFromList(const std::string& list, const std::string& scheme);

// Whether `host` is an exception of a WinHTTP bypass list ("<local>" for names without a
// dot, '*' as a wildcard, entries apart by ';' or white space), matched without regard to
// case.
bool bypassed(const std::string& bypassList, const std::string& host);

}  // namespace kvx::win32
