#pragma once
// One HTTP(S) transfer of the client, driven by libcurl on the calling thread.

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "adapters/curl/curl_http_client.h"
#include "platform/http.h"
#include "platform/proxy.h"

namespace kvx {

// The transfers of one client that are under way, so that cancelAll() can wake them.
struct CurlHttpClient::Live {
  std::mutex mutex;
  std::atomic<bool> cancelled{false};
  std::set<CURLM*> multis;  // guarded by mutex
};

namespace curl {

// How a transfer reaches its server. Without `decided`, libcurl's own reading of the
// environment stands (a client given no proxy resolver).
struct ProxyRoute {
  bool decided = false;
  std::string proxy;                 // empty: direct, whatever the environment says
  std::optional<Login> login;        // Basic or Digest; without one, the user's own logon
  // The login that a page of the request's origin was given, sent (Basic or Digest) when
  // the server asks for it; never to another host that a redirect leads to.
  std::optional<Login> siteLogin;
};

// The proxy asked for a user name and password, or refused the ones given (HTTP 407 to
// the tunnel of an https address; a plain http address gets the 407 as its answer).
struct ProxyLoginWanted {};

// Throws the HttpError of a transfer that cancelAll() woke (kind "cancelled").
[[noreturn]] void throwCancelled();

// Starts `request` (checked already; `shown`: its address as errors show it) and returns
// once the final head has arrived. `caBlob`: the trusted certificates, null for the
// system's. Throws HttpError.
// Throws ProxyLoginWanted when the proxy of `route` wants a login for the tunnel.
std::unique_ptr<HttpResponse> startTransfer(const HttpRequest& request, std::string shown,
                                            std::shared_ptr<const std::string> caBlob,
                                            std::shared_ptr<CurlHttpClient::Live> live,
                                            const ProxyRoute& route = {});

}  // namespace curl
}  // namespace kvx
