#pragma once
// Scripts the program puts into the page.

#include <string>
#include <string_view>

namespace kvx {

// The context menu script, injected once by the start hook.
std::string_view contextMenuScript();
// One statement that inserts `text` at the caret, as typed.
std::string pasteScript(std::string_view text);

}  // namespace kvx
