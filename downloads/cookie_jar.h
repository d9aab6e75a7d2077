#pragma once
// The web engine's cookies, kept for the program's own downloads (saveObject, saveImage and
// their further tries), which send them as the engine would. The platform reports each
// change on the UI thread, where it is only queued, without a lock; the transfers' threads
// take the queue in when they ask for the cookies. The HTTP client matches them to each
// address it sends to (domain, path, Secure, expiry), redirects included.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "platform/cookies.h"

namespace kvx {

class CookieJar : public CookieObserver {
 public:
  CookieJar() = default;
  CookieJar(const CookieJar&) = delete;
  CookieJar& operator=(const CookieJar&) = delete;
  ~CookieJar() override;

  // Any thread (the platform's); return at once.
  void added(Cookie cookie) override;
  void removed(Cookie cookie) override;

  // The cookies held now, leaving out those expired at `now` (seconds since 1970, UTC).
  // Any thread but the UI thread.
  std::vector<Cookie> current(std::int64_t now);
  std::vector<Cookie> current();

 private:
  struct Change;
  using Key = std::tuple<std::string, std::string, bool, std::string>;
  static Key keyOf(const Cookie& cookie);
  void push(Change* change) noexcept;

  std::atomic<Change*> inbox_{nullptr};  // newest first
  std::mutex heldMutex_;                 // guards held_; never taken by the UI thread
  std::map<Key, Cookie> held_;
};

}  // namespace kvx
