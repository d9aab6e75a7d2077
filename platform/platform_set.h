#pragma once
#include "platform/cookies.h"
#include "platform/engine_download_source.h"
#include "platform/hardware_acceleration.h"
#include "platform/http.h"
#include "platform/login_start.h"
#include "platform/platform.h"
#include "platform/taskbar.h"
#include "platform/taskbar_count.h"
#include "platform/updates.h"

namespace kvx {

// Everything the core reaches outside itself; the references outlive the services.
struct Platform {
  WindowSystem& windows;
  Screen& screen;
  Clipboard& clipboard;
  Browser& browser;
  Notifier& notifier;
  ImageLibrary& images;
  TrayFacility& tray;
  HttpClient& http;
  Log& log;
  Taskbar* taskbar = nullptr;               // the task bar or launcher entry, where there is one
  PermissionMemory* permissions = nullptr;  // where the toolkit asks for permissions
  TaskbarCount* taskbarCount = nullptr;     // the badge's count on that entry, where it shows one
  LoginStart* loginStart = nullptr;         // starting the program at login, where it can
  EngineDownloadSource* engineDownloads = nullptr;  // the web engine's own downloads
  CookieSource* cookies = nullptr;                  // the web engine's cookie store
  UpdateHost* updates = nullptr;                    // the program's own updates, where it has them
  HardwareAcceleration* acceleration = nullptr;     // the engine's kept rendering choice
};

}  // namespace kvx
