/*
 * Hands out the embedded menu script, and builds a paste statement that carries the text as a JSON
 * literal.
 */
#include "bridge/scripts.h"

#include "base/text.h"
#include "context_menu_js.h"

namespace kvx {

std::string_view contextMenuScript() { return embedded::context_menu_js; }

std::string pasteScript(std::string_view text) {
  return "document.execCommand(\"insertText\", false, " + jsonLiteral(text) + ");";
}

}  // namespace kvx
