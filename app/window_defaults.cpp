#include "app/window_defaults.h"

namespace kvx {

WindowOptions WindowDefaults::options(bool frameless, int width, int height) const {
  WindowOptions options;
  options.title = kWindowTitle;
  options.url = startAddress;
  options.frameless = frameless;
  options.dragByPage = true;
  options.textSelection = false;
  options.width = width;
  options.height = height;
  options.background = kBackgroundColour;
  options.bridge = bridge;
  return options;
}

}  // namespace kvx
