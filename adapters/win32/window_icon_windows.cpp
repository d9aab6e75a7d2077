#include <vector>

#include "adapters/win32/wide_text.h"
#include "adapters/win32/win32_platform.h"
#include "base/windows_api.h"

namespace kvx::win32 {

namespace {

struct IconInUse {
  HWND window;
  HICON icon;
};

// The icons that this program gave to windows; guarded by iconLock. A window does not
// release an icon it was sent, so each handle is destroyed here once it is replaced
// or its window is gone.
SRWLOCK iconLock = SRWLOCK_INIT;
std::vector<IconInUse> iconsInUse;

// Records `icon` as the one `window` now holds; returns the handles no window holds.
std::vector<HICON> remember(HWND window, HICON icon) {
  std::vector<HICON> released;
  bool known = false;
  for (auto it = iconsInUse.begin(); it != iconsInUse.end();) {
    if (it->window == window) {
      released.push_back(it->icon);
      it->icon = icon;
      known = true;
      ++it;
    } else if (!IsWindow(it->window)) {
      released.push_back(it->icon);
      it = iconsInUse.erase(it);
    } else {
      ++it;
    }
  }
  if (!known) iconsInUse.push_back({window, icon});
  return released;
}

}  // namespace

void setWindowIconByTitle(const std::string& title, const std::string& iconPath) {
  const std::wstring wideTitle = widen(title);
  const std::wstring widePath = widen(iconPath);
  if (wideTitle.empty() || widePath.empty()) return;

  HWND window = FindWindowW(nullptr, wideTitle.c_str());
  if (!window) return;
  HICON icon = static_cast<HICON>(
      LoadImageW(nullptr, widePath.c_str(), IMAGE_ICON, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE));
  if (!icon) return;

  // Held across the messages, so that the record always names the icon each window
  // shows and a handle is never destroyed while shown.
  AcquireSRWLockExclusive(&iconLock);
  SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
  SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
  const std::vector<HICON> released = remember(window, icon);
  ReleaseSRWLockExclusive(&iconLock);

  for (HICON old : released) DestroyIcon(old);
}

}  // namespace kvx::win32
