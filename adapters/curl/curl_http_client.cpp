#include "adapters/curl/curl_http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "adapters/curl/data_url.h"
#include "base/ascii.h"

namespace kvx {
namespace {

constexpr long kMaxRedirects = 20;
constexpr long kReceiveBufferBytes = 64L * 1024;
constexpr int kPollMilliseconds = 1000;
constexpr const char* kProtocols = "http,https";
constexpr const char* kCancelledText = "the transfer was cancelled: the program is ending";

using Headers = std::vector<std::pair<std::string, std::string>>;
using Clock = std::chrono::steady_clock;

void initCurlOnce() {
  static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (result != CURLE_OK)
    throw HttpError("connect", std::string("libcurl cannot start: ") + curl_easy_strerror(result));
}

std::string_view trimOws(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

std::optional<std::string> findHeader(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (equalsIgnoringAsciiCase(key, name)) return value;
  return std::nullopt;
}

bool isTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), isTokenChar);
}

// The scheme of an absolute address (RFC 3986, section 3.1), in lower case.
std::optional<std::string> schemeOf(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
  std::string scheme;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = url[i];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!alpha && !(i > 0 && other)) return std::nullopt;
    scheme.push_back(asciiLower(c));
  }
  return scheme;
}

// The address as errors may show it: no user information, query or fragment, which
// can carry credentials.
std::string shownAddress(CURLU* url) {
  auto part = [url](CURLUPart which) {
    char* text = nullptr;
    std::string out;
    if (curl_url_get(url, which, &text, 0) == CURLUE_OK && text) out = text;
    curl_free(text);
    return out;
  };
  std::string shown = part(CURLUPART_SCHEME) + "://" + part(CURLUPART_HOST);
  if (const auto port = part(CURLUPART_PORT); !port.empty()) shown += ":" + port;
  return shown + part(CURLUPART_PATH);
}

std::string readFile(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  ok = static_cast<bool>(in) || in.eof();
  return text.str();
}

std::string systemCaBundlePath() {
  std::string path;
#if LIBCURL_VERSION_NUM >= 0x075400
  if (CURL* probe = curl_easy_init()) {
    char* info = nullptr;
    if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &info) == CURLE_OK && info) path = info;
    curl_easy_cleanup(probe);
  }
#endif
  return path;
}

const char* kindOf(CURLcode code, bool redirected) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      return redirected ? "redirect" : "protocol";
    case CURLE_URL_MALFORMAT:
      return redirected ? "redirect" : "url";
    case CURLE_TOO_MANY_REDIRECTS:
      return "redirect";
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return "connect";
    case CURLE_OPERATION_TIMEDOUT:
      return "timeout";
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      return "read";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return "tls";
    default:
      return "protocol";
  }
}

// A data: address, answered from memory.
class MemoryResponse : public HttpResponse {
 public:
  explicit MemoryResponse(DataUrl data) : data_(std::move(data)) {
    headers_ = {{"Content-Type", data_.mediaType},
                {"Content-Length", std::to_string(data_.bytes.size())}};
  }
  int status() const override { return 200; }
  std::optional<std::string> header(std::string_view name) const override {
    return findHeader(headers_, name);
  }
  std::size_t read(char* buffer, std::size_t max) override {
    const std::size_t n = std::min(max, data_.bytes.size() - position_);
    std::memcpy(buffer, data_.bytes.data() + position_, n);
    position_ += n;
    return n;
  }

 private:
  DataUrl data_;
  Headers headers_;
  std::size_t position_ = 0;
};

}  // namespace

// The transfers of one client that are under way, so that cancelAll() can wake them.
struct CurlHttpClient::Live {
  std::mutex mutex;
  std::atomic<bool> cancelled{false};
  std::set<CURLM*> multis;  // guarded by mutex
};

namespace {

[[noreturn]] void throwCancelled() { throw HttpError("cancelled", kCancelledText); }

// One transfer: an easy handle in a multi handle of its own, driven on the caller's
// thread. Body bytes go straight into the caller's buffer during read(); what a
// callback delivers beyond it waits in `spill_`, and a second piece pauses the transfer.
class CurlResponse : public HttpResponse {
 public:
  CurlResponse(const HttpRequest& request, std::string shown,
               std::shared_ptr<const std::string> caBlob,
               std::shared_ptr<CurlHttpClient::Live> live)
      : live_(std::move(live)),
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
    if (max == 0) return 0;
    std::size_t got = std::min(max, spill_.size() - spillPos_);
    std::memcpy(buffer, spill_.data() + spillPos_, got);
    spillPos_ += got;
    if (got < max && !done_) {
      target_ = buffer;
      targetLen_ = got;
      targetCap_ = max;
      if (paused_) {
        paused_ = false;
        const CURLcode resumed = curl_easy_pause(easy_, CURLPAUSE_CONT);
        if (resumed != CURLE_OK && !done_) {
          done_ = true;
          result_ = resumed;
        }
      }
      driveUntil([this] { return targetLen_ == targetCap_; });
      got = targetLen_;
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
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &CurlResponse::onProgress);
    set(CURLOPT_XFERINFODATA, this);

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
    lastProgress_ = Clock::now();
    while (!done_ && !satisfied()) {
      if (live_->cancelled.load(std::memory_order_acquire)) throwCancelled();
      if (stop_ && stop_->load(std::memory_order_acquire))
        throw HttpError("cancelled", "the transfer was cancelled");
      int running = 0;
      const CURLMcode performed = curl_multi_perform(multi_, &running);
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
      if (done_ || satisfied()) break;
      const auto idle = Clock::now() - lastProgress_;
      if (idle >= wait_) {
        done_ = true;
        result_ = CURLE_OPERATION_TIMEDOUT;
        std::snprintf(errorText_, CURL_ERROR_SIZE, "nothing arrived for %ld seconds",
                      static_cast<long>(wait_.count()));
        break;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(wait_ - idle);
      curl_multi_poll(multi_, nullptr, 0,
                      static_cast<int>(std::min<long long>(left.count() + 1, kPollMilliseconds)),
                      nullptr);
    }
  }

