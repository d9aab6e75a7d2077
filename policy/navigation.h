#pragma once
// Where a page may go. The window keeps to its application: the start origin's addresses
// stay, a link the user clicks to another origin goes to the default browser, schemes that
// would reach the system are refused (mailto goes through the checked path of the default
// browser). Addresses are the engine's fully encoded text; origins are originOf texts.
// Pure rules; any thread.

#include <string>
#include <string_view>

namespace kvx {

// A program window (the main window and the windows of the application's own links) or a
// script's popup (sign-in windows of identity providers).
enum class WindowRole { Program, Popup };

enum class NavigationChoice { Allow, DefaultBrowser, Refused };

// A navigation of a page. `linkClick`: the user clicked a link to exactly this address
// (isLinkClick); `showingOrigin` is the origin of the page shown now.
NavigationChoice chooseNavigation(std::string_view address, bool linkClick, bool mainFrame,
                                  const std::string& showingOrigin, const std::string& startOrigin,
                                  WindowRole role);

// The first real navigation of a program window that a page opened blank (window.open('')
// then w.location = ...): the application's own address stays in the window, another
// origin's goes to the default browser and the blank window closes, other schemes are
// refused (and the window closes). Inert addresses (about:blank) keep it waiting.
NavigationChoice chooseFirstAddress(std::string_view address, const std::string& startOrigin);

// True when a navigation the engine calls a link click is the user's own: the link under
// the mouse leads to exactly `address` (a script's click on a hidden link does not). A
// mailto: address counts whenever the engine calls it a link click.
bool isLinkClick(bool engineLinkClick, std::string_view address, std::string_view hovered);

// http and https: the schemes of pages (`scheme` as schemeOf gives it).
bool isWebScheme(std::string_view scheme);

// The ways home, in every window and on every page, error pages included (the frameless
// window has no buttons for them): Alt+Left goes back, Ctrl+W closes the window as its
// close button does, F5 and Ctrl+R load again (or try again on the offline page).
enum class WayHome { None, Back, Close, Reload };

// A key with its modifiers; `key` as the toolkit names it in portable text ("Left", "W").
struct KeyChord {
  std::string key;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool meta = false;
};

WayHome wayHomeFor(const KeyChord& chord);

// "Back to KVX" in the context menu of a program window: on pages of other origins and the
// offline page, as the application's pages bring their own menu; not over a misspelt word,
// which gets the spelling suggestions instead.
bool offersBackMenu(std::string_view pageAddress, const std::string& startOrigin,
                    bool misspeltWord);

// The log lines of a refusal. They name the scheme alone ("(none)" without one): the rest
// of such an address is the page's, not the log's.
std::string refusedWindowLine(std::string_view address);
std::string refusedLinkLine(std::string_view address);
// A redirect the engine refused to follow (to file:, javascript: and the like), whose
// address it does not name.
std::string refusedRedirectLine();

}  // namespace kvx
