#pragma once
// Download progress on the program's task bar button (ITaskbarList3). Windows only.

#include "platform/taskbar.h"

namespace kvx::win32 {

class WindowsTaskbar : public Taskbar {
 public:
  // Carried out on the calling thread, on the window titled "KVX"; any thread but the UI
  // thread, which the task bar's COM object calls into.
  void show(const TaskbarProgress& progress) override;
};

}  // namespace kvx::win32
