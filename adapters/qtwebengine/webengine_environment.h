#pragma once

namespace kvx::qt {

// Call before the QApplication exists. Chromium refuses to start its sandbox as root, and
// a root session (a container, a test machine) rarely has a GPU: only there do we turn
// the sandbox off and render in software. Users' sessions keep the defaults, unless
// `softwareRendering` (the choice kept for a machine whose window could not paint).
// True when the engine renders in software.
bool prepareWebEngine(bool softwareRendering = false);

}  // namespace kvx::qt
