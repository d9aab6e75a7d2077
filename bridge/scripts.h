#pragma once
// Scripts the program puts into the page.

#include <string>
#include <string_view>

namespace kvx {

// The context menu script: every page of the application gets it; running it again in
// the same page changes nothing.
std::string_view contextMenuScript();
// One statement that inserts `text` at the caret, as typed.
std::string pasteScript(std::string_view text);

}  // namespace kvx
