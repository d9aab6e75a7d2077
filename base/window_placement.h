#pragma once
// Keeping a new window inside the usable area of its screen. Pure arithmetic, any thread.
// Floor base/, below every other: includes nothing of the program outside base/.

namespace kvx {

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Rect&) const = default;
};

// What the window manager's frame adds around the client area on each side.
struct FrameMargins {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const FrameMargins&) const = default;
};

// The client rectangle, no larger than `area` allows once the frame is added, moved just
// far enough that frame and client lie inside `area`. A client that fits is returned as it
// is. All figures in one unit (device pixels); the client keeps at least 1 x 1.
Rect keepInside(Rect client, FrameMargins frame, Rect area);

}  // namespace kvx
