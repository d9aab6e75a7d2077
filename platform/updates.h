#pragma once
// What the update check needs of the system beyond the HTTP client: the administrator's
// policy, where the verified installer is kept, the time of the last check kept across
// runs, and the start of an installer.

#include <cstdint>
#include <optional>
#include <string>

namespace kvx {

class UpdateHost {
 public:
  virtual ~UpdateHost() = default;
  // False when the administrator turned updates off (the Windows policy key, the Linux
  // policy file). Any thread but the UI thread.
  virtual bool updatesAllowed() = 0;
  // True where the program installs its own updates; false where a package manager does
  // (then the program only tells).
  virtual bool installsUpdates() = 0;
  // The folder (UTF-8) that keeps the verified installer and the record of an update
  // tried; the host creates it. Any thread.
  virtual std::string updateFolder() = 0;
  // The start of the last check, in seconds since 1970, kept in the program's settings.
  // Any thread but the UI thread.
  virtual std::optional<std::int64_t> lastCheck() = 0;
  virtual void setLastCheck(std::int64_t secondsSince1970) = 0;
  // Starts the installer at `path` (UTF-8) silently for this user, into the folder the
  // running program was installed in, and returns without waiting for it. The installer
  // waits until this program has ended and then starts the installed program. Throws
  // PlatformError when it cannot be started.
  virtual void startInstaller(const std::string& path) = 0;
};

}  // namespace kvx
