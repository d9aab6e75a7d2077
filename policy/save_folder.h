#pragma once
// The folder the save dialog opens in: the folder chosen last while it still exists,
// else the user's Downloads folder while it exists, else the home folder; the choice is
// kept in the settings store. Any thread; the store's own rules apply.

#include <functional>
#include <string>

#include "platform/settings_store.h"

namespace kvx {

// `isFolder` tells whether a path names an existing folder.
std::string saveDialogFolder(SettingsStore& store, const std::string& downloads,
                             const std::string& home,
                             const std::function<bool(const std::string&)>& isFolder);

// Keeps `folder` (the folder of the path the user chose) for the next dialog; an empty
// folder keeps nothing.
void keepSaveFolder(SettingsStore& store, const std::string& folder);

}  // namespace kvx
