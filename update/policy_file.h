#pragma once
// The administrator's policy file on Linux (/etc/kvx/policy.json): {"updates": false}
// turns updates off. Any thread.

#include <string>

#include "platform/platform.h"

namespace kvx {

inline constexpr const char* kPolicyFile = "/etc/kvx/policy.json";

// False when the file at `path` turns updates off. A missing file allows them; one that
// cannot be read as a JSON object turns them off (an administrator wrote it to say
// something), with a line in `log` saying why.
bool policyFileAllowsUpdates(const std::string& path, Log& log);

}  // namespace kvx
