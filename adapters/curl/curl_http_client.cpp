/*
 * Answers requests for data: addresses from memory and sends http and https ones through libcurl.
 * send() checks the address and the request, takes a proxy and known logins from routeFor(), and
 * starts the transfer again with a login from newLogin() while the proxy refuses. The login maps
 * are shared between threads under proxyMutex_. useSystemProxies() sets its pointers without a
 * lock, which is why it has to come before the first send().
 */
#include "adapters/curl/curl_http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "adapters/curl/ca_bundle.h"
#include "adapters/curl/curl_failures.h"
#include "adapters/curl/curl_response.h"
#include "adapters/curl/data_url.h"
#include "adapters/curl/http_rules.h"
#include "base/url.h"

namespace kvx {
namespace {

void initCurlOnce() {
  // A function-local static is initialised once even when several threads construct clients
  // together; a failure is kept, so each later construction throws too.
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (result != CURLE_OK)
    throw HttpError("connect", std::string("libcurl cannot start: ") + curl_easy_strerror(result));
}

// A data: address, answered from memory.
class MemoryResponse : public HttpResponse {
 public:
  explicit MemoryResponse(DataUrl data) : data_(std::move(data)) {
    // Built from data_, as the parameter has been moved from by now.
    headers_ = {{"Content-Type", data_.mediaType},
                {"Content-Length", std::to_string(data_.bytes.size())}};
  }
  int status() const override { return 200; }
  std::optional<std::string> header(std::string_view name) const override {
    return curl::findHeader(headers_, name);
  }
  std::size_t read(char* buffer, std::size_t max) override {
    // position_ never passes the size, so the subtraction cannot wrap. Ten bytes read with a max
    // of 4 come as 4, 4, 2 and then 0, the end.
    const std::size_t n = std::min(max, data_.bytes.size() - position_);
    std::memcpy(buffer, data_.bytes.data() + position_, n);
    position_ += n;
    return n;
  }

