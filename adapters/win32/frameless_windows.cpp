#include "adapters/win32/frameless_windows.h"

#include <optional>

#include "base/windows_api.h"

namespace kvx::win32 {

namespace {

// The mark of a window that keepSystemCommands was given: a window property, so that it
// goes with the window and no list of handles can outlive one.
constexpr wchar_t kMark[] = L"KVXFramelessCommands";
constexpr LONG_PTR kCommandStyles = WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

bool marked(HWND window) { return GetPropW(window, kMark) != nullptr; }

bool shown(HWND window) { return IsWindowVisible(window) && !IsIconic(window); }

std::optional<MONITORINFO> monitorOf(HMONITOR handle) {
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(handle, &monitor)) return std::nullopt;
  return monitor;
}

// The system maximises a popup window over the whole monitor, task bar included, and a
// window with a resizing edge beyond the monitor's edges by that edge: this one fills
// the work area of its monitor instead, as a framed window does.
void maximiseToWorkArea(HWND window, MINMAXINFO& limits) {
  const auto monitor = monitorOf(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
  if (!monitor) return;
  const RECT& work = monitor->rcWork;
  limits.ptMaxPosition = {work.left - monitor->rcMonitor.left, work.top - monitor->rcMonitor.top};
  limits.ptMaxSize = {work.right - work.left, work.bottom - work.top};
}

// Whatever part of a maximised window still lies beyond the work area is not shown.
void keepToWorkArea(RECT& area) {
  const auto monitor = monitorOf(MonitorFromRect(&area, MONITOR_DEFAULTTONEAREST));
  RECT onWorkArea{};
  if (monitor && IntersectRect(&onWorkArea, &area, &monitor->rcWork)) area = onWorkArea;
}

}  // namespace

void keepSystemCommands(void* window) {
  const auto hwnd = static_cast<HWND>(window);
  if (!IsWindow(hwnd) || marked(hwnd)) return;
  const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
  if (style & WS_CHILD) return;
  SetPropW(hwnd, kMark, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(1)));
  if ((style & kCommandStyles) == kCommandStyles) return;
  SetWindowLongPtrW(hwnd, GWL_STYLE, style | kCommandStyles);
  // The frame is worked out anew, now through answerFramelessMessage.
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER |
                   SWP_NOACTIVATE);
}

bool answerFramelessMessage(void* window, unsigned message, std::uintptr_t wParam,
                            std::intptr_t lParam, std::intptr_t* result) {
  const auto hwnd = static_cast<HWND>(window);
  switch (message) {
    case WM_NCCALCSIZE:
      if (!marked(hwnd)) return false;
      // The client area is the whole window (with wParam FALSE, lParam is the window's
      // rectangle and already the answer).
      if (wParam && IsZoomed(hwnd))
        keepToWorkArea(reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam)->rgrc[0]);
      *result = 0;
      return true;
    case WM_GETMINMAXINFO:
      // The toolkit still sets the smallest and largest sizes for the user's resizing.
      if (marked(hwnd)) maximiseToWorkArea(hwnd, *reinterpret_cast<MINMAXINFO*>(lParam));
      return false;
    case WM_STYLECHANGING:
      if (static_cast<int>(wParam) == GWL_STYLE && marked(hwnd)) {
        auto* change = reinterpret_cast<STYLESTRUCT*>(lParam);
        if ((change->styleNew & WS_MAXIMIZEBOX) && !(change->styleNew & WS_CHILD))
          change->styleNew |= WS_THICKFRAME;
      }
      return false;
    case WM_NCDESTROY:
      RemovePropW(hwnd, kMark);
      return false;
    default:
      return false;
  }
}

bool toggleMaximized(void* window) {
  const auto hwnd = static_cast<HWND>(window);
  if (!shown(hwnd)) return false;
  SendMessageW(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE, 0);
  return true;
}

bool leaveMaximized(void* window) {
  const auto hwnd = static_cast<HWND>(window);
  if (!shown(hwnd)) return false;
  if (IsZoomed(hwnd)) SendMessageW(hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
  return true;
}

bool primaryButtonHeld() {
  const int button = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
  return (GetAsyncKeyState(button) & 0x8000) != 0;
}

}  // namespace kvx::win32
