#pragma once
// The program's entry in the task bar or launcher, showing how far the downloads are.

namespace kvx {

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
};

}  // namespace kvx
