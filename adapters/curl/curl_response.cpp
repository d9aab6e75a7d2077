#include "adapters/curl/curl_response.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <utility>

#include "adapters/curl/curl_cookies.h"
#include "adapters/curl/curl_failures.h"
#include "adapters/curl/http_rules.h"

namespace kvx::curl {
namespace {

constexpr long kMaxRedirects = 20;
constexpr long kReceiveBufferBytes = 64L * 1024;
constexpr int kPollMilliseconds = 1000;
constexpr const char* kProtocols = "http,https";
constexpr long kProxyLoginStatus = 407;
constexpr long kSiteLoginStatus = 401;
#ifdef _WIN32
constexpr unsigned long kLogonAuth = CURLAUTH_NEGOTIATE | CURLAUTH_NTLM;
#else
constexpr unsigned long kLogonAuth = CURLAUTH_NEGOTIATE;
#endif

using Clock = std::chrono::steady_clock;

// One transfer: an easy handle in a multi handle of its own, driven on the caller's
// thread. Body bytes go straight into the caller's buffer during read(); what a
// callback delivers beyond it waits in `spill_`, and a second piece pauses the transfer.
class CurlResponse : public HttpResponse {
 public:
  CurlResponse(const HttpRequest& request, std::string shown,
               std::shared_ptr<const std::string> caBlob,
               std::shared_ptr<CurlHttpClient::Live> live, const ProxyRoute& route)
      : live_(std::move(live)),
        route_(route),
        stop_(request.stop),
        shown_(std::move(shown)),
        follow_(request.followRedirects),
        wait_(std::max(1L, request.waitTimeoutSeconds)),
        caBlob_(std::move(caBlob)),
        easy_(curl_easy_init()),
        multi_(curl_multi_init()) {
    if (!easy_ || !multi_) throw HttpError("connect", "libcurl cannot make a transfer handle");
    errorText_[0] = '\0';
    configure(request);
    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK)
      throw HttpError("connect", "libcurl cannot start the transfer");
    added_ = true;
    std::lock_guard lock(live_->mutex);
    live_->multis.insert(multi_);
  }

  ~CurlResponse() override {
    {
      // Leaving the set comes first, so that cancelAll() cannot wake a handle being freed. The
      // easy handle is then detached before either handle is cleaned up, and the header list goes
      // last because the easy handle refers to it.
      std::lock_guard lock(live_->mutex);
      live_->multis.erase(multi_);
    }
    if (added_) curl_multi_remove_handle(multi_, easy_);
    if (easy_) curl_easy_cleanup(easy_);
    if (multi_) curl_multi_cleanup(multi_);
    curl_slist_free_all(headerList_);
  }

  CurlResponse(const CurlResponse&) = delete;
  CurlResponse& operator=(const CurlResponse&) = delete;

  void awaitHead() {
    driveUntil([this] { return headFinal_; });
    // A proxy's 407 or a server's 401 that libcurl did not answer with a further try, and
    // that had no body.
    if (!headFinal_ && done_ && result_ == CURLE_OK &&
        (status_ == kProxyLoginStatus || status_ == kSiteLoginStatus))
      headFinal_ = true;
    if (!headFinal_) {
      if (result_ != CURLE_OK) throwTransferError();
      throw HttpError("protocol", "the server sent no answer (" + shown_ + ")");
    }
  }

  int status() const override { return status_; }

  std::optional<std::string> header(std::string_view name) const override {
    return findHeader(headers_, name);
  }

  std::size_t read(char* buffer, std::size_t max) override {
    // Further down, 0 bytes mean the end of the body and could throw a stored failure, so a
    // request for nothing returns here.
    if (max == 0) return 0;
    // With 10 bytes waiting and a max of 16, these 10 are copied and the transfer is driven for
    // the other 6. With a max of 4 nothing is driven and 6 bytes stay.
    std::size_t got = std::min(max, spill_.size() - spillPos_);
    std::memcpy(buffer, spill_.data() + spillPos_, got);
    spillPos_ += got;
    if (got < max && !done_) {
      // The target is set before the resume because curl_easy_pause may call onWrite() itself. It
      // starts behind the bytes just copied, and spill_ is empty of unread bytes at this point.
      target_ = buffer;
      targetLen_ = got;
      targetCap_ = max;
      if (paused_) {
        // Cleared before the call, since the callback may pause again during it.
        paused_ = false;
        const CURLcode resumed = curl_easy_pause(easy_, CURLPAUSE_CONT);
        if (resumed != CURLE_OK && !done_) {
          done_ = true;
          result_ = resumed;
        }
      }
      driveUntil([this] { return targetLen_ == targetCap_; });
      got = targetLen_;
      // The buffer is the caller's and is forgotten after the read; with both lengths at 0,
      // takeBody() sees no room.
      target_ = nullptr;
      targetLen_ = targetCap_ = 0;
    }
    // Bytes that arrived before a failure are handed out first; the next read throws.
    if (got == 0 && done_ && result_ != CURLE_OK) throwTransferError();
    return got;
  }

