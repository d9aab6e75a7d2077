#pragma once
// A blocking HTTP(S) client with streamed reads. One request per call; the response is
// read by the thread that sent it.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/cookies.h"

namespace kvx {

// A failure of the transfer: `kind` names it ("connect", "tls", "timeout", "read",
// "protocol", "redirect", "status", "url", ...), what() gives a message that never
// quotes a request header.
class HttpError : public std::runtime_error {
 public:
  HttpError(std::string kind, const std::string& message)
      : std::runtime_error(message), kind_(std::move(kind)) {}
  const std::string& kind() const { return kind_; }

 private:
  std::string kind_;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  // Sent in this order, values as bytes (already ISO-8859-1 where that matters).
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;  // sent as is, with its length, when present
  bool followRedirects = true;      // the client's own redirect handling
  long waitTimeoutSeconds = 300;    // for every network wait; the whole transfer has none
  // Once set (from any thread), the transfer fails within a second with kind "cancelled".
  std::shared_ptr<const std::atomic<bool>> stop;
  // The cookies the client may send, asked anew at every send(): each goes only to an
  // address it matches (RFC 6265: domain, path, Secure, expiry), on every redirect too.
  // Empty: no cookies but those of the request's headers.
  std::function<std::vector<Cookie>()> cookies;
};

class HttpResponse {
 public:
  virtual ~HttpResponse() = default;
  // Status and headers of the last response (after the redirects the client followed).
  virtual int status() const = 0;
  // Header value by name, matched without regard to case; the first of that name.
  virtual std::optional<std::string> header(std::string_view name) const = 0;
  // Reads up to `max` body bytes; 0 at the end of the body. Throws HttpError.
  virtual std::size_t read(char* buffer, std::size_t max) = 0;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends the request and returns once the head of the final response has arrived,
  // whatever its status. Throws HttpError when no response head arrives.
  virtual std::unique_ptr<HttpResponse> send(const HttpRequest& request) = 0;
  // The program is ending: every transfer under way, and every later send(), fails soon
  // with kind "cancelled". Any thread.
  virtual void cancelAll() {}
};

}  // namespace kvx
