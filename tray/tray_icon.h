#pragma once
// Names shared by the tray icon and the notifications.

#include <string>

#include "platform/platform.h"

namespace kvx {

// The plain tray image, also the icon file of every notification.
inline constexpr const char* kPlainTrayImage = "src/icon.ico";

// One desktop notification with the program's icon and time-out, as showNotification
// gives it (without counting it on the badge). Any thread the notifier allows.
void notifyDesktop(Notifier& notifier, const std::string& title, const std::string& message);

}  // namespace kvx
