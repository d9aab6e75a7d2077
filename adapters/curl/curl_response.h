#pragma once
// One HTTP(S) transfer of the client, driven by libcurl on the calling thread.

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "adapters/curl/curl_http_client.h"
#include "platform/http.h"

namespace kvx {

// The transfers of one client that are under way, so that cancelAll() can wake them.
struct CurlHttpClient::Live {
  std::mutex mutex;
  std::atomic<bool> cancelled{false};
  std::set<CURLM*> multis;  // guarded by mutex
};

namespace curl {

// Throws the HttpError of a transfer that cancelAll() woke (kind "cancelled").
[[noreturn]] void throwCancelled();

// Starts `request` (checked already; `shown`: its address as errors show it) and returns
// once the final head has arrived. `caBlob`: the trusted certificates, null for the
// system's. Throws HttpError.
std::unique_ptr<HttpResponse> startTransfer(const HttpRequest& request, std::string shown,
                                            std::shared_ptr<const std::string> caBlob,
                                            std::shared_ptr<CurlHttpClient::Live> live);

}  // namespace curl
}  // namespace kvx
