// Desktop notifications as the notification area's balloon (a toast on Windows 10 and
// later), shown from a short-lived icon of the calling thread's own.

#include "base/windows_api.h"
// After windows.h, which it needs.
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <utility>

#include "adapters/win32/wide_text.h"
#include "adapters/win32/win32_platform.h"

namespace kvx::win32 {

namespace {

constexpr const wchar_t* kWindowClass = L"KVXNotifierWindow";
constexpr const wchar_t* kTooltip = L"KVX";
constexpr UINT kCallbackMessage = WM_APP + 1;

// The shell's fields are fixed arrays: longer texts are cut, never overrun.
template <std::size_t N>
void copyInto(wchar_t (&field)[N], const std::wstring& text) {
  const std::size_t length = std::min(text.size(), N - 1);
  std::copy_n(text.data(), length, field);
  field[length] = L'\0';
}

// What the window records of its balloon: shown, gone, or clicked (and so gone).
constexpr LONG_PTR kShown = 0;
constexpr LONG_PTR kGone = 1;
constexpr LONG_PTR kClicked = 2;

// Records on the window that the balloon has gone, so the wait can end early.
LRESULT CALLBACK notifierProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kCallbackMessage) {
    const UINT event = LOWORD(lParam);
    if (event == NIN_BALLOONUSERCLICK)
      SetWindowLongPtrW(window, GWLP_USERDATA, kClicked);
    else if ((event == NIN_BALLOONTIMEOUT || event == NIN_BALLOONHIDE) &&
             GetWindowLongPtrW(window, GWLP_USERDATA) == kShown)
      SetWindowLongPtrW(window, GWLP_USERDATA, kGone);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

bool registerWindowClass() {
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = notifierProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

// Pumps this thread's messages until the balloon has gone or the time is up.
void waitWhileShown(HWND window, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  while (GetWindowLongPtrW(window, GWLP_USERDATA) == kShown) {
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

}  // namespace

void Win32Notifier::notify(const std::string& title, const std::string& message, int timeoutMs,
                           const std::string& iconPath) {
  notifyClickable(title, message, timeoutMs, iconPath, {});
}

void Win32Notifier::notifyClickable(const std::string& title, const std::string& message,
                                    int timeoutMs, const std::string& iconPath,
                                    std::function<void()> onClick) {
  static std::atomic<UINT> nextId{1};
  if (!registerWindowClass())
    throw PlatformError("the notification window class could not be registered");
  HWND window = CreateWindowExW(0, kWindowClass, kTooltip, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (!window) throw PlatformError("the notification window could not be created");

  const std::wstring path = widen(iconPath);
  auto* fileIcon = static_cast<HICON>(LoadImageW(nullptr, path.c_str(), IMAGE_ICON,
                                                 GetSystemMetrics(SM_CXSMICON),
                                                 GetSystemMetrics(SM_CYSMICON), LR_LOADFROMFILE));

  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = nextId++;
  data.uFlags = NIF_ICON | NIF_TIP | NIF_INFO | NIF_MESSAGE;
  data.uCallbackMessage = kCallbackMessage;
  data.hIcon =
      fileIcon ? fileIcon : LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
  copyInto(data.szTip, kTooltip);
  copyInto(data.szInfoTitle, widen(title));
  copyInto(data.szInfo, widen(message));
  data.uTimeout = static_cast<UINT>(std::max(timeoutMs, 0));
  data.dwInfoFlags = NIIF_USER;  // the icon of the notification is hIcon

  const bool shown = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
  bool clicked = false;
  if (shown) {
    waitWhileShown(window, static_cast<DWORD>(std::max(timeoutMs, 0)));
    clicked = GetWindowLongPtrW(window, GWLP_USERDATA) == kClicked;
    Shell_NotifyIconW(NIM_DELETE, &data);
  }
  DestroyWindow(window);
  if (fileIcon) DestroyIcon(fileIcon);
  if (!shown) throw PlatformError("the notification area did not accept the notification");
  // The handler works through window operations, which may wait on the UI thread.
  if (clicked && onClick) std::thread(std::move(onClick)).detach();
  if (clicked && onClick_) std::thread(onClick_).detach();
}

}  // namespace kvx::win32
