#pragma once
// Names shared by the tray icon and the notifications.

#include <functional>
#include <string>

#include "platform/platform.h"

namespace kvx {

// The plain tray image, also the icon file of every notification.
inline constexpr const char* kPlainTrayImage = "src/icon.ico";

// One desktop notification with the program's icon (the plain tray image in
// `resourceDirectory`) and time-out, as showNotification gives it (without counting it on
// the badge); a click on it also runs `clicked`, where given (see
// Notifier::notifyClickable). Any thread the notifier allows.
void notifyDesktop(Notifier& notifier, const std::string& resourceDirectory,
                   const std::string& title, const std::string& message,
                   std::function<void()> clicked = {});

}  // namespace kvx
