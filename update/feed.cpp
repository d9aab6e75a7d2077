/*
 * Decides whether a signed update document offers an installer that the running version may take,
 * and whether an installer's size and hash are those offered. judgeFeed checks the signature
 * first, then the members' form, then the rules, and stops at the first failure with its reason.
 * An offer that passes carries the size and SHA-256 that judgeInstaller later compares with.
 * Nothing is kept between calls: the time and the running version come in with the rules.
 */
#include "update/feed.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>

#include "base/json.h"
#include "base/url.h"
#include "update/version_order.h"

namespace kvx {

namespace {

// True for empty text too, so the caller checks the length itself.
bool isLowerHex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A missing member and one of another type give the same nullopt, so judgeFeed reports both as
// lacking.
std::optional<std::string> textMember(const Json& document, const char* name) {
  const auto member = document.find(name);
  if (member == document.end() || !member->is_string()) return std::nullopt;
  return member->get<std::string>();
}

// An absolute HTTPS address with a host, or plain HTTP to 127.0.0.1 where allowed.
bool installerAddressAllowed(const std::string& url, bool allowLoopbackHttp) {
  const UriParts parts = splitUri(url);
  if (!parts.hasScheme || !parts.hasAuthority || parts.authority.empty() ||
      parts.authority.find('@') != std::string_view::npos)
    return false;
  // Schemes ignore case, so "HTTPS" must compare equal to "https".
  std::string scheme(parts.scheme);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (scheme == "https") return true;
  if (scheme != "http" || !allowLoopbackHttp) return false;
  const std::string_view authority = parts.authority;
  // The colon belongs to the prefix: without it "127.0.0.1.example.com" would pass as loopback.
  return authority == "127.0.0.1" || authority.starts_with("127.0.0.1:");
}

FeedVerdict refuse(std::string reason) { return {std::nullopt, std::move(reason)}; }

}  // namespace

std::optional<std::int64_t> parseUtcTime(std::string_view text) {
  using namespace std::chrono;
  // The length is tested first, which keeps every index here and in number() inside the text.
  if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != 'Z')
    return std::nullopt;
  // Takes digits only, so a sign or a space fails; at most four digits are read, so the int cannot
  // overflow.
  auto number = [&](std::size_t at, std::size_t length) -> std::optional<int> {
    int value = 0;
    for (std::size_t i = at; i < at + length; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  const auto y = number(0, 4), mo = number(5, 2), d = number(8, 2), h = number(11, 2),
             mi = number(14, 2), s = number(17, 2);
  if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
  const year_month_day date{year(*y), month(static_cast<unsigned>(*mo)),
                            day(static_cast<unsigned>(*d))};
  // Refuses dates the calendar lacks, such as month 13 or 2023-02-29, before they are turned into
  // days.
  if (!date.ok()) return std::nullopt;
  const auto at = sys_days(date) + hours(*h) + minutes(*mi) + seconds(*s);
  // Seconds since 1970-01-01 UTC: "1970-01-02T00:00:01Z" gives 86400 + 1 = 86401.
  return duration_cast<seconds>(at.time_since_epoch()).count();
}

FeedVerdict judgeFeed(std::string_view document, std::string_view signature, const UpdateKey& key,
                      const FeedRules& rules) {
  if (signature.empty()) return refuse("the feed has no signature");
  // Covers the document exactly as received, so it comes before parsing: unsigned text never
  // reaches the JSON parser.
  if (!signatureMatches(document, signature, key))
    return refuse("the feed's signature does not match");

  Json json;
  try {
    json = parseOutsideJson(document, "the update feed");
  } catch (const JsonTextError& error) {
    return refuse(error.what());
  }
  if (!json.is_object()) return refuse("the update feed is not a JSON object");

  UpdateOffer offer;
  const auto version = textMember(json, "version");
  const auto url = textMember(json, "url");
  const auto sha256 = textMember(json, "sha256");
  const auto minimum = textMember(json, "minimumVersion");
  const auto expires = textMember(json, "expires");
  const auto size = json.find("size");
  if (!version || !url || !sha256 || !minimum || !expires || size == json.end() ||
      !size->is_number_integer())
    return refuse(
        "the update feed lacks a member (version, url, size, sha256, "
        "minimumVersion or expires)");
  const auto offered = parseVersion(*version);
  const auto lowest = parseVersion(*minimum);
  // May be empty without an error here; the minimum-version test below then refuses the update.
  const auto running = parseVersion(rules.runningVersion);
  if (!offered || !lowest) return refuse("the update feed names a version that cannot be read");
  const auto expiry = parseUtcTime(*expires);
  if (!expiry) return refuse("the update feed's expiry time cannot be read");
  offer.size = size->get<std::int64_t>();
  if (offer.size <= 0) return refuse("the update feed gives no installer size");
  // Lower case matters because judgeInstaller compares the hashes as plain text.
  if (sha256->size() != 64 || !isLowerHex(*sha256))
    return refuse("the update feed's SHA-256 is not 64 lower-case hexadecimal digits");

  // The expiry second itself already counts as expired.
  if (rules.now >= *expiry) return refuse("the update feed expired at " + *expires);
  // An equal version compares as 0 and is refused like an older one, so a validly signed older
  // feed cannot bring a downgrade.
  if (running && compareVersions(*offered, *running) <= 0)
    return refuse("version " + *version + " is not newer than the running " + rules.runningVersion);
  if (!running || compareVersions(*running, *lowest) < 0)
    return refuse("the running version " + rules.runningVersion +
                  " is below the lowest that may update (" + *minimum + ")");
  if (!installerAddressAllowed(*url, rules.allowLoopbackHttp))
    return refuse("the installer's address is not HTTPS");

  offer.version = *version;
  offer.installerUrl = *url;
  offer.sha256 = *sha256;
  offer.minimumVersion = *minimum;
  offer.expires = *expiry;
  return {std::move(offer), {}};
}

std::optional<std::string> judgeInstaller(const UpdateOffer& offer, std::int64_t size,
                                          const std::string& sha256) {
  if (size != offer.size)
    return "the installer has " + std::to_string(size) + " bytes, not the " +
           std::to_string(offer.size) + " the feed gives";
  if (sha256 != offer.sha256)
    return std::string("the installer's SHA-256 does not match the feed's");
  return std::nullopt;
}

}  // namespace kvx
