#pragma once
// Which web engine runs: the versions of Qt WebEngine and of its Chromium, read from the
// libraries loaded at run time (not the headers built against), so that a bug report names
// the engine that actually ran.

#include <string>

namespace kvx::qt {

// "Qt WebEngine 6.4.2, Chromium 102.0.5005.177 (security patches 108.0.5359.94)"
std::string engineVersion();

// What --version prints: the program's line, then the engine's.
std::string versionText();

}  // namespace kvx::qt
