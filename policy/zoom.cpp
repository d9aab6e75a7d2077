#include "policy/zoom.h"

#include <array>
#include <cmath>
#include <cstdlib>

#include "policy/kept_values.h"

namespace kvx {

namespace {

constexpr const char* kZoomKey = "page/zoom";
// The steps browsers take.
constexpr std::array<double, 17> kZoomLevels{0.25, 0.33, 0.5,  0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                             1.25, 1.5,  1.75, 2.0,  2.5,  3.0, 4.0, 5.0};
constexpr int kNotch = 120;  // the angle of one wheel notch

}  // namespace

double nextZoomLevel(double current, int direction) {
  if (direction == 0) return 1.0;
  if (direction > 0) {
    for (double level : kZoomLevels)
      if (level > current + 1e-6) return level;
    return kZoomLevels.back();
  }
  for (auto it = kZoomLevels.rbegin(); it != kZoomLevels.rend(); ++it)
    if (*it < current - 1e-6) return *it;
  return kZoomLevels.front();
}

std::optional<int> zoomDirection(int key, KeyModifiers modifiers) {
  if (!modifiers.control || modifiers.alt || modifiers.meta) return std::nullopt;
  switch (key) {
    case '+':
    case '=':
      return 1;
    case '-':
    case '_':
      return -1;
    case '0':
      return 0;
    default:
      return std::nullopt;
  }
}

int ZoomWheel::turn(int angleDelta) {
  delta_ += angleDelta;
  const int notches = delta_ / kNotch;  // towards zero: the rest waits for the next part
  delta_ -= notches * kNotch;
  return notches;
}

std::string zoomHint(double level) { return std::to_string(std::lround(level * 100)) + " %"; }

double keptZoomLevel(SettingsStore& store) {
  const auto kept = keptDecimal(store.value(kZoomKey));
  // A hand-edited file may hold anything: only a level of our own counts.
  if (kept)
    for (double level : kZoomLevels)
      if (std::abs(level - *kept) < 1e-6) return level;
  return 1.0;
}

void keepZoomLevel(SettingsStore& store, double level) {
  store.setValue(kZoomKey, decimalText(level));
}

}  // namespace kvx
