#pragma once
// The overall progress of the running downloads, for the task bar entry.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "downloads/download_view.h"
#include "platform/taskbar.h"

namespace kvx {

// Received over announced, summed over the entries with a known size (more than 0.0001 MB,
// as the panel counts it); indeterminate when entries run but none has a size; none when
// the registry is empty. The fraction is limited to 0..1.
TaskbarProgress taskbarProgress(const std::vector<std::pair<std::string, DownloadEntry>>& entries);

// Shows the progress of `entries` (the registry's state that the panel shows) on
// `taskbar`, if there is one, unless it looks the same as `shown` (the progress shown
// last, kept by the caller): the same mode and a fraction within a thousandth. The entry
// then changes only when there is something new to see, not with every paint of the panel.
void reportTaskbarProgress(const std::vector<std::pair<std::string, DownloadEntry>>& entries,
                           Taskbar* taskbar, std::optional<TaskbarProgress>& shown);

}  // namespace kvx
