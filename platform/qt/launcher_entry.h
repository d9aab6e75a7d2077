#pragma once
// Download progress on the launcher entry of docks and task bars that read the
// com.canonical.Unity.LauncherEntry signal (Plasma, Dash to Dock, Plank, ...).

#include "platform/taskbar.h"

namespace kvx::qt {

class LauncherEntry : public Taskbar {
 public:
  // Posts to the UI thread, which sends at most one signal per pace interval and always
  // the latest state, the clearing included.
  void show(const TaskbarProgress& progress) override;
};

}  // namespace kvx::qt
