#pragma once
// The HTTP client over libcurl: http and https only, certificates verified against the
// system's roots, no content coding asked for; data: addresses are decoded here too.
// Floor adapters/, above the core: implements platform/http.h; sees platform/ and base/.

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/http.h"
#include "platform/platform.h"
#include "platform/proxy.h"

namespace kvx {

namespace curl {
struct ProxyRoute;
}

// send() may be called from several threads at once; each response belongs to the
// thread that sent it and drives its transfer only inside send() and read(), so an
// unread response holds at most one buffer of body and the connection waits.
class CurlHttpClient : public HttpClient, public ProxyLoginMemory, public SiteLoginMemory {
 public:
  // `extraCaBundle`: a PEM file whose certificates are trusted besides the system's
  // (test builds only; empty for none). Read once, here; a file that cannot be read
  // makes every later send() fail with kind "tls".
  explicit CurlHttpClient(std::string extraCaBundle = {});
  // With a resolver, every address goes through the proxy the system chooses for it, or
  // direct (libcurl's own reading of the environment is then off); the log says which for
  // each host, when it changes. A proxy that wants a user name and password has them asked
  // once a run (again after a refusal) through `logins`, and kept in memory only. Before
  // the first send().
  void useSystemProxies(ProxyResolver* resolver, ProxyLoginDialog* logins, Log* log);
  ~CurlHttpClient() override;
  std::unique_ptr<HttpResponse> send(const HttpRequest& request) override;
  // Wakes every transfer under way, which then fails with kind "cancelled".
  void cancelAll() override;
  std::optional<Login> knownLogin(const std::string& proxy) override;
  void keepLogin(const std::string& proxy, const std::optional<Login>& login) override;
  void keepSiteLogin(const std::string& origin, const std::optional<Login>& login) override;

  struct Live;

 private:
  curl::ProxyRoute routeFor(const std::string& url);
  // Asks for the login of `proxy`, unless another transfer got a newer one meanwhile.
  std::optional<Login> newLogin(const std::string& proxy, const std::optional<Login>& refused);

  ProxyResolver* proxies_ = nullptr;
  ProxyLoginDialog* loginDialog_ = nullptr;
  Log* log_ = nullptr;
  std::mutex proxyMutex_;                          // guards the three maps below
  std::map<std::string, std::string> shownRoute_;  // host -> the proxy last logged for it
  std::map<std::string, Login> logins_;            // proxy -> the login that the user gave
  std::map<std::string, Login> siteLogins_;        // origin -> the login its page was given
  std::mutex askMutex_;                            // one login question at a time
  std::string extraCaBundle_;
  std::shared_ptr<const std::string> caBlob_;  // system roots + extra; null without extra
  std::string caError_;
  std::shared_ptr<Live> live_;
};

}  // namespace kvx
