/*
 * Asks the user for a save path and turns an empty answer into no value, so callers have one case
 * to test.
 */
#include "downloads/save_path.h"

#include "downloads/file_names.h"

namespace kvx {

std::optional<std::string> askSavePath(WindowSystem& windows, const std::string& suggested,
                                       std::string_view fallback) {
  auto path = windows.currentWindow()->saveDialog(dialogFileName(suggested, fallback));
  if (path && path->empty()) return std::nullopt;
  return path;
}

}  // namespace kvx
