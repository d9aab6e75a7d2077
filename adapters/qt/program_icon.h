#pragma once
// The program's own icon for its windows, until the page sets another. UI thread.

class QIcon;

namespace kvx::qt {

// The icon that the installation put into the icon theme ("kvx"), or else the plain tray
// image of the resource directory (a build tree has no installed icon). After
// setResourceDirectory.
QIcon programIcon();

// Makes it every window's default. On Windows the windows take the executable's own icon
// resource instead, so there it does nothing.
void useProgramIcon();

}  // namespace kvx::qt
