#include <algorithm>
#include <cctype>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "downloads/download_status.h"
#include "downloads/downloads_service.h"
#include "downloads/file_names.h"
#include "downloads/form_body.h"
#include "downloads/transfer.h"
#include "downloads/url.h"

namespace kvx {

namespace {

constexpr const char* kZipError = "ZIP error: ";
constexpr const char* kPreparing = "Preparing archive...";
constexpr const char* kDownloadingArchive = "Downloading archive...";
constexpr const char* kDefaultName = "download.zip";
constexpr const char* kHidden = "[hidden]";
constexpr int kMaxRedirects = 20;

// --- the payload text ---------------------------------------------------------------
// nlohmann refuses an unpaired surrogate escape ("\ud800"), which JSON allows. Such an
// escape is rewritten as the mark U+FDD0 and its four hexadecimal digits (a mark of the
// text itself is doubled), and after parsing each string gets the surrogate back in its
// three-byte form. That text has no UTF-8 form, which the form body and the header
// check refuse under the failure guard.
constexpr std::string_view kMark = "\xEF\xB7\x90";
constexpr std::string_view kMarkEscape = "\\ufdd0";

bool isHexAt(std::string_view text, std::size_t at, std::size_t digits) {
  if (at + digits > text.size()) return false;
  return std::all_of(text.begin() + at, text.begin() + at + digits,
                     [](unsigned char c) { return std::isxdigit(c); });
}

unsigned hexAt(std::string_view text, std::size_t at, std::size_t digits) {
  return static_cast<unsigned>(std::stoul(std::string(text.substr(at, digits)), nullptr, 16));
}

bool isSurrogate(unsigned code, unsigned first) { return code >= first && code <= first + 0x3FF; }

// Returns whether any unpaired surrogate escape was rewritten into `out`.
bool markLoneSurrogates(std::string_view text, std::string& out) {
  bool marked = false;
  bool inString = false;
  out.reserve(text.size() + 16);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (!inString || c == '"') {
      out.push_back(c);
      if (c == '"') inString = !inString;
    } else if (text.substr(i, kMark.size()) == kMark) {
      (out += kMarkEscape) += kMarkEscape;
      i += kMark.size() - 1;
    } else if (c != '\\' || i + 1 == text.size()) {
      out.push_back(c);
    } else if (text[i + 1] != 'u' || !isHexAt(text, i + 2, 4)) {
      out.append(text.substr(i, 2));
      ++i;
    } else {
      unsigned code = hexAt(text, i + 2, 4);
      bool paired = isSurrogate(code, 0xD800) && text.substr(i + 6, 2) == "\\u" &&
                    isHexAt(text, i + 8, 4) && isSurrogate(hexAt(text, i + 8, 4), 0xDC00);
      if (paired) {
        out.append(text.substr(i, 12));
        i += 11;
        continue;
      }
      if (isSurrogate(code, 0xD800) || isSurrogate(code, 0xDC00)) {
        (out += kMarkEscape).append(text.substr(i + 2, 4));
        marked = true;
      } else if (code == 0xFDD0) {
        (out += kMarkEscape) += kMarkEscape;
      } else {
        out.append(text.substr(i, 6));
      }
      i += 5;
    }
  }
  return marked;
}

std::string unmark(const std::string& text) {
  if (text.find(kMark) == std::string::npos) return text;
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, kMark.size(), kMark) != 0) {
      out.push_back(text[i++]);
    } else if (text.compare(i + kMark.size(), kMark.size(), kMark) == 0) {
      out += kMark;
      i += 2 * kMark.size();
    } else {
      unsigned code = hexAt(text, i + kMark.size(), 4);
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
      i += kMark.size() + 4;
    }
  }
  return out;
}

Json unmarkAll(const Json& value) {
  if (value.is_string()) return unmark(value.get_ref<const std::string&>());
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& item : value) out.push_back(unmarkAll(item));
    return out;
  }
  if (value.is_object()) {
    Json out = Json::object();
    for (const auto& [key, item] : value.items()) out[unmark(key)] = unmarkAll(item);
    return out;
  }
  return value;
}

constexpr std::string_view kPayloadSubject = "the archive payload";

