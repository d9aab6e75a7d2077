#pragma once
// The one way from the program to the default browser.

#include <string>

#include "platform/platform.h"

namespace kvx {

// Hands over `url` when its scheme is http or https (or mailto, with `mail`) and logs the
// outcome. False when refused or failed. Any thread but the UI thread of a toolkit whose
// Browser waits for it; there, at once.
bool openExternalLink(Browser& browser, Log& log, const std::string& url, bool mail);

}  // namespace kvx
