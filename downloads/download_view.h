#pragma once
// What the panel and the task bar draw of a download: its status text, its figures in MB
// and its look, derived from its state. The one place where a state becomes text or a
// colour. Any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "downloads/download_state.h"

namespace kvx {

// One item of the panel as it is drawn. `loaded_mb` and `total_mb` keep the names the
// registry's update operation gives its arguments, so they read as those do.
struct DownloadEntry {
  std::string name;
  std::int64_t percent = 0;
  double loaded_mb = 0.0;
  double total_mb = 0.0;
  std::string status = "Starting...";
  // What the item looks like (panelLook) follows the state, never the status text.
  DownloadState state = DownloadState::Starting;
  std::string key;
  bool stoppable = false;  // the stop control is shown
  std::string savedPath;
};

// The panel's MB: 1024 * 1024 bytes.
inline constexpr std::int64_t kBytesPerMb = 1024 * 1024;
inline double toMb(std::int64_t bytes) { return static_cast<double>(bytes) / 1024.0 / 1024.0; }

// How the panel draws an item in a state. States with no notice are progress: the figures
// of the display mode beside a moving or growing bar.
struct PanelLook {
  // The status text in every display mode, beside a still bar of `barColour`.
  bool notice = false;
  std::string_view barColour;
  bool showInFolder = false;  // the "Show in folder" control
};

constexpr PanelLook panelLook(DownloadState state) {
  switch (state) {
    case DownloadState::Failed:
      return {true, "#e5534b", false};
    case DownloadState::Saved:
      return {true, "#7bd88f", true};
    case DownloadState::Reconnecting:
      return {true, "#e3b341", false};
    case DownloadState::Starting:
    case DownloadState::Connecting:
    case DownloadState::Running:
      break;
  }
  return {};
}

// The status the panel shows for the download: "Connecting...", "Saved" and so on.
std::string_view statusText(const Download& download);

DownloadEntry panelEntry(const Download& download);
std::vector<std::pair<std::string, DownloadEntry>> panelEntries(
    const std::vector<std::pair<std::string, Download>>& downloads);

}  // namespace kvx
