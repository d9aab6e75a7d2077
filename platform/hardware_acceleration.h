#pragma once

namespace kvx {

// Whether the web engine draws with the graphics card: a choice kept for the machine,
// which takes effect at the next start.
class HardwareAcceleration {
 public:
  virtual ~HardwareAcceleration() = default;
  // The kept choice. Any thread; returns at once.
  virtual bool enabled() = 0;
  // Keeps the choice for the next start. Any thread.
  virtual void setEnabled(bool enabled) = 0;
};

}  // namespace kvx
