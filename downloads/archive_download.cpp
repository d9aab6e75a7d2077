/*
 * Carries out the archive download a page asks for: it reads the payload, asks for the save path,
 * sends a form POST and copies the answer into a partial file that takes the chosen path only at
 * commit. A bad payload throws, and a missing path returns quietly, before any panel entry exists.
 * Once the entry is up, exceptions from the transfer go through failed(), which cleans up and
 * chooses the message for DownloadFailed.
 */
#include <stdexcept>
#include <string>
#include <vector>

#include "base/text.h"
#include "base/thread_priority.h"
#include "downloads/archive_payload.h"
#include "downloads/download_lifecycle.h"
#include "downloads/downloads_service.h"
#include "downloads/file_names.h"
#include "downloads/form_body.h"
#include "downloads/http_answer.h"
#include "downloads/json_values.h"
#include "downloads/log_line.h"
#include "downloads/redirects.h"
#include "downloads/save_path.h"

namespace kvx {

namespace {

constexpr const char* kZipError = "ZIP error: ";

// Throws std::invalid_argument for a payload that cannot be sent; the caller builds the request
// inside its try, so such a refusal also ends the panel entry.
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
  // JSON may carry unpaired surrogate escapes, which the payload reader keeps, so a text value can
  // still be invalid UTF-8.
  if (!isValidUtf8(request.url)) throw std::invalid_argument("\"url\" is not UTF-8 text");
  // The client must hand redirects back, because sendFollowingRedirects takes them one by one.
  request.followRedirects = false;
  request.waitTimeoutSeconds = kWaitTimeoutSeconds;
  return request;
}

// The first of the size headers that is present and not empty; 0 when it is no number.
std::int64_t archiveSize(const HttpResponse& response) {
  // The first non-empty header decides, even when unreadable: Content-Length "abc" beside
  // X-Archive-Size "500" gives 0, not 500. With 0 the check for a cut body is skipped.
  for (const char* name : {"Content-Length", "X-Archive-Size", "X-File-Size"}) {
    auto value = response.header(name);
    if (!value || value->empty()) continue;
    auto size = parseDecimal(*value);
    return size && *size > 0 ? *size : 0;
  }
  return 0;
}

std::string errorKind(const std::exception& e) {
  if (auto* http = dynamic_cast<const HttpError*>(&e)) return http->kind();
  if (dynamic_cast<const FileError*>(&e)) return "file";
  if (dynamic_cast<const PlatformError*>(&e)) return "window";
  if (dynamic_cast<const std::invalid_argument*>(&e)) return "payload";
  return "internal";
}

// The credentials as the page gave them and as sent.
std::vector<std::string> credentialForms(const ArchivePayload& payload) {
  std::vector<std::string> forms;
  for (const auto* secret : {&payload.token, &payload.cookie}) {
    if (secret->empty()) continue;
    forms.push_back(*secret);
    try {
      // A message may quote either form. A credential that headerValue refuses has no sent form,
      // so the raw one alone is kept.
      forms.push_back(headerValue(*secret, "credential"));
    } catch (const std::invalid_argument&) {
    }
  }
  return forms;
}

// Redacts before folding to one line, so credentials are compared with the text as it was thrown.
std::string failureDescription(const std::exception& e, const ArchivePayload& payload) {
  return oneLine(redacted(errorKind(e) + " error: " + e.what(), credentialForms(payload)));
}

}  // namespace

void DownloadsService::savePostDownload(const Json& payloadJson) {
  auto payload = readPayload(payloadJson);
  auto path = askSavePath(platform_.windows, payload.name, kDefaultArchiveName);
  if (!path) return;
  auto hold = transfers_.hold();
  lowerThreadPriority();  // the page's frames come before the transfer's bytes

  DownloadLifecycle download(registry_, platform_.log, chosenFileName(*path),
                             DownloadKind::Archive);
  try {
    auto request = archiveRequest(payload);
    request.stop = download.stop().flag();
    auto response = sendFollowingRedirects(platform_.http, request);
    requireSuccess(*response);
    const std::int64_t size = archiveSize(*response);
    download.running(0, size);
    // Created only after requireSuccess, so an error answer leaves no partial file.
    auto& file = download.file().emplace(*path);
    const std::int64_t received = copyBody(*response, file, [&](std::int64_t bytes) {
      // Throwing here ends the copy; failed() then sees the stop and reports a cancel, not a ZIP
      // error.
      download.throwIfStopped();
      download.received(bytes);
    });
    // A body that ends by the connection's close tells no cut from an end but by its size.
    if (size > 0 && received < size)
      throw HttpError("read", "the answer ended after " + std::to_string(received) + " of " +
                                  std::to_string(size) + " bytes");
    // A body of 600 bytes where 1000 were announced has thrown by now, so the older file survives
    // a cut.
    download.commit(*path);
  } catch (const std::exception& e) {
    throw DownloadFailed(download.failed(kZipError + failureDescription(e, payload)));
  }
  // Outside the try, since the file is already in place and failed() no longer applies.
  download.saved(*path);
}

}  // namespace kvx
