#pragma once
// Names shared by the tray icon and the notifications.

namespace kvx {

// The plain tray image, also the icon file of every notification.
inline constexpr const char* kPlainTrayImage = "src/icon.ico";

}  // namespace kvx
