#pragma once
// The program's own icon for its windows, until the page sets another. UI thread.

#include <string>

class QIcon;

namespace kvx::qt {

// The icon that the installation put into the icon theme ("kvx"), or else the icon file
// `fallbackFile` (a build tree has no installed icon).
QIcon programIcon(const std::string& fallbackFile);

// Makes it every window's default. On Windows the windows take the executable's own icon
// resource instead, so there it does nothing.
void useProgramIcon(const std::string& fallbackFile);

}  // namespace kvx::qt
