/*
 * Condenses the download entries into one progress value and passes it to the task bar when it
 * visibly differs from the last one shown.
 */
#include "downloads/taskbar_progress.h"

#include <algorithm>
#include <cmath>

namespace kvx {

namespace {
constexpr double kKnownSizeMb = 0.0001;
constexpr double kVisibleStep = 0.001;  // a thousandth: finer than any task bar shows
}  // namespace

TaskbarProgress taskbarProgress(const std::vector<std::pair<std::string, DownloadEntry>>& entries) {
  if (entries.empty()) return {};
  double received = 0.0;
  double announced = 0.0;
  for (const auto& [id, entry] : entries) {
    // Entries without a known size count on neither side: 10 of 40 MB and 5 of 10 MB give 15/50 =
    // 0.3, whatever else runs.
    if (entry.total_mb <= kKnownSizeMb) continue;
    received += std::max(0.0, entry.loaded_mb);
    announced += entry.total_mb;
  }
  if (announced <= 0.0) return {TaskbarProgress::Mode::Indeterminate, 0.0};
  return {TaskbarProgress::Mode::Fraction, std::clamp(received / announced, 0.0, 1.0)};
}

void reportTaskbarProgress(const std::vector<std::pair<std::string, DownloadEntry>>& entries,
                           Taskbar* taskbar, std::optional<TaskbarProgress>& shown) {
  if (!taskbar) return;
  const TaskbarProgress now = taskbarProgress(entries);
  // Compared with the value last shown, not last computed, so small steps add up: after 0.3000,
  // 0.3006 is skipped and 0.3012 is shown.
  if (shown && shown->mode == now.mode && std::abs(shown->fraction - now.fraction) < kVisibleStep)
    return;
  taskbar->show(now);
  shown = now;
}

}  // namespace kvx
