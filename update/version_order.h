#pragma once
// Release versions as the update feed and the build name them: dotted whole numbers
// ("1.2.0"), compared part by part, a missing part counting as 0. Pure; any thread.

#include <optional>
#include <string_view>
#include <vector>

namespace kvx {

// The parts of `text`, or no value unless it is 1 to 4 dot-separated decimal numbers.
std::optional<std::vector<unsigned long>> parseVersion(std::string_view text);

// Below zero, zero or above zero as `a` is older than, equal to or newer than `b`; both
// must have parsed.
int compareVersions(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b);

}  // namespace kvx