// Only a syntax error may come from a lone surrogate; the retry's errors stand.
Json parsePayloadText(const std::string& text) {
  try {
    return parseOutsideJson(text, kPayloadSubject);
  } catch (const JsonTextError& e) {
    std::string marked;
    if (e.kind() != JsonTextError::Kind::syntax || !markLoneSurrogates(text, marked)) throw;
    return unmarkAll(parseOutsideJson(marked, kPayloadSubject));
  }
}

// --- the payload members ------------------------------------------------------------

struct ArchivePayload {
  Json url;
  std::optional<Json> fields;  // no value when absent
  std::string name;
  std::string token;
  std::string cookie;
};

std::string memberText(const Json& payload, const char* key) {
  auto member = payload.find(key);
  if (member == payload.end() || isBlank(*member)) return {};
  if (member->is_string()) return member->get<std::string>();
  return member->dump(-1, ' ', false, Json::error_handler_t::replace);
}

ArchivePayload readPayload(const Json& argument) {
  Json payload = Json::object();
  if (!isBlank(argument)) {
    if (!argument.is_string())
      throw std::invalid_argument("payload_json must be text, not " + describe(argument));
    payload = parsePayloadText(argument.get_ref<const std::string&>());
    if (!payload.is_object())
      throw std::invalid_argument("the archive payload must be a JSON object, not " +
                                  describe(payload));
  }
  ArchivePayload out;
  if (auto url = payload.find("url"); url != payload.end()) out.url = *url;
  if (auto fields = payload.find("fields"); fields != payload.end()) out.fields = *fields;
  out.name = toValidUtf8(memberText(payload, "name"));
  if (out.name.empty()) out.name = kDefaultName;
  out.token = memberText(payload, "authToken");
  out.cookie = memberText(payload, "cookieHeader");
  return out;
}

// --- the request --------------------------------------------------------------------

HttpRequest archiveRequest(const ArchivePayload& payload) {
  HttpRequest request;
  request.method = "POST";
  request.body = formBody(payload.fields ? &*payload.fields : nullptr);
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                     {"Accept", "application/zip,application/octet-stream,*/*"},
                     {"User-Agent", "KVXDesktop/1.0"}};
  if (!payload.token.empty())
    request.headers.emplace_back("Authorization",
                                 headerValue("Bearer " + payload.token, "Authorization"));
  if (!payload.cookie.empty())
    request.headers.emplace_back("Cookie", headerValue(payload.cookie, "Cookie"));
  if (isBlank(payload.url)) throw std::invalid_argument("the archive payload has no \"url\"");
  if (!payload.url.is_string())
    throw std::invalid_argument("\"url\" must be text, not " + describe(payload.url));
  request.url = payload.url.get<std::string>();
  if (!isValidUtf8(request.url)) throw std::invalid_argument("\"url\" is not UTF-8 text");
  request.followRedirects = false;
  request.waitTimeoutSeconds = kWaitTimeoutSeconds;
  return request;
}

// Follows 301, 302 and 303 as a GET without body and "Content-Type"; the credentials go
// along only while the origin stays the same. 307 and 308 are answers like any other.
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
    if (std::find(visited.begin(), visited.end(), *target) != visited.end())
      throw HttpError("redirect", "the server's redirects run in a loop");
    visited.push_back(*target);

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

// The first of the size headers that is present and not empty; 0 when it is no number.
std::int64_t archiveSize(const HttpResponse& response) {
  for (const char* name : {"Content-Length", "X-Archive-Size", "X-File-Size"}) {
    auto value = response.header(name);
    if (!value || value->empty()) continue;
    auto size = parseDecimal(*value);
    return size && *size > 0 ? *size : 0;
  }
  return 0;
}

// --- the log line -------------------------------------------------------------------

std::string errorKind(const std::exception& e) {
  if (auto* http = dynamic_cast<const HttpError*>(&e)) return http->kind();
  if (dynamic_cast<const FileError*>(&e)) return "file";
  if (dynamic_cast<const PlatformError*>(&e)) return "window";
  if (dynamic_cast<const std::invalid_argument*>(&e)) return "payload";
  return "internal";
}