 private:
  void configure(const HttpRequest& request) {
    auto set = [this](CURLoption option, auto value) {
      if (curl_easy_setopt(easy_, option, value) != CURLE_OK)
        throw HttpError("connect", "libcurl refused a transfer setting");
    };
    set(CURLOPT_URL, request.url.c_str());
    set(CURLOPT_PROTOCOLS_STR, kProtocols);
    set(CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_ERRORBUFFER, errorText_);
    set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    set(CURLOPT_HTTP_CONTENT_DECODING, 0L);
    set(CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (caBlob_) {
      curl_blob blob{const_cast<char*>(caBlob_->data()), caBlob_->size(), CURL_BLOB_NOCOPY};
      set(CURLOPT_CAINFO_BLOB, &blob);
    }
    set(CURLOPT_CONNECTTIMEOUT, static_cast<long>(wait_.count()));
    // The proxy's answer to CONNECT is not the server's: a 200 there with the server's 404
    // after it must read as 404.
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (route_.decided) {
      set(CURLOPT_PROXY, route_.proxy.c_str());  // "" goes direct, past the environment
      if (!route_.proxy.empty()) {
        if (route_.login) {
          set(CURLOPT_PROXYUSERNAME, route_.login->user.c_str());
          set(CURLOPT_PROXYPASSWORD, route_.login->password.c_str());
          set(CURLOPT_PROXYAUTH, static_cast<unsigned long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
        } else {
          // The user's own logon: GSS-API on Linux, SSPI (Negotiate, NTLM) on Windows.
          set(CURLOPT_PROXYUSERPWD, ":");
          set(CURLOPT_PROXYAUTH, static_cast<unsigned long>(kLogonAuth));
        }
      }
    }
    if (route_.siteLogin) {
      // Sent once the server asks, and only to the request's own host, port and scheme.
      set(CURLOPT_USERNAME, route_.siteLogin->user.c_str());
      set(CURLOPT_PASSWORD, route_.siteLogin->password.c_str());
      set(CURLOPT_HTTPAUTH, static_cast<unsigned long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
      set(CURLOPT_UNRESTRICTED_AUTH, 0L);
    }
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &CurlResponse::onProgress);
    set(CURLOPT_XFERINFODATA, this);

    if (request.cookies) {
      // libcurl's cookie engine of this handle sends each only where it matches, on every
      // hop; what the server sets on the way stays in the handle.
      for (const Cookie& cookie : request.cookies())
        if (auto line = cookieFileLine(cookie)) set(CURLOPT_COOKIELIST, line->c_str());
    }

    set(CURLOPT_HEADERFUNCTION, &CurlResponse::onHeader);
    set(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, &CurlResponse::onWrite);
    set(CURLOPT_WRITEDATA, this);

    const std::string& method = request.method;
    if (request.body) {
      body_ = *request.body;
      set(CURLOPT_POST, 1L);
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
      set(CURLOPT_POSTFIELDS, body_.data());
      if (method != "POST") set(CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method == "HEAD") {
      set(CURLOPT_NOBODY, 1L);
    } else if (method != "GET") {
      set(CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    for (const auto& [name, value] : request.headers) {
      // "Name;" is how libcurl sends a header with an empty value.
      std::string line = name;
      line += value.empty() ? ";" : ": ";
      line += value;
      append(line);
    }
    // Headers libcurl would add on its own; an empty "Name:" suppresses them.
    auto suppress = [&](const char* name) {
      if (!findHeader(request.headers, name)) append(std::string(name) + ":");
    };
    suppress("Accept");
    if (request.body) {
      suppress("Content-Type");
      suppress("Expect");
    }
    set(CURLOPT_HTTPHEADER, headerList_);
  }

  void append(const std::string& line) {
    curl_slist* grown = curl_slist_append(headerList_, line.c_str());
    if (!grown) throw HttpError("connect", "out of memory for the request headers");
    headerList_ = grown;
  }

  // Each call is one network wait: it fails when nothing moves for `wait_`. libcurl's
  // own low-speed check would average over several seconds and fire late.
  template <typename Satisfied>
  void driveUntil(Satisfied satisfied) {
    // The clock restarts with each call, so time the caller spends between reads does not count as
    // idle.
    lastProgress_ = Clock::now();
    while (!done_ && !satisfied()) {
      if (live_->cancelled.load(std::memory_order_acquire)) throwCancelled();
      if (stop_ && stop_->load(std::memory_order_acquire))
        throw HttpError("cancelled", "the transfer was cancelled");
      int running = 0;
      const CURLMcode performed = curl_multi_perform(multi_, &running);
      // A multi handle failure brings no result for the transfer, so it is recorded as a receive
      // error, which kindOf() maps to "read".
      if (performed != CURLM_OK) {
        done_ = true;
        result_ = CURLE_RECV_ERROR;
        std::snprintf(errorText_, CURL_ERROR_SIZE, "%s", curl_multi_strerror(performed));
        break;
      }
      int queued = 0;
      while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
          done_ = true;
          result_ = message->data.result;
        }
      }
      // Tested again before the idle check, so a transfer that has just finished or filled the
      // buffer neither times out nor sleeps.
      if (done_ || satisfied()) break;
      const auto idle = Clock::now() - lastProgress_;
      if (idle >= wait_) {
        // Recorded instead of thrown, so that read() can first return the bytes it already has.
        done_ = true;
        result_ = CURLE_OPERATION_TIMEDOUT;
        std::snprintf(errorText_, CURL_ERROR_SIZE, "nothing arrived for %ld seconds",
                      static_cast<long>(wait_.count()));
        break;
      }
      // The cast drops fractions, so a millisecond is added below: with 0.4 ms left the poll would
      // otherwise be 0 and the loop would spin. With 300 ms left it polls for 301, with 2500 ms
      // left for 1000.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wait_ - idle);
      curl_multi_poll(multi_, nullptr, 0,
                      static_cast<int>(std::min<long long>(left.count() + 1, kPollMilliseconds)),
                      nullptr);
    }
  }

  static int onProgress(void* self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    auto& r = *static_cast<CurlResponse*>(self);
    // libcurl also calls this when nothing has moved, so only a changed count restarts the idle
    // clock. Sent bytes count too, which keeps a long upload from looking idle.
    if (received != r.progressReceived_ || sent != r.progressSent_) {
      r.progressReceived_ = received;
      r.progressSent_ = sent;
      r.lastProgress_ = Clock::now();
    }
    // Any other value could make libcurl abort the transfer.
    return 0;
  }

  [[noreturn]] void throwTransferError() {
    long tunnel = 0;
    curl_easy_getinfo(easy_, CURLINFO_HTTP_CONNECTCODE, &tunnel);
    // Some proxies (tinyproxy) refuse a wrong login to CONNECT with 401: a tunnel's answer
    // is always the proxy's.
    if (tunnel == kProxyLoginStatus || tunnel == 401) throw ProxyLoginWanted{};
    if (tunnel >= 300)
      throw HttpError("proxy", "the proxy " + route_.proxy + " refused the connection with status " +
                                   std::to_string(tunnel) + " (" + shown_ + ")");
    long redirects = 0;
    curl_easy_getinfo(easy_, CURLINFO_REDIRECT_COUNT, &redirects);
    std::string detail = errorText_[0] ? errorText_ : curl_easy_strerror(result_);
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
    throw HttpError(kindOf(result_, redirects > 0), detail + " (" + shown_ + ")");
  }

  // libcurl passes one complete header line at a time and fails the transfer if the result differs
  // from the size.
  static std::size_t onHeader(char* data, std::size_t, std::size_t size, void* self) {
    static_cast<CurlResponse*>(self)->takeHeaderLine(std::string_view(data, size));
    return size;
  }

  void takeHeaderLine(std::string_view line) {
    lastProgress_ = Clock::now();
    if (headFinal_) return;  // trailers of a chunked body
    if (line.starts_with("HTTP/")) {
      headers_.clear();
      status_ = 0;
      const auto space = line.find(' ');
      if (space != std::string_view::npos) {
        for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
          status_ = status_ * 10 + (line[i] - '0');
      }
      return;
    }
    if (trimOws(line).empty()) {
      if (status_ >= 100 && status_ < 200) return;  // an interim answer; the real one follows
      // libcurl may answer a proxy's 407 with a login itself; a 407 it leaves as it is ends
      // with its body or the transfer (awaitHead).
      if (status_ == kProxyLoginStatus && route_.decided && !route_.proxy.empty()) return;
      // So may it a server's 401 with the site's login.
      if (status_ == kSiteLoginStatus && route_.siteLogin) return;
      // libcurl follows every 3xx answer that names a location.
      const auto location = findHeader(headers_, "Location");
      if (follow_ && status_ >= 300 && status_ < 400 && location && !location->empty()) return;
      headFinal_ = true;
      return;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !headers_.empty()) {
      auto& value = headers_.back().second;
      value += ' ';
      value += trimOws(line);
      return;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    headers_.emplace_back(std::string(line.substr(0, colon)),
                          std::string(trimOws(line.substr(colon + 1))));
  }

  static std::size_t onWrite(char* data, std::size_t, std::size_t size, void* self) {
    return static_cast<CurlResponse*>(self)->takeBody(data, size);
  }

  // Takes a piece whole or not at all: after a pause libcurl delivers the same piece again, so
  // nothing may be copied before pausing.
  std::size_t takeBody(const char* data, std::size_t size) {
    if (size == 0) return 0;
    // Body bytes show that the head is over, even one that takeHeaderLine() left open as a
    // redirect.
    headFinal_ = true;
    const std::size_t room = targetCap_ - targetLen_;
    const bool spillHeld = spillPos_ < spill_.size();
    if (room == 0 && spillHeld) {
      paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    // With room for 6 and a piece of 10, 6 bytes go to the caller and 4 to spill_; the next piece
    // then finds no room and unread spill, and pauses.
    const std::size_t direct = std::min(room, size);
    if (direct > 0) {
      std::memcpy(target_ + targetLen_, data, direct);
      targetLen_ += direct;
    }
    if (direct < size) {
      if (!spillHeld) {
        // All of spill_ has been read, so it starts afresh instead of growing with the body.
        spill_.clear();
        spillPos_ = 0;
      }
      spill_.append(data + direct, size - direct);
    }
    return size;
  }

  std::shared_ptr<CurlHttpClient::Live> live_;
  ProxyRoute route_;  // its texts live as long as the handle that points at them
  std::shared_ptr<const std::atomic<bool>> stop_;
  std::string shown_;
  bool follow_;
  std::chrono::seconds wait_;
  std::shared_ptr<const std::string> caBlob_;
  CURL* easy_;
  CURLM* multi_;
  bool added_ = false;
  // libcurl keeps pointers to this list, to body_ and to errorText_, so they must last until the
  // easy handle is cleaned up.
  curl_slist* headerList_ = nullptr;
  std::string body_;
  char errorText_[CURL_ERROR_SIZE];

  int status_ = 0;
  Headers headers_;
  bool headFinal_ = false;
  bool done_ = false;
  CURLcode result_ = CURLE_OK;

  char* target_ = nullptr;
  std::size_t targetLen_ = 0;
  std::size_t targetCap_ = 0;
  // Bytes from spillPos_ on are still owed to the caller, ahead of anything that arrives later.
  std::string spill_;
  std::size_t spillPos_ = 0;
  bool paused_ = false;

  Clock::time_point lastProgress_;
  curl_off_t progressReceived_ = 0;
  curl_off_t progressSent_ = 0;
};

}  // namespace

void throwCancelled() {
  throw HttpError("cancelled", "the transfer was cancelled: the program is ending");
}

std::unique_ptr<HttpResponse> startTransfer(const HttpRequest& request, std::string shown,
                                            std::shared_ptr<const std::string> caBlob,
                                            std::shared_ptr<CurlHttpClient::Live> live,
                                            const ProxyRoute& route) {
  auto response = std::make_unique<CurlResponse>(request, std::move(shown), std::move(caBlob),
                                                 std::move(live), route);
  response->awaitHead();
  return response;
}

}  // namespace kvx::curl
