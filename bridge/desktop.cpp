/*
 * Turns the context menu's action words into calls on the download service, the clipboard and the
 * default browser. Selections are converted from JSON to text before use, except for
 * savePostDownload, which receives the raw value. Pasting works by running a script built from the
 * clipboard text in the current window.
 */
#include "bridge/desktop.h"

#include "base/text.h"
#include "bridge/external_links.h"
#include "bridge/scripts.h"

namespace kvx {

void Desktop::handleMenuAction(const Json& action, const Json& selectedText) {
  if (!action.is_string()) return;
  const auto& word = action.get_ref<const std::string&>();
  if (word == "saveImage") {
    downloads_.saveImage(requireText(selectedText, "selected_text"));
  } else if (word == "saveObject") {
    downloads_.saveObject(requireText(selectedText, "selected_text"));
  } else if (word == "savePostDownload") {
    downloads_.savePostDownload(selectedText);
  } else if (word == "openExternal") {
    openExternal(optionalText(selectedText, "selected_text"));
  } else if (word == "copy") {
    // When optionalText yields nothing, the clipboard is still written, with an empty string.
    copy(optionalText(selectedText, "selected_text").value_or(""));
  } else if (word == "paste") {
    paste();
  }
}

void Desktop::copy(const std::string& selectedText) { platform_.clipboard.setText(selectedText); }

void Desktop::paste() {
  auto text = platform_.clipboard.text();
  platform_.windows.currentWindow()->evaluate(pasteScript(text));
}

void Desktop::openExternal(const std::optional<std::string>& url) {
  if (url) openExternalLink(platform_.browser, platform_.log, *url, false);
}

}  // namespace kvx
