#include "base/window_placement.h"

#include <algorithm>

namespace kvx {

namespace {

// One axis: the client's start and length, the frame before and after it, the area.
void fitAxis(int& start, int& length, int before, int after, int areaStart, int areaLength) {
  length = std::clamp(length, 1, std::max(1, areaLength - before - after));
  const int outerLength = before + length + after;
  const int outerStart = std::clamp(start - before, areaStart,
                                    std::max(areaStart, areaStart + areaLength - outerLength));
  start = outerStart + before;
}

}  // namespace

Rect keepInside(Rect client, FrameMargins frame, Rect area) {
  fitAxis(client.x, client.width, frame.left, frame.right, area.x, area.width);
  fitAxis(client.y, client.height, frame.top, frame.bottom, area.y, area.height);
  return client;
}

}  // namespace kvx
