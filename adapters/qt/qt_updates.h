#pragma once
// The program's update host: the policy (the registry on Windows, the policy file on
// Linux), the folder "updates" in the data folder, the last check's time in the settings
// file, and the installer's start (Windows; on Linux the package manager installs).

#include <string>

#include "platform/platform.h"
#include "platform/updates.h"

namespace kvx::qt {

class QtUpdateHost : public UpdateHost {
 public:
  // UI thread. `policyFile` is read on Linux only.
  QtUpdateHost(Log& log, std::string policyFile);

  bool updatesAllowed() override;
  bool installsUpdates() override;
  std::string updateFolder() override;
  std::optional<std::int64_t> lastCheck() override;
  void setLastCheck(std::int64_t secondsSince1970) override;
  void startInstaller(const std::string& path) override;

 private:
  Log& log_;
  std::string policyFile_;
  std::string folder_;
};

}  // namespace kvx::qt