// Length of the quotation of `secret` at `at` in `text`, any byte of it possibly
// percent-encoded (a space also as "+"); 0 when there is none.
std::size_t quotedLength(std::string_view text, std::size_t at, std::string_view secret) {
  auto escapes = [&](std::size_t p, char b) {
    return p + 2 < text.size() && text[p] == '%' && isHexAt(text, p + 1, 2) &&
           hexAt(text, p + 1, 2) == static_cast<unsigned char>(b);
  };
  std::size_t p = at;
  for (char b : secret) {
    if (p < text.size() && (text[p] == b || (b == ' ' && text[p] == '+'))) {
      ++p;
    } else if (escapes(p, b)) {
      p += 3;
    } else {
      return 0;
    }
  }
  return p - at;
}

// The credentials as the page gave them and as sent, longest first.
std::vector<std::string> credentialForms(const ArchivePayload& payload) {
  std::vector<std::string> forms;
  for (const auto* secret : {&payload.token, &payload.cookie}) {
    if (secret->empty()) continue;
    forms.push_back(*secret);
    try {
      forms.push_back(headerValue(*secret, "credential"));
    } catch (const std::invalid_argument&) {
    }
  }
  std::sort(forms.begin(), forms.end(),
            [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return forms;
}

std::string failureDescription(const std::exception& e, const ArchivePayload& payload) {
  std::string text = errorKind(e) + " error: " + e.what();
  for (const auto& secret : credentialForms(payload)) {
    std::string kept;
    for (std::size_t i = 0; i < text.size();) {
      if (auto length = quotedLength(text, i, secret)) {
        kept += kHidden;
        i += length;
      } else {
        kept.push_back(text[i++]);
      }
    }
    text = std::move(kept);
  }
  return oneLine(std::move(text));
}

}  // namespace

void DownloadsService::savePostDownload(const Json& payloadJson) {
  auto id = newDownloadId();
  auto payload = readPayload(payloadJson);
  auto path = askSavePath(platform_.windows, payload.name, kDefaultName);
  if (!path) return;
  auto hold = transfers_.hold();

  const std::string shown = chosenFileName(*path);
  registry_.create(id, shown);
  registry_.update(id, std::nullopt, std::nullopt, std::nullopt, kPreparing);
  const StopSwitch stop;
  const auto stopOffer = registry_.allowStop(id, stop.trigger());
  refreshPanel();

  std::optional<PartialFile> file;
  try {
    auto request = archiveRequest(payload);
    request.stop = stop.flag();
    auto response = sendFollowingRedirects(platform_.http, request);
    requireSuccess(*response);
    const auto size = archiveSize(*response);
    const bool sized = size > 0;
    const double totalMb = sized ? toMb(size) : 0.0;
    registry_.update(id, sized ? std::optional<std::int64_t>(0) : std::nullopt, 0.0, totalMb,
                     kDownloadingArchive);
    refreshPanel();

    file.emplace(*path);
    // The status stays "Downloading archive..." from here, so the chunk updates leave it out.
    copyBody(*response, *file, [&](std::int64_t received) {
      if (stop.stopped()) throw HttpError("cancelled", "the transfer was cancelled");
      registry_.update(id,
                       sized ? std::optional<std::int64_t>(received * 100 / size) : std::nullopt,
                       toMb(received), totalMb);
      refreshPanel();
    });
    file->commit();
  } catch (const std::exception& e) {
    if (file) file->close();
    if (stop.stopped()) {
      if (file) file->discard();
      platform_.log.line(kDownloadCancelled + shown);
      throw DownloadFailed(kCancelledByUser);
    }
    const std::string failure = kZipError + failureDescription(e, payload);
    platform_.log.line(failure);
    if (file) file->discard();
    registry_.update(id, std::nullopt, std::nullopt, std::nullopt, kFailedStatus);
    refreshPanel();
    removeDownloadLater(id, kFailedRemovalDelay);
    throw DownloadFailed(failure);
  }
  registry_.markSaved(id, *path);
  refreshPanel();
  removeDownloadLater(id, kSavedRemovalDelay);
}

}  // namespace kvx
