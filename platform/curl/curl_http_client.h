#pragma once
// The HTTP client over libcurl: http and https only, certificates verified against the
// system's roots, no content coding asked for; data: addresses are decoded here too.

#include <string>

#include "platform/http.h"

namespace kvx {

class CurlHttpClient : public HttpClient {
 public:
  // `extraCaBundle`: a PEM file whose certificates are trusted besides the system's
  // (test builds only; empty for none).
  explicit CurlHttpClient(std::string extraCaBundle = {});
  std::unique_ptr<HttpResponse> send(const HttpRequest& request) override;

 private:
  std::string extraCaBundle_;
};

}  // namespace kvx
