#pragma once
// The ids of downloads and of their panel entries. Any thread.

#include <string>

namespace kvx {

// A random version-4 UUID in canonical lower-case form.
std::string newDownloadId();

}  // namespace kvx
