#pragma once
// A window without the system's frame that still takes the system's commands for it, as a
// framed one does: maximise and restore (Win+Up, Win+Down), minimise, snapping to an edge
// (Win+Left, Win+Right), and the window menu (Alt+Space, the task bar button's menu). A
// popup window (WS_POPUP alone, which a toolkit makes for a frameless window) gets none of
// them: the system offers each only to a window whose style names it. So the window keeps
// the styles (WS_THICKFRAME, WS_SYSMENU, WS_MINIMIZEBOX, WS_MAXIMIZEBOX) and the messages
// that would draw their frame are answered as for a window without one. Windows only; UI
// thread only (the thread that owns the window) but for primaryButtonHeld, which any thread
// may call. `window` is an HWND.

#include <cstdint>

namespace kvx::win32 {

// Gives the top-level `window` the styles of the system's window commands and marks it for
// answerFramelessMessage, which must then see the window's messages first. Idempotent.
void keepSystemCommands(void* window);

// For a window given to keepSystemCommands (any other is left alone): answers
// WM_NCCALCSIZE with no frame at all (a maximised window: its part on the monitor's work
// area), maximises it to that work area (WM_GETMINMAXINFO, which then goes on to the
// window's own handling), and keeps the resizing edge in any style the window is given
// later that offers maximising (a full-screen style offers none). True when the message is
// answered, with its result in `result`; otherwise the message goes on to the window's own
// handling.
bool answerFramelessMessage(void* window, unsigned message, std::uintptr_t wParam,
                            std::intptr_t lParam, std::intptr_t* result);

// Maximised or back to its size before, through the system's own commands (SC_MAXIMIZE,
// SC_RESTORE), so that the window's state is the one the system's keys and menus see.
// False, with nothing done, for a window that is hidden or minimised: the commands would
// show it.
bool toggleMaximized(void* window);

// Leaves the maximised state first (SC_RESTORE), so that a size given next is the
// window's own and not lost at the next restore; nothing when not maximised. False, with
// nothing done, for a window that is hidden or minimised.
bool leaveMaximized(void* window);

// Whether the primary mouse button (the right one where the user swapped them) is held down
// now, as the system knows it: the messages about it may still be on their way. A move of
// the window that the page asks for once the button is up again must not start, or the
// system's move loop keeps the window on the pointer and takes the next click for itself.
bool primaryButtonHeld();

}  // namespace kvx::win32
