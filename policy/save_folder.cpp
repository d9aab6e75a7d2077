#include "policy/save_folder.h"

namespace kvx {

namespace {
constexpr const char* kKey = "saveDialog/folder";
}  // namespace

std::string saveDialogFolder(SettingsStore& store, const std::string& downloads,
                             const std::string& home,
                             const std::function<bool(const std::string&)>& isFolder) {
  const std::string last = store.value(kKey).value_or(std::string());
  if (!last.empty() && isFolder(last)) return last;
  // The toolkit names ~/Downloads whether or not it exists, and a dialog given a folder
  // that does not exist opens in the working directory instead.
  return !downloads.empty() && isFolder(downloads) ? downloads : home;
}

void keepSaveFolder(SettingsStore& store, const std::string& folder) {
  if (!folder.empty()) store.setValue(kKey, folder);
}

}  // namespace kvx
