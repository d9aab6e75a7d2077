// The core's copy of the engine's cookies: what the store's changes leave in it, and what a
// download gets from it.

#include "downloads/cookie_jar.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace kvx;

namespace {

// The defaults give a host-only cookie for the root path, so a test spells out the domain,
// hostOnly or path just where it departs from that. The expiry is left as Cookie sets it.
Cookie cookie(std::string name, std::string value, std::string domain = "kvx.example",
              bool hostOnly = true, std::string path = "/") {
  Cookie c;
  c.name = std::move(name);
  c.value = std::move(value);
  c.domain = std::move(domain);
  c.hostOnly = hostOnly;
  c.path = std::move(path);
  return c;
}

// name=value for each cookie held, in a fixed order.
std::vector<std::string> held(CookieJar& jar, std::int64_t now = 1'000'000) {
  // The host-only cookie sid prints as "sid=1", its domain twin as "sid=2 .kvx.example" and one
  // with another path as "sid=2 /app", so cookies that share a name stay distinguishable in the
  // expected lists.
  std::vector<std::string> out;
  for (const Cookie& c : jar.current(now))
    out.push_back(c.name + "=" + c.value + (c.hostOnly ? "" : " ." + c.domain) +
                  (c.path == "/" ? "" : " " + c.path));
  // Sorting makes the comparison independent of the order in which the jar hands its cookies out.
  std::sort(out.begin(), out.end());
  return out;
}

// A cookie's identity here is its name, domain, host-only flag and path together. An add with the
// same identity replaces the value, while a difference in the flag or the path makes a second
// cookie, and a removal has to match the path too.
TEST(CookieJar, KeepsWhatTheStoresChangesLeaveInTheirOrder) {
  struct Case {
    const char* what;
    std::vector<std::pair<bool, Cookie>> changes;  // true: added, false: removed
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"added", {{true, cookie("sid", "1")}}, {"sid=1"}},
      {"replaced by the same key",
       {{true, cookie("sid", "1")}, {true, cookie("sid", "2")}},
       {"sid=2"}},
      {"overwritten as the engine does: removed, then added",
       {{true, cookie("sid", "1")}, {false, cookie("sid", "1")}, {true, cookie("sid", "2")}},
       {"sid=2"}},
      {"removed", {{true, cookie("sid", "1")}, {false, cookie("sid", "1")}}, {}},
      {"a host-only and a domain cookie of one name are two",
       {{true, cookie("sid", "1")}, {true, cookie("sid", "2", "kvx.example", false)}},
       {"sid=1", "sid=2 .kvx.example"}},
      {"so are two paths",
       {{true, cookie("sid", "1")}, {true, cookie("sid", "2", "kvx.example", true, "/app")}},
       {"sid=1", "sid=2 /app"}},
      {"removing one of another path leaves it",
       {{true, cookie("sid", "1")}, {false, cookie("sid", "1", "kvx.example", true, "/app")}},
       {"sid=1"}},
      {"removing what was never there", {{false, cookie("sid", "1")}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh jar for each row, so no cookie carries over from the row before.
    CookieJar jar;
    for (const auto& [added, one] : c.changes) {
      if (added)
        jar.added(one);
      else
        jar.removed(one);
    }
    EXPECT_EQ(held(jar), c.expected);
  }
}

// The expiry moment itself already counts as expired: a cookie that expires at 1000 is held at 999
// and gone at 1000. The cookie without an expiry set stays at each of the times asked for.
TEST(CookieJar, LeavesOutCookiesThatHaveExpired) {
  CookieJar jar;
  Cookie session = cookie("session", "s");
  Cookie later = cookie("later", "l");
  later.expires = 2'000;
  Cookie now = cookie("now", "n");
  now.expires = 1'000;
  jar.added(session);
  jar.added(later);
  jar.added(now);
  // The calls must stay in this order. Reading at a later time drops the expired cookies from the
  // jar itself, so the reads at 1000 and 5000 prepare what the last read at 0 checks.
  EXPECT_EQ(held(jar, 999), (std::vector<std::string>{"later=l", "now=n", "session=s"}));
  EXPECT_EQ(held(jar, 1'000), (std::vector<std::string>{"later=l", "session=s"}));
  EXPECT_EQ(held(jar, 5'000), (std::vector<std::string>{"session=s"}));
  // Gone for good: a clock that goes back does not bring it back.
  EXPECT_EQ(held(jar, 0), (std::vector<std::string>{"session=s"}));
}

// One thread adds 2000 differently named cookies and removes one of them while the test's thread
// keeps reading, so the jar has to cope with changes during a read.
TEST(CookieJar, ChangesFromTheStoresThreadReachAReaderWhileItReads) {
  CookieJar jar;
  constexpr int kCookies = 2000;
  // Atomic because the store thread writes it while the reading loop polls it. It is set after the
  // last change, which ends the loop.
  std::atomic<bool> done{false};
  std::thread store([&] {
    for (int i = 0; i < kCookies; ++i) {
      std::string name = "c";  // appended, not "c" + ...: GCC 12 at -O3 warns falsely on that
      name += std::to_string(i);
      jar.added(cookie(name, "v"));
    }
    jar.removed(cookie("c0", "v"));
    done = true;
  });
  std::size_t seen = 0;
  while (!done) seen = std::max(seen, jar.current(0).size());
  // The thread must be joined before the final count, and before its object goes out of scope,
  // since destroying a joinable std::thread ends the program.
  store.join();
  // Just an upper bound is checked: the reader may run late or seldom, so no particular size in
  // between can be expected.
  EXPECT_LE(seen, static_cast<std::size_t>(kCookies));
  // 2000 additions less the removed c0 leave 1999 cookies.
  EXPECT_EQ(jar.current(0).size(), static_cast<std::size_t>(kCookies - 1));
}

}  // namespace
