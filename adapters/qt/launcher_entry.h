#pragma once
// Download progress and the notification count on the launcher entry of docks and task
// bars that read the com.canonical.Unity.LauncherEntry signal (Plasma, Dash to Dock,
// Plank, ...).

#include "platform/taskbar.h"
#include "platform/taskbar_count.h"

namespace kvx::qt {

class LauncherEntry : public Taskbar, public TaskbarCount {
 public:
  // Posts to the UI thread, which sends at most one signal per pace interval and always
  // the latest state, the clearing included.
  void show(const TaskbarProgress& progress) override;
  // Posts one signal with "count" and "count-visible" (false for 0) to the UI thread; the
  // entry shows the number itself, so `badge` is never called.
  void showCount(std::uint64_t count, const std::function<BadgePicture()>& badge) override;
};

}  // namespace kvx::qt
