/*
 * Sends a request and, while the answer is a redirect it handles, rewrites that same request for
 * the next hop, so headers dropped at one hop stay dropped even if a later hop returns to the
 * first origin.
 */
#include "downloads/redirects.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/url.h"

namespace kvx {

namespace {
constexpr int kMaxRedirects = 20;
}  // namespace

std::unique_ptr<HttpResponse> sendFollowingRedirects(HttpClient& http, HttpRequest request) {
  std::vector<std::string> visited;
  for (int hop = 0;; ++hop) {
    auto response = http.send(request);
    int status = response->status();
    if (status != 301 && status != 302 && status != 303) return response;
    auto location = response->header("Location");
    if (!location || location->empty()) return response;
    if (hop == kMaxRedirects)
      throw HttpError("redirect", "the server redirected more than " +
                                      std::to_string(kMaxRedirects) + " times");
    auto target = resolveReference(request.url, *location);
    if (!target)
      throw HttpError("redirect", "the server redirected to an address that cannot be read");
    // The starting address is not in the list, so an address may redirect to itself once: the
    // first such target is recorded, the second throws.
    if (std::find(visited.begin(), visited.end(), *target) != visited.end())
      throw HttpError("redirect", "the server's redirects run in a loop");
    visited.push_back(*target);

    // Must run before request.url is overwritten below, as it compares the old address with the
    // new.
    const bool keepCredentials = sameOrigin(request.url, *target);
    std::erase_if(request.headers, [&](const auto& header) {
      return header.first == "Content-Type" ||
             (!keepCredentials && (header.first == "Authorization" || header.first == "Cookie"));
    });
    request.method = "GET";
    request.body.reset();
    request.url = std::move(*target);
  }
}

}  // namespace kvx
