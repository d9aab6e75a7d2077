#pragma once
// Build-time settings that only the Qt layer uses (the core's are app/settings.h).

namespace kvx::qt {

// Shows the page's console messages in the log and the engine's developer tools. Named as
// the program's documented build settings name it, hence without the k of the others.
inline constexpr bool debugWindow = false;
// The port of the local server that the event loop listens on.
inline constexpr int kLocalServerPort = 13377;

}  // namespace kvx::qt
