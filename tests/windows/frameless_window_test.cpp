// adapters/win32's frameless windows in real windows: a popup window, as a toolkit makes a
// frameless one, takes the system's window commands (maximise, restore, minimise, the
// window menu) once it keeps their styles, and still shows no frame.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "adapters/win32/frameless_windows.h"
#include "base/windows_api.h"

namespace {

constexpr int kLeft = 60;
constexpr int kTop = 50;
constexpr int kWidth = 420;
constexpr int kHeight = 300;
constexpr UINT_PTR kMenuTimeout = 1;

int windowMenusOpened = 0;

// What the window was told of the primary button and of the system's move loop.
struct MouseSeen {
  int presses = 0;  // a second press within the double-click time comes as WM_LBUTTONDBLCLK
  int releases = 0;
  int movesStarted = 0;
  int movesEnded = 0;
  bool releaseOnMoveStart = false;
};
MouseSeen mouseSeen;

void sendButton(DWORD flags) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  SendInput(1, &input, sizeof input);
}

// The window procedure of a toolkit whose message filter hands the messages to
// answerFramelessMessage first. A window menu that opens is counted and closed again.
LRESULT CALLBACK framelessProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  std::intptr_t answer = 0;
  if (kvx::win32::answerFramelessMessage(window, message, wParam, lParam, &answer)) return answer;
  if (message == WM_INITMENUPOPUP && HIWORD(lParam)) {
    ++windowMenusOpened;
    // Closed once the menu's loop is idle, or by the timer should it never be.
    SetTimer(window, kMenuTimeout, 2000, nullptr);
  } else if (message == WM_ENTERIDLE && wParam == MSGF_MENU) {
    EndMenu();
  } else if (message == WM_TIMER && wParam == kMenuTimeout) {
    KillTimer(window, kMenuTimeout);
    EndMenu();
    return 0;
  } else if (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK) {
    ++mouseSeen.presses;
  } else if (message == WM_LBUTTONUP) {
    ++mouseSeen.releases;
  } else if (message == WM_ENTERSIZEMOVE) {
    ++mouseSeen.movesStarted;
    if (mouseSeen.releaseOnMoveStart) sendButton(MOUSEEVENTF_LEFTUP);
  } else if (message == WM_EXITSIZEMOVE) {
    ++mouseSeen.movesEnded;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// A shown top-level popup window of this thread, destroyed with the object.
struct PopupWindow {
  explicit PopupWindow(DWORD style = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                       DWORD extendedStyle = 0) {
    static const ATOM windowClass = [] {
      WNDCLASSEXW description{};
      description.cbSize = sizeof description;
      description.style = CS_DBLCLKS;
      description.lpfnWndProc = framelessProcedure;
      description.hInstance = GetModuleHandleW(nullptr);
      description.hbrBackground = CreateSolidBrush(RGB(0x23, 0x23, 0x28));
      description.lpszClassName = L"KVXFramelessTestWindow";
      return RegisterClassExW(&description);
    }();
    EXPECT_NE(windowClass, 0);
    handle = CreateWindowExW(extendedStyle, L"KVXFramelessTestWindow", L"KVX", style, kLeft, kTop,
                             kWidth, kHeight, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    EXPECT_NE(handle, nullptr);
    ShowWindow(handle, SW_SHOWNORMAL);
    UpdateWindow(handle);
  }
  ~PopupWindow() { DestroyWindow(handle); }
  PopupWindow(const PopupWindow&) = delete;
  PopupWindow& operator=(const PopupWindow&) = delete;

  RECT frame() const {
    RECT rect{};
    GetWindowRect(handle, &rect);
    return rect;
  }
  // The client area in screen coordinates: what the page fills.
  RECT client() const {
    RECT rect{};
    GetClientRect(handle, &rect);
    MapWindowPoints(handle, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
  }
  RECT workArea() const {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(handle, MONITOR_DEFAULTTONEAREST), &monitor);
    return monitor.rcWork;
  }
  LONG_PTR style() const { return GetWindowLongPtrW(handle, GWL_STYLE); }
  void command(WPARAM which) const { SendMessageW(handle, WM_SYSCOMMAND, which, 0); }

  HWND handle = nullptr;
};

std::string text(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" +
         std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
}

const RECT kStart{kLeft, kTop, kLeft + kWidth, kTop + kHeight};

// The menu that the key Alt+Space opens (the command it sends), counted.
int windowMenusOnAltSpace(const PopupWindow& window) {
  const int before = windowMenusOpened;
  SendMessageW(window.handle, WM_SYSCOMMAND, SC_KEYMENU, VK_SPACE);
  return windowMenusOpened - before;
}

// Runs the thread's messages until `done` holds (false after a generous time).
template <typename Done>
bool runMessagesUntil(Done done) {
  const ULONGLONG end = GetTickCount64() + 20000;
  while (!done()) {
    if (GetTickCount64() > end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return true;
}

// What the toolkit does when the page asks for a move of the window on a press: the
// system's move, only while the button is still held.
void startMoveIfHeld(HWND window) {
  if (!kvx::win32::primaryButtonHeld()) return;
  ReleaseCapture();
  PostMessageW(window, WM_SYSCOMMAND, 0xF012 /* SC_DRAGMOVE */, 0);
}

}  // namespace

#define EXPECT_RECT(actual, expected) EXPECT_EQ(text(actual), text(expected))

TEST(FramelessWindowOnWindows, KeepsTheWindowCommandsAndTheirMenuWithoutAFrame) {
  PopupWindow window;
  // As a toolkit makes it, the popup has no window menu: Alt+Space and the task bar
  // button's menu find none, and the keys find no maximise or minimise to send.
  EXPECT_EQ(GetSystemMenu(window.handle, FALSE), nullptr);
  EXPECT_EQ(windowMenusOnAltSpace(window), 0);

  kvx::win32::keepSystemCommands(window.handle);
  for (const LONG_PTR style : {WS_THICKFRAME, WS_SYSMENU, WS_MINIMIZEBOX, WS_MAXIMIZEBOX})
    EXPECT_TRUE(window.style() & style) << std::hex << style;
  EXPECT_FALSE(window.style() & WS_CAPTION);
  // No frame: the page has the whole window, its edges included.
  EXPECT_RECT(window.frame(), kStart);
  EXPECT_RECT(window.client(), kStart);
  for (const POINT at : {POINT{kLeft, kTop + 100}, POINT{kLeft + kWidth - 1, kTop + kHeight - 1}})
    EXPECT_EQ(SendMessageW(window.handle, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y)), HTCLIENT);

  const HMENU menu = GetSystemMenu(window.handle, FALSE);
  ASSERT_NE(menu, nullptr);
  for (const UINT entry : {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_CLOSE})
    EXPECT_NE(GetMenuState(menu, entry, MF_BYCOMMAND), static_cast<UINT>(-1)) << std::hex << entry;
  EXPECT_EQ(windowMenusOnAltSpace(window), 1);

  // Once is enough; a second call changes nothing.
  const LONG_PTR kept = window.style();
  kvx::win32::keepSystemCommands(window.handle);
  EXPECT_EQ(window.style(), kept);
}

TEST(FramelessWindowOnWindows, SystemCommandsMaximiseRestoreAndMinimise) {
  PopupWindow window;
  kvx::win32::keepSystemCommands(window.handle);
  enum class State { Normal, Maximized, Minimized };
  // What Win+Up (SC_MAXIMIZE), Win+Down (SC_RESTORE, then SC_MINIMIZE) and the task bar
  // button send, one after the other.
  const struct {
    WPARAM command;
    State state;
  } steps[] = {
      {SC_MAXIMIZE, State::Maximized}, {SC_RESTORE, State::Normal},
      {SC_MINIMIZE, State::Minimized}, {SC_RESTORE, State::Normal},
      {SC_MAXIMIZE, State::Maximized}, {SC_MINIMIZE, State::Minimized},
      {SC_RESTORE, State::Maximized},  {SC_RESTORE, State::Normal},
  };
  int step = 0;
  for (const auto& [command, state] : steps) {
    SCOPED_TRACE("step " + std::to_string(step++));
    window.command(command);
    EXPECT_EQ(IsZoomed(window.handle) != FALSE, state == State::Maximized);
    EXPECT_EQ(IsIconic(window.handle) != FALSE, state == State::Minimized);
    if (state == State::Maximized) {
      // The window and its page fill the work area, nothing beyond it.
      EXPECT_RECT(window.frame(), window.workArea());
      EXPECT_RECT(window.client(), window.workArea());
    } else if (state == State::Normal) {
      EXPECT_RECT(window.frame(), kStart);
      EXPECT_RECT(window.client(), kStart);
    }
  }
}

TEST(FramelessWindowOnWindows, ToggleAndResizeLeaveTheMaximisedStateAsATitleBarDoes) {
  PopupWindow window;
  kvx::win32::keepSystemCommands(window.handle);

  // A double-click on the page's drag area: maximised, then back where it was.
  kvx::win32::toggleMaximized(window.handle);
  EXPECT_TRUE(IsZoomed(window.handle));
  EXPECT_RECT(window.client(), window.workArea());
  kvx::win32::toggleMaximized(window.handle);
  EXPECT_FALSE(IsZoomed(window.handle));
  EXPECT_RECT(window.frame(), kStart);

  // A size given to a maximised window: alone it leaves the window maximised and the
  // size is lost at the next restore; after leaveMaximized it is the window's own.
  constexpr int kNewWidth = 500;
  constexpr int kNewHeight = 350;
  const UINT sizeOnly = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;
  kvx::win32::toggleMaximized(window.handle);
  SetWindowPos(window.handle, nullptr, 0, 0, kNewWidth, kNewHeight, sizeOnly);
  EXPECT_TRUE(IsZoomed(window.handle));
  window.command(SC_RESTORE);
  EXPECT_RECT(window.frame(), kStart);

  kvx::win32::toggleMaximized(window.handle);
  kvx::win32::leaveMaximized(window.handle);
  SetWindowPos(window.handle, nullptr, 0, 0, kNewWidth, kNewHeight, sizeOnly);
  const RECT sized{kLeft, kTop, kLeft + kNewWidth, kTop + kNewHeight};
  EXPECT_FALSE(IsZoomed(window.handle));
  EXPECT_RECT(window.frame(), sized);
  EXPECT_RECT(window.client(), sized);
  kvx::win32::toggleMaximized(window.handle);
  kvx::win32::toggleMaximized(window.handle);
  EXPECT_RECT(window.frame(), sized);

  // Not maximised: nothing to leave.
  EXPECT_TRUE(kvx::win32::leaveMaximized(window.handle));
  EXPECT_FALSE(IsZoomed(window.handle));
  EXPECT_RECT(window.frame(), sized);

  // A maximised window hidden (in the tray) or minimised is left to the toolkit: the
  // system's restore would show it.
  kvx::win32::toggleMaximized(window.handle);
  ShowWindow(window.handle, SW_HIDE);
  EXPECT_FALSE(kvx::win32::leaveMaximized(window.handle));
  EXPECT_FALSE(kvx::win32::toggleMaximized(window.handle));
  EXPECT_FALSE(IsWindowVisible(window.handle));
  EXPECT_TRUE(IsZoomed(window.handle));
  ShowWindow(window.handle, SW_SHOWMINNOACTIVE);
  EXPECT_FALSE(kvx::win32::leaveMaximized(window.handle));
  EXPECT_FALSE(kvx::win32::toggleMaximized(window.handle));
  EXPECT_TRUE(IsIconic(window.handle));
}

TEST(FramelessWindowOnWindows, LaterStylesKeepTheResizingEdgeExceptInFullScreen) {
  PopupWindow window;
  PopupWindow other;
  kvx::win32::keepSystemCommands(window.handle);
  const LONG_PTR base = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_VISIBLE;
  // The styles a toolkit gives the window later: after a change of its flags, in full
  // screen (no maximising there, so no snapping either), and back from full screen.
  const struct {
    const char* name;
    LONG_PTR given;
    bool resizingEdge;
  } cases[] = {
      {"flags changed", base | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, true},
      {"full screen", base | WS_SYSMENU, false},
      {"back from full screen", base | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, true},
  };
  for (const auto& [name, given, resizingEdge] : cases) {
    SCOPED_TRACE(name);
    SetWindowLongPtrW(window.handle, GWL_STYLE, given);
    SetWindowPos(window.handle, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ((window.style() & WS_THICKFRAME) != 0, resizingEdge);
    EXPECT_EQ(window.style() & ~WS_THICKFRAME, given);
    EXPECT_RECT(window.client(), window.frame());
  }
  // A window never given to keepSystemCommands is left as it is.
  SetWindowLongPtrW(other.handle, GWL_STYLE, base | WS_MAXIMIZEBOX);
  EXPECT_EQ(GetWindowLongPtrW(other.handle, GWL_STYLE), base | WS_MAXIMIZEBOX);
}

TEST(FramelessWindowOnWindows, AMoveAskedForAfterATapIsNotStartedSoADoubleClickArrives) {
  // Above the windows of the tests that run beside this one, with the pointer on it.
  PopupWindow window(WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, WS_EX_TOPMOST);
  kvx::win32::keepSystemCommands(window.handle);
  SetForegroundWindow(window.handle);
  SetCursorPos(kLeft + kWidth / 2, kTop + kHeight / 2);
  mouseSeen = {};

  // A press still held when the move is asked for: the system moves the window until
  // the button is let go.
  sendButton(MOUSEEVENTF_LEFTDOWN);
  ASSERT_TRUE(runMessagesUntil([] { return mouseSeen.presses == 1; }));
  EXPECT_TRUE(kvx::win32::primaryButtonHeld());
  mouseSeen.releaseOnMoveStart = true;
  startMoveIfHeld(window.handle);
  ASSERT_TRUE(runMessagesUntil([] { return mouseSeen.movesEnded == 1; }));
  mouseSeen.releaseOnMoveStart = false;
  EXPECT_FALSE(kvx::win32::primaryButtonHeld());

  // A tap: its release came before the page asked for the move, so no move starts, and
  // the second press of the double-click reaches the page (a move loop would take it).
  mouseSeen = {};
  sendButton(MOUSEEVENTF_LEFTDOWN);
  sendButton(MOUSEEVENTF_LEFTUP);
  ASSERT_TRUE(runMessagesUntil([] { return mouseSeen.releases == 1; }));
  EXPECT_FALSE(kvx::win32::primaryButtonHeld());
  startMoveIfHeld(window.handle);
  sendButton(MOUSEEVENTF_LEFTDOWN);
  sendButton(MOUSEEVENTF_LEFTUP);
  ASSERT_TRUE(runMessagesUntil([] { return mouseSeen.releases == 2 || mouseSeen.movesEnded; }));
  EXPECT_EQ(mouseSeen.presses, 2);
  EXPECT_EQ(mouseSeen.movesStarted, 0);
}
