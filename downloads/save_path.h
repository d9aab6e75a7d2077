#pragma once
// The save dialog of a download.

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace kvx {

// The path chosen in the save dialog of the current window, pre-filled with the bare
// file name made of `suggested` (`fallback` when nothing of it is left); no value when
// the user cancelled or gave an empty path. Worker threads only (the dialog waits for
// the user).
std::optional<std::string> askSavePath(WindowSystem& windows, const std::string& suggested,
                                       std::string_view fallback = "download.bin");

}  // namespace kvx
