#pragma once
// The web engine's cookies as the core keeps them, so that the program's own downloads
// carry the session that the page has: the platform mirrors its engine's cookie store
// into an observer of the core.

#include <cstdint>
#include <optional>
#include <string>

namespace kvx {

// One cookie as the engine stores it (RFC 6265, section 5.3).
struct Cookie {
  std::string name;
  std::string value;
  std::string domain;    // lower case, without a leading dot
  bool hostOnly = true;  // sent to `domain` only, not to its subdomains
  std::string path = "/";
  bool secure = false;                  // sent over https only
  bool httpOnly = false;                // hidden from the page's scripts; sent all the same
  std::optional<std::int64_t> expires;  // seconds since 1970 (UTC); none: ends with the session

  // The same cookie in the store's sense: a new one of the same key replaces it.
  bool sameKey(const Cookie& other) const {
    return name == other.name && domain == other.domain && hostOnly == other.hostOnly &&
           path == other.path;
  }
};

// What the core keeps of the engine's store. The platform calls it on its own thread (the
// UI thread), in the order of the store's changes; each call returns at once and takes no
// lock.
class CookieObserver {
 public:
  virtual ~CookieObserver() = default;
  // A cookie has been stored, new or in place of one of the same key.
  virtual void added(Cookie cookie) = 0;
  // The cookie of that key has gone (deleted, expired, or replaced by the next added()).
  virtual void removed(Cookie cookie) = 0;
};

// The engine's cookie store, where the platform has one.
class CookieSource {
 public:
  virtual ~CookieSource() = default;
  // `observer` learns every cookie the store holds (also those kept from earlier runs) and
  // each later change; null: nothing more. Set before the event loop runs, or on the UI
  // thread; `observer` must outlive the loop.
  virtual void setObserver(CookieObserver* observer) = 0;
};

}  // namespace kvx