 private:
  DataUrl data_;
  curl::Headers headers_;
  std::size_t position_ = 0;
};

constexpr int kMaxLoginQuestions = 3;

std::string hostOf(CURLU* url) {
  char* host = nullptr;
  std::string out;
  if (curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK && host) out = host;
  // curl_url_get hands out an allocated copy that the caller must free; null is accepted here.
  curl_free(host);
  return out;
}

}  // namespace

void CurlHttpClient::useSystemProxies(ProxyResolver* resolver, ProxyLoginDialog* logins, Log* log) {
  proxies_ = resolver;
  loginDialog_ = logins;
  log_ = log;
}

curl::ProxyRoute CurlHttpClient::routeFor(const std::string& url) {
  curl::ProxyRoute route;
  {
    // Looked up before the resolver check, so a site login also applies to a client without a
    // resolver. The lock ends with this block and is not held while the resolver works.
    std::lock_guard lock(proxyMutex_);
    if (!siteLogins_.empty())
      if (auto known = siteLogins_.find(originOf(url)); known != siteLogins_.end())
        route.siteLogin = known->second;
  }
  if (!proxies_) return route;
  route.decided = true;
  route.proxy = proxies_->proxyFor(url);
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
  std::string host;
  if (parsed && curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK)
    host = hostOf(parsed.get());
  std::lock_guard lock(proxyMutex_);
  if (auto known = logins_.find(route.proxy); known != logins_.end()) route.login = known->second;
  // A new host starts with an empty text, which `said` never is, so its first route is logged and
  // later ones only when they differ.
  auto& shown = shownRoute_[host];
  const std::string said = route.proxy.empty() ? "direct" : route.proxy;
  if (shown != said) {
    shown = said;
    if (log_) log_->line("Proxy for " + host + ": " + said);
  }
  return route;
}

std::optional<Login> CurlHttpClient::newLogin(const std::string& proxy,
                                              const std::optional<Login>& refused) {
  // Held while the dialog is open, so other transfers that need a login queue here; proxyMutex_
  // stays free for those that need none. Always taken before proxyMutex_.
  std::lock_guard asking(askMutex_);
  {
    std::lock_guard lock(proxyMutex_);
    // Two transfers refused with login A: the first asks and stores B, the second then finds B,
    // which differs from A, and takes it without a question. With nothing refused, any stored
    // login will do.
    if (auto known = logins_.find(proxy); known != logins_.end() && known->second != refused)
      return known->second;  // given to another transfer while this one waited
  }
  if (!loginDialog_) return std::nullopt;
  auto login = loginDialog_->ask(proxy, refused.has_value());
  // No answer from the dialog also removes the refused login from the map.
  keepLogin(proxy, login);
  return login;
}

std::optional<Login> CurlHttpClient::knownLogin(const std::string& proxy) {
  std::lock_guard lock(proxyMutex_);
  if (auto known = logins_.find(proxy); known != logins_.end()) return known->second;
  return std::nullopt;
}

void CurlHttpClient::keepLogin(const std::string& proxy, const std::optional<Login>& login) {
  std::lock_guard lock(proxyMutex_);
  if (login)
    logins_[proxy] = *login;
  else
    logins_.erase(proxy);
}

void CurlHttpClient::keepSiteLogin(const std::string& origin, const std::optional<Login>& login) {
  if (origin.empty()) return;
  std::lock_guard lock(proxyMutex_);
  if (login)
    siteLogins_[origin] = *login;
  else
    siteLogins_.erase(origin);
}

CurlHttpClient::CurlHttpClient(std::string extraCaBundle)
    : extraCaBundle_(std::move(extraCaBundle)), live_(std::make_shared<Live>()) {
  initCurlOnce();
  if (!extraCaBundle_.empty()) caBlob_ = curl::caBundleWith(extraCaBundle_, caError_);
}

CurlHttpClient::~CurlHttpClient() = default;

void CurlHttpClient::cancelAll() {
  // Set before the wakeups: a transfer that registers after the loop sees the flag before it
  // waits. Nothing here clears it, so later sends fail as well.
  live_->cancelled.store(true, std::memory_order_release);
  // A response leaves the set under this mutex before it frees its handle, so each handle woken
  // here is still alive.
  std::lock_guard lock(live_->mutex);
  for (CURLM* multi : live_->multis) curl_multi_wakeup(multi);
}

std::unique_ptr<HttpResponse> CurlHttpClient::send(const HttpRequest& request) {
  if (live_->cancelled.load(std::memory_order_acquire)) curl::throwCancelled();
  const auto scheme = curl::schemeOf(request.url);
  if (!scheme) throw HttpError("url", "the address is not absolute (it names no scheme)");
  if (*scheme == "data") {
    auto data = decodeDataUrl(request.url);
    if (!data) throw HttpError("url", "the data: address is malformed (no \",\" or bad Base64)");
    return std::make_unique<MemoryResponse>(std::move(*data));
  }
  if (*scheme != "http" && *scheme != "https")
    throw HttpError("scheme", "the address scheme \"" + *scheme +
                                  "\" is not supported; only http, https and data are");
  curl::checkRequest(request);
  // Stops plain http requests too, but data: addresses have been answered above.
  if (!caError_.empty()) throw HttpError("tls", caError_);

  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
  if (!parsed) throw HttpError("connect", "libcurl cannot parse addresses");
  if (const CURLUcode bad = curl_url_set(parsed.get(), CURLUPART_URL, request.url.c_str(), 0);
      bad != CURLUE_OK)
    throw HttpError("url", std::string("the address cannot be used: ") + curl_url_strerror(bad));

  const std::string shown = curl::shownAddress(parsed.get());
  curl::ProxyRoute route = routeFor(request.url);
  for (int asked = 0;; ++asked) {
    try {
      auto response = curl::startTransfer(request, shown, caBlob_, live_, route);
      // A plain http request gets the proxy's 407 as its response, a tunnel throws
      // ProxyLoginWanted; both lead to the question below. Without a proxy in the route, a 407
      // goes to the caller.
      if (route.proxy.empty() || response->status() != 407) return response;
    } catch (const curl::ProxyLoginWanted&) {
    }
    // The proxy wants a login, or refused the one given: ask (again), a few times at most.
    std::optional<Login> login;
    // With a limit of 3, `asked` 0, 1 and 2 may each bring a login, so a fourth refused transfer
    // ends in the error.
    if (asked < kMaxLoginQuestions) login = newLogin(route.proxy, route.login);
    if (!login)
      throw HttpError("proxy", "the proxy " + route.proxy + " asks for a user name and password" +
                                   (route.login ? ", and refused the ones given" : "") + " (" +
                                   shown + ")");
    route.login = std::move(login);
  }
}

}  // namespace kvx
