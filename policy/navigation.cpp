/*
 * Sorts an address by its scheme first and, for web addresses, by its origin second, to decide
 * whether it loads, goes to the default browser or is refused. No state is kept between calls: the
 * origins to compare with come in as arguments. The result of isLinkClick is what chooseNavigation
 * takes as linkClick, and that flag decides whether the origins matter at all.
 */
#include "policy/navigation.h"

#include "base/url.h"

namespace kvx {

namespace {
constexpr std::string_view kRefusedWindow =
    "Refused to open a new window for an address of the scheme ";
constexpr std::string_view kRefusedLink = "Refused to open an address of the scheme ";

// Addresses that stay inside the engine and reach nothing of the system: the blank page,
// the program's own offline page, a page's own objects.
bool isInert(std::string_view scheme) {
  return scheme == "about" || scheme == "data" || scheme == "blob";
}

std::string refusedLine(std::string_view what, std::string_view address) {
  const std::string scheme = schemeOf(address);
  return std::string(what) + (scheme.empty() ? std::string("(none)") : scheme);
}
}  // namespace

bool isWebScheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

NavigationChoice chooseNavigation(std::string_view address, bool linkClick, bool mainFrame,
                                  const std::string& showingOrigin, const std::string& startOrigin,
                                  WindowRole role) {
  const std::string scheme = schemeOf(address);
  // Settled before the web scheme test below, which would refuse a clicked mailto link too.
  if (scheme == "mailto")
    return linkClick ? NavigationChoice::DefaultBrowser : NavigationChoice::Refused;
  if (isInert(scheme)) return NavigationChoice::Allow;
  if (!isWebScheme(scheme)) return NavigationChoice::Refused;
  // Redirects, form posts and a script's location changes go where they lead: single
  // sign-on runs through them. A popup is the identity provider's own window.
  if (!linkClick || !mainFrame || role == WindowRole::Popup) return NavigationChoice::Allow;
  // Only link clicks in the main frame of a program window get this far. With start origin A and a
  // page of B showing, a link to A or B stays in the window, while one to C goes to the default
  // browser.
  if (hasOrigin(address, startOrigin) || hasOrigin(address, showingOrigin))
    return NavigationChoice::Allow;
  return NavigationChoice::DefaultBrowser;
}

NavigationChoice chooseFirstAddress(std::string_view address, const std::string& startOrigin) {
  const std::string scheme = schemeOf(address);
  // Narrower than isInert: data and blob addresses are refused here, although chooseNavigation
  // allows them.
  if (scheme == "about") return NavigationChoice::Allow;
  if (scheme == "mailto") return NavigationChoice::DefaultBrowser;
  if (!isWebScheme(scheme)) return NavigationChoice::Refused;
  return hasOrigin(address, startOrigin) ? NavigationChoice::Allow
                                         : NavigationChoice::DefaultBrowser;
}

bool isLinkClick(bool engineLinkClick, std::string_view address, std::string_view hovered) {
  // The texts must match exactly, so both have to be in the same encoded form; even an added
  // trailing slash makes the click not count.
  return engineLinkClick && (address == hovered || schemeOf(address) == "mailto");
}

WayHome wayHomeFor(const KeyChord& chord) {
  // Each chord needs exactly its own modifiers: Ctrl+R reloads, but Ctrl+Shift+R ends in None.
  const bool only = !chord.shift && !chord.meta;
  if (chord.key == "Left" && only && chord.alt && !chord.ctrl) return WayHome::Back;
  if (chord.key == "W" && only && chord.ctrl && !chord.alt) return WayHome::Close;
  if (chord.key == "F5" && only && !chord.ctrl && !chord.alt) return WayHome::Reload;
  if (chord.key == "R" && only && chord.ctrl && !chord.alt) return WayHome::Reload;
  return WayHome::None;
}

bool offersBackMenu(std::string_view pageAddress, const std::string& startOrigin,
                    bool misspeltWord) {
  return !misspeltWord && !hasOrigin(pageAddress, startOrigin);
}

std::string refusedWindowLine(std::string_view address) {
  return refusedLine(kRefusedWindow, address);
}

std::string refusedLinkLine(std::string_view address) { return refusedLine(kRefusedLink, address); }

std::string refusedRedirectLine() { return std::string(kRefusedLink) + "(unsafe redirect)"; }

}  // namespace kvx
