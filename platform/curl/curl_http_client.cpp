/*
 * Stores the extra bundle path by move; send() answers each request with an HttpError.
 */
#include "platform/curl/curl_http_client.h"
namespace kvx {
CurlHttpClient::CurlHttpClient(std::string extraCaBundle) : extraCaBundle_(std::move(extraCaBundle)) {}
std::unique_ptr<HttpResponse> CurlHttpClient::send(const HttpRequest&) {
  throw HttpError("pending", "not built yet");
}
}  // namespace kvx
