#pragma once
// Start at login through the per-user Run key
// (HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run). Windows only.

#include <string>

#include "platform/login_start.h"

namespace kvx::win32 {

class RunKeyLoginStart : public LoginStart {
 public:
  // `program`: the installed program's absolute path (UTF-8). `valueName`: the value under
  // the Run key that names it.
  explicit RunKeyLoginStart(std::string program, std::string valueName = "KVX");

  // On only when the Run value names this program (the same path, in any case, quoted
  // or not).
  bool enabled() override;
  // Throws PlatformError with the system's reason when the key cannot be written.
  void setEnabled(bool enabled) override;

 private:
  std::string program_;
  std::string valueName_;
};

}  // namespace kvx::win32
