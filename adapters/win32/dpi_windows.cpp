/*
 * Makes the process DPI aware and reports the screen's DPI. Constructing Win32Screen sets the
 * awareness first, because Windows tells an unaware process 96 whatever the real scaling.
 */
#include "adapters/win32/win32_platform.h"
#include "base/windows_api.h"

namespace kvx::win32 {

namespace {
constexpr int kDefaultDpi = 96;
}  // namespace

// An awareness that is already in force is left as it is.
void ensureDpiAware() {
  if (GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()) != DPI_AWARENESS_UNAWARE)
    return;
  // Per-monitor v2 needs Windows 10 1703; older systems still get system awareness.
  if (!SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
    SetProcessDPIAware();
}

int get_dpi() {
  HDC screen = GetDC(nullptr);
  if (!screen) return kDefaultDpi;
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : kDefaultDpi;
}

Win32Screen::Win32Screen() { ensureDpiAware(); }

int Win32Screen::dpi() { return get_dpi(); }

}  // namespace kvx::win32
