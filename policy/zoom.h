#pragma once
// The page's zoom: browser steps from 25 % to 500 %, the keys and wheel notches that take
// them, and the one level of the program kept under "page/zoom".

#include <optional>
#include <string>

#include "platform/settings_store.h"

namespace kvx {

// The level after `current` one step in (+1) or out (-1); 0 gives 100 %. A level between
// the steps goes to the next step either way; the ends stay where they are.
double nextZoomLevel(double current, int direction);

// +1, -1 or 0 (back to 100 %) for a zoom key: Ctrl with '+', '=', '-', '_' or '0' (`key`
// is the key's character), and neither Alt nor Meta; nothing for any other key.
struct KeyModifiers {
  bool control = false;
  bool alt = false;
  bool meta = false;
};
std::optional<int> zoomDirection(int key, KeyModifiers modifiers);

// Ctrl+wheel: a step per notch of 120, the parts of a notch (a touchpad's) added up.
class ZoomWheel {
 public:
  // The whole notches that `angleDelta` completes: positive in, negative out.
  int turn(int angleDelta);

 private:
  int delta_ = 0;
};

// The hint shown as the level changes: "110 %".
std::string zoomHint(double level);

// The program's level as kept: 100 % unless the store holds one of the steps.
double keptZoomLevel(SettingsStore& store);
void keepZoomLevel(SettingsStore& store, double level);

}  // namespace kvx
