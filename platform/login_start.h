#pragma once
// Starting the program when the user logs in: an XDG autostart entry on Linux, the
// per-user Run key on Windows, each naming the installed program.

namespace kvx {

class LoginStart {
 public:
  virtual ~LoginStart() = default;
  // Whether the entry is there now. Any thread; returns at once.
  virtual bool enabled() = 0;
  // Writes or removes the entry. Any thread but the UI thread. Throws PlatformError with
  // the reason when it cannot.
  virtual void setEnabled(bool enabled) = 0;
};

}  // namespace kvx
