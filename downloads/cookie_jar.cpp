/*
 * Keeps a map of cookies current from changes that other threads push onto a lock-free list.
 * Pushing only links a node in; current() takes the whole list, replays it into the map under
 * heldMutex_, drops expired cookies and returns copies. Changes therefore wait in the list until
 * the next read.
 */
#include "downloads/cookie_jar.h"

#include <chrono>
#include <utility>

namespace kvx {

struct CookieJar::Change {
  bool added = true;
  Cookie cookie;
  Change* next = nullptr;
};

CookieJar::~CookieJar() {
  for (Change* change = inbox_.exchange(nullptr); change;)
    delete std::exchange(change, change->next);
}

// The value is not part of the key, so a cookie set again replaces its older self.
CookieJar::Key CookieJar::keyOf(const Cookie& cookie) {
  return {cookie.name, cookie.domain, cookie.hostOnly, cookie.path};
}

// A failed exchange writes the newer head into change->next, so the loop needs no body. The
// release pairs with the acquire in current(), which then sees complete nodes.
void CookieJar::push(Change* change) noexcept {
  change->next = inbox_.load(std::memory_order_relaxed);
  while (!inbox_.compare_exchange_weak(change->next, change, std::memory_order_release,
                                       std::memory_order_relaxed)) {
  }
}

void CookieJar::added(Cookie cookie) { push(new Change{true, std::move(cookie)}); }

void CookieJar::removed(Cookie cookie) { push(new Change{false, std::move(cookie)}); }

std::vector<Cookie> CookieJar::current(std::int64_t now) {
  std::lock_guard lock(heldMutex_);
  // The inbox is newest first: turned round, the changes apply in the store's order.
  Change* ordered = nullptr;
  for (Change* taken = inbox_.exchange(nullptr, std::memory_order_acquire); taken;) {
    Change* next = taken->next;
    taken->next = ordered;
    ordered = taken;
    taken = next;
  }
  while (ordered) {
    Change* change = std::exchange(ordered, ordered->next);
    if (change->added)
      held_.insert_or_assign(keyOf(change->cookie), std::move(change->cookie));
    else
      held_.erase(keyOf(change->cookie));
    delete change;
  }
  std::vector<Cookie> cookies;
  for (auto it = held_.begin(); it != held_.end();) {
    // A cookie expiring exactly at `now` is dropped; one without an expiry stays until removed.
    if (it->second.expires && *it->second.expires <= now) {
      it = held_.erase(it);
      continue;
    }
    cookies.push_back(it->second);
    ++it;
  }
  return cookies;
}

std::vector<Cookie> CookieJar::current() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return current(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

}  // namespace kvx
