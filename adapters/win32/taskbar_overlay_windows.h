#pragma once
// The badge's count as an overlay icon on the program's task bar button
// (ITaskbarList3::SetOverlayIcon): the red dot with the number, cut from the tray badge's
// own drawing. Windows only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/taskbar_count.h"

namespace kvx::win32 {

// An icon (an HICON) of `width` x `height` pixels given row by row as 0xAARRGGBB; null
// when it cannot be made. The caller destroys it (DestroyIcon). Any thread.
void* iconFromArgb(int width, int height, const std::vector<std::uint32_t>& argb);

class TaskbarOverlay : public TaskbarCount {
 public:
  // Puts `icon` (an HICON, null to clear; valid during the call only) on the button of
  // `window` (an HWND), with `description` for screen readers; true when the task bar
  // took it (false before the window's button exists).
  using Setter = std::function<bool(void* window, void* icon, const std::wstring& description)>;

  // The count goes on the button of the window titled `title` (UTF-8). With no setter,
  // the task bar's own: the COM apartment and the ITaskbarList3 are made once, on a thread
  // of the overlay's own, and kept until the end.
  explicit TaskbarOverlay(Setter setter = nullptr, const std::string& title = "KVX");
  TaskbarOverlay(const TaskbarOverlay&) = delete;
  TaskbarOverlay& operator=(const TaskbarOverlay&) = delete;
  ~TaskbarOverlay() override;  // tells the thread to end; never waits for it

  // Any thread; cuts the picture here and returns at once. The overlay's thread shows the
  // latest count, and shows it again on a new window of that title (the frame toggle's).
  void showCount(std::uint64_t count, const std::function<BadgePicture()>& badge) override;

  // Any thread; returns at once. The window's new button (WindowsTaskbar::
  // buttonCreatedMessage()) gets the count again.
  void buttonCreated();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kvx::win32
