#pragma once
// The program's entry in the task bar or launcher, showing how far the downloads are and
// how many notifications the badge counts.

#include <cstdint>
#include <functional>

namespace kvx {

class Image;

struct TaskbarProgress {
  enum class Mode { None, Indeterminate, Fraction };
  Mode mode = Mode::None;
  double fraction = 0.0;  // 0..1, with Mode::Fraction
  bool operator==(const TaskbarProgress&) const = default;
};

class Taskbar {
 public:
  virtual ~Taskbar() = default;
  // Any thread but the UI thread; returns at once. Mode::None clears the entry.
  virtual void show(const TaskbarProgress& progress) = 0;
  // The badge's count on the entry; 0 clears it. An entry that shows a picture calls
  // `badge` during the call for the tray badge's image of that count (it may throw: the
  // entry then goes without the picture). Any thread but the UI thread; returns at once
  // or after a short call to the system.
  virtual void showCount(std::uint64_t count, const std::function<const Image*()>& badge) = 0;
};

}  // namespace kvx
