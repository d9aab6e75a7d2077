#pragma once
// The badge's count of notifications on the program's task bar button or launcher entry.

#include <cstdint>
#include <functional>

namespace kvx {

class Image;

// The tray badge's image of a count and, within it, the square that the red dot fills.
struct BadgePicture {
  const Image* image = nullptr;
  int x = 0;
  int y = 0;
  int size = 0;
};

class TaskbarCount {
 public:
  virtual ~TaskbarCount() = default;
  // Shows `count` on the entry; 0 clears it. An entry that shows a picture calls `badge`
  // during the call for the tray badge's drawing of that count (it may throw: the entry
  // then goes without the picture). Any thread but the UI thread; returns at once.
  virtual void showCount(std::uint64_t count, const std::function<BadgePicture()>& badge) = 0;
};

}  // namespace kvx
