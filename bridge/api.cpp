/*
 * Carries out the page's context-menu choices and its clipboard and link requests.
 * handleMenuAction matches the action word and hands the selection to the download service or to
 * the same copy, paste and openExternal methods that can be called directly. Links leave through
 * openExternalLink, which filters by address kind and turns a browser exception into a log line
 * and a false result.
 */
#include "bridge/api.h"

#include "base/text.h"
#include "bridge/scripts.h"

namespace kvx {

namespace {
constexpr const char* kOpenedLink = "Opened external link: ";
constexpr const char* kFailedLink = "Failed to open external link: ";
}  // namespace

Api::Api(Platform& platform) : downloads(platform), platform_(platform) {}

void Api::handleMenuAction(const Json& action, const Json& selected_text) {
  // get_ref throws on a JSON value of another type, so this test has to come first.
  if (!action.is_string()) return;
  const auto& word = action.get_ref<const std::string&>();
  if (word == "saveImage") {
    downloads.saveImage(requireText(selected_text, "selected_text"));
  } else if (word == "saveObject") {
    downloads.saveObject(requireText(selected_text, "selected_text"));
  } else if (word == "savePostDownload") {
    downloads.savePostDownload(selected_text);
  } else if (word == "openExternal") {
    openExternal(optionalText(selected_text, "selected_text"));
  } else if (word == "copy") {
    copy(optionalText(selected_text, "selected_text").value_or(""));
  } else if (word == "paste") {
    paste();
  }
}

void Api::copy(const std::string& selected_text) { platform_.clipboard.setText(selected_text); }

void Api::paste() {
  auto text = platform_.clipboard.text();
  platform_.windows.currentWindow()->evaluate(pasteScript(text));
}

void Api::openExternal(const std::optional<std::string>& url) {
  // With false for mail, a mailto address is refused here, and the result is dropped.
  if (url) openExternalLink(platform_.browser, platform_.log, *url, false);
}

bool openExternalLink(Browser& browser, Log& log, const std::string& url, bool mail) {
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
