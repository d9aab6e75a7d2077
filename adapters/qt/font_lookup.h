#pragma once
#include <string>

namespace kvx::qt {

// The path of the TrueType font file named `fileName` (a bare name such as "arial.ttf"):
// that file in one of the system's font folders, matched without regard to case; where
// there is none, on Linux, fontconfig's metric-compatible substitute for the family that
// the name stands for. Throws PlatformError when neither exists. Any thread; it reads the
// font folders at every call.
std::string findFontFile(const std::string& fileName);

}  // namespace kvx::qt