  static int onProgress(void* self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) {
    auto& r = *static_cast<CurlResponse*>(self);
    if (received != r.progressReceived_ || sent != r.progressSent_) {
      r.progressReceived_ = received;
      r.progressSent_ = sent;
      r.lastProgress_ = Clock::now();
    }
    return 0;
  }

  [[noreturn]] void throwTransferError() {
    long redirects = 0;
    curl_easy_getinfo(easy_, CURLINFO_REDIRECT_COUNT, &redirects);
    std::string detail = errorText_[0] ? errorText_ : curl_easy_strerror(result_);
    while (!detail.empty() && (detail.back() == '\n' || detail.back() == '\r')) detail.pop_back();
    throw HttpError(kindOf(result_, redirects > 0), detail + " (" + shown_ + ")");
  }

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

  std::size_t takeBody(const char* data, std::size_t size) {
    if (size == 0) return 0;
    headFinal_ = true;
    const std::size_t room = targetCap_ - targetLen_;
    const bool spillHeld = spillPos_ < spill_.size();
    if (room == 0 && spillHeld) {
      paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    const std::size_t direct = std::min(room, size);
    if (direct > 0) {
      std::memcpy(target_ + targetLen_, data, direct);
      targetLen_ += direct;
    }
    if (direct < size) {
      if (!spillHeld) {
        spill_.clear();
        spillPos_ = 0;
      }
      spill_.append(data + direct, size - direct);
    }
    return size;
  }

  std::shared_ptr<CurlHttpClient::Live> live_;
  std::shared_ptr<const std::atomic<bool>> stop_;
  std::string shown_;
  bool follow_;
  std::chrono::seconds wait_;
  std::shared_ptr<const std::string> caBlob_;
  CURL* easy_;
  CURLM* multi_;
  bool added_ = false;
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
  std::string spill_;
  std::size_t spillPos_ = 0;
  bool paused_ = false;

  Clock::time_point lastProgress_;
  curl_off_t progressReceived_ = 0;
  curl_off_t progressSent_ = 0;
};

void checkRequest(const HttpRequest& request) {
  if (!isToken(request.method))
    throw HttpError("request", "the request method is not a valid HTTP token");
  for (const auto& [name, value] : request.headers) {
    if (!isToken(name))
      throw HttpError("header", "a request header name is not a valid HTTP token");
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      throw HttpError("header", "the value of the request header \"" + name +
                                    "\" holds a line break or a NUL and cannot be sent");
  }
}

}  // namespace

CurlHttpClient::CurlHttpClient(std::string extraCaBundle)
    : extraCaBundle_(std::move(extraCaBundle)), live_(std::make_shared<Live>()) {
  initCurlOnce();
  if (extraCaBundle_.empty()) return;
  bool ok = false;
  std::string extra = readFile(extraCaBundle_, ok);
  if (!ok || extra.empty()) {
    caError_ = "cannot read the CA bundle \"" + extraCaBundle_ + "\"";
    return;
  }
  // CURLOPT_CAINFO_BLOB replaces the default bundle, so it carries the system's roots too.
  std::string combined;
  if (const auto system = systemCaBundlePath(); !system.empty()) {
    bool systemOk = false;
    combined = readFile(system, systemOk);
    if (!systemOk) combined.clear();
  }
  combined += "\n";
  combined += extra;
  caBlob_ = std::make_shared<const std::string>(std::move(combined));
}

CurlHttpClient::~CurlHttpClient() = default;

void CurlHttpClient::cancelAll() {
  live_->cancelled.store(true, std::memory_order_release);
  std::lock_guard lock(live_->mutex);
  for (CURLM* multi : live_->multis) curl_multi_wakeup(multi);
}

std::unique_ptr<HttpResponse> CurlHttpClient::send(const HttpRequest& request) {
  if (live_->cancelled.load(std::memory_order_acquire)) throwCancelled();
  const auto scheme = schemeOf(request.url);
  if (!scheme) throw HttpError("url", "the address is not absolute (it names no scheme)");
  if (*scheme == "data") {
    auto data = decodeDataUrl(request.url);
    if (!data) throw HttpError("url", "the data: address is malformed (no \",\" or bad Base64)");
    return std::make_unique<MemoryResponse>(std::move(*data));
  }
  if (*scheme != "http" && *scheme != "https")
    throw HttpError("scheme", "the address scheme \"" + *scheme +
                                  "\" is not supported; only http, https and data are");
  checkRequest(request);
  if (!caError_.empty()) throw HttpError("tls", caError_);

  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
  if (!parsed) throw HttpError("connect", "libcurl cannot parse addresses");
  if (const CURLUcode bad = curl_url_set(parsed.get(), CURLUPART_URL, request.url.c_str(), 0);
      bad != CURLUE_OK)
    throw HttpError("url", std::string("the address cannot be used: ") + curl_url_strerror(bad));

  auto response =
      std::make_unique<CurlResponse>(request, shownAddress(parsed.get()), caBlob_, live_);
  response->awaitHead();
  return response;
}

}  // namespace kvx
