#pragma once
// The panel script: the text that builds, updates or removes the progress panel in the
// page. Pure functions of their arguments; any thread.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "downloads/download_manager.h"

namespace kvx {

using PanelEntries = std::vector<std::pair<std::string, DownloadEntry>>;

// The build script for these entries in their order, or the removal script when there
// are none.
std::string panelScript(const PanelEntries& entries);

// Removes the panel element if the page has one; the style element stays.
std::string_view panelRemovalScript();

}  // namespace kvx
