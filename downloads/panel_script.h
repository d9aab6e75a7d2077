#pragma once
// The panel script: the text that builds, updates or removes the progress panel in the
// page. The panel's markup and style live in the page script (downloads/panel.js); each
// paint hands it the entries as data: what every item shows, figures and texts already
// worded. Pure functions of their arguments; any thread.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "downloads/download_view.h"

namespace kvx {

using PanelEntries = std::vector<std::pair<std::string, DownloadEntry>>;

// The items of the panel for these entries in their order, as JSON text: ASCII only, no
// "<" (a name cannot end a script element), so it may stand in a script as it is.
std::string panelData(const PanelEntries& entries);

// The panel script with these entries, or the removal script when there are none.
std::string panelScript(const PanelEntries& entries);

// Removes the panel element if the page has one; the style element stays.
std::string_view panelRemovalScript();

}  // namespace kvx
