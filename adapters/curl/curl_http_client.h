#pragma once
// The HTTP client over libcurl: http and https only, certificates verified against the
// system's roots, no content coding asked for; data: addresses are decoded here too.
// Floor adapters/, above the core: implements platform/http.h; sees platform/ and base/.

#include <memory>
#include <string>

#include "platform/http.h"

namespace kvx {

// send() may be called from several threads at once; each response belongs to the
// thread that sent it and drives its transfer only inside send() and read(), so an
// unread response holds at most one buffer of body and the connection waits.
class CurlHttpClient : public HttpClient {
 public:
  // `extraCaBundle`: a PEM file whose certificates are trusted besides the system's
  // (test builds only; empty for none). Read once, here; a file that cannot be read
  // makes every later send() fail with kind "tls".
  explicit CurlHttpClient(std::string extraCaBundle = {});
  ~CurlHttpClient() override;
  std::unique_ptr<HttpResponse> send(const HttpRequest& request) override;
  // Wakes every transfer under way, which then fails with kind "cancelled".
  void cancelAll() override;

  struct Live;

 private:
  std::string extraCaBundle_;
  std::shared_ptr<const std::string> caBlob_;  // system roots + extra; null without extra
  std::string caError_;
  std::shared_ptr<Live> live_;
};

}  // namespace kvx
