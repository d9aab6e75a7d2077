#pragma once
// Device-pixel size and position of a top-level window. On X11 they come from and go to
// the X server itself, so that a fractional display scale gives exact device sizes (Qt's
// own geometry is in whole logical pixels, and 601 device pixels at 1.5 are none).
// Elsewhere they are Qt's logical geometry times the device pixel ratio. UI thread only.

#include <QMargins>
#include <QPoint>
#include <QSize>
#include <optional>

class QWidget;

namespace kvx::qt {

QSize deviceSize(QWidget* window);
QPoint devicePosition(QWidget* window);
void setDeviceSize(QWidget* window, int width, int height);
void setDevicePosition(QWidget* window, int x, int y);
// The frame the window manager put around the window, in device pixels, as it announces
// it (_NET_FRAME_EXTENTS on X11); no value while it has announced none.
std::optional<QMargins> deviceFrameExtents(QWidget* window);
// Whether the primary mouse button is held down now, as the window system itself knows it
// (events about it may still be on their way); true where that cannot be asked.
bool primaryButtonHeld(QWidget* window);
// Ends a move or resize that the window manager carries out for the window at the
// program's request (_NET_WM_MOVERESIZE_CANCEL on X11); does nothing elsewhere.
void cancelSystemMoveResize(QWidget* window);

}  // namespace kvx::qt
