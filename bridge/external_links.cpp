/*
 * Checks an address, opens it in the browser and logs how that went; a refused address returns
 * false without a log line.
 */
#include "bridge/external_links.h"

#include <exception>

#include "base/text.h"

namespace kvx {

namespace {
constexpr const char* kOpenedLink = "Opened external link: ";
constexpr const char* kFailedLink = "Failed to open external link: ";
}  // namespace

bool openExternalLink(Browser& browser, Log& log, const std::string& url, bool mail) {
  // A mail address passes only when the caller set mail.
  if (url.empty() || !(isWebAddress(url) || (mail && isMailAddress(url)))) return false;
  try {
    browser.open(url);
    log.line(kOpenedLink + url);
    return true;
  } catch (const std::exception& e) {
    log.line(kFailedLink + std::string(e.what()));
    return false;
  }
}

}  // namespace kvx
