#pragma once
// Tests write the panel's entries by the status text they expect; the item's look follows
// the entry's state, so each entry gets the state that shows that text.

#include <string_view>

#include "downloads/download_state.h"

namespace kvx::test {

// The state whose status text is `status`; any other text stands for a download under way.
inline DownloadState stateShowing(std::string_view status) {
  if (status == "Failed") return DownloadState::Failed;
  if (status == "Saved") return DownloadState::Saved;
  if (status == "Reconnecting...") return DownloadState::Reconnecting;
  if (status == "Starting...") return DownloadState::Starting;
  if (status == "Connecting..." || status == "Preparing archive...")
    return DownloadState::Connecting;
  return DownloadState::Running;
}

}  // namespace kvx::test
