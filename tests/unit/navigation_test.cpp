// Where pages may go and which window a new page gets: the rules of the window policy on
// the engine's addresses, with the start origin as originOf gives it.

#include "policy/navigation.h"

#include <gtest/gtest.h>

#include <string>

#include "policy/new_window.h"

namespace {

using namespace kvx;

// The origin spells out its port although 443 is the default for https. Addresses with and without
// the port must both match it, so they have to be normalised before they are compared.
const std::string kApp = "https://kvx.example.com:443";

// The scheme is judged first: javascript, file, data and unknown schemes are refused even as
// popups, and mailto goes to the default browser even as a popup. Among the rest a popup stays a
// popup for any origin, while an ordinary window depends on whether its origin equals kApp in
// scheme, host and port.
TEST(PagePolicyTest, NewWindowsGoWhereTheirOriginBelongs) {
  struct Case {
    const char* url;
    bool popup;
    NewWindowChoice expected;
  };
  const Case cases[] = {
      {"https://kvx.example.com/kvx/report", false, NewWindowChoice::ProgramWindow},
      {"HTTPS://KVX.example.com:443/kvx", false, NewWindowChoice::ProgramWindow},
      {"https://other.example.com/", false, NewWindowChoice::DefaultBrowser},
      {"http://kvx.example.com/kvx", false, NewWindowChoice::DefaultBrowser},        // scheme
      {"https://kvx.example.com:8443/kvx", false, NewWindowChoice::DefaultBrowser},  // port
      // Look-alikes of the origin as a text prefix are other origins.
      {"https://kvx.example.com.evil.test/kvx", false, NewWindowChoice::DefaultBrowser},
      {"https://kvx.example.com@evil.test/kvx", false, NewWindowChoice::DefaultBrowser},
      {"mailto:someone@example.org", false, NewWindowChoice::DefaultBrowser},
      {"mailto:someone@example.org", true, NewWindowChoice::DefaultBrowser},
      {"https://idp.example.net/authorize?client=kvx", true, NewWindowChoice::Popup},
      {"https://kvx.example.com/kvx/popup", true, NewWindowChoice::Popup},
      {"about:blank", true, NewWindowChoice::Popup},
      {"", true, NewWindowChoice::Popup},
      {"javascript:alert(1)", false, NewWindowChoice::Refused},
      {"javascript:alert(1)", true, NewWindowChoice::Refused},
      {"file:///etc/passwd", false, NewWindowChoice::Refused},
      {"data:text/html,hi", true, NewWindowChoice::Refused},
      {"ms-msdt:/id PCWDiagnostic /skip force", false, NewWindowChoice::Refused},
      {"search-ms:query=x", true, NewWindowChoice::Refused},
      // A window opened blank takes its address later (Qt 6.4 names it about:blank#blocked).
      {"", false, NewWindowChoice::ProgramWindow},
      {"about:blank", false, NewWindowChoice::ProgramWindow},
      {"about:blank#blocked", false, NewWindowChoice::ProgramWindow},
  };
  // The second field says that the user clicked; it is true throughout, so Blocked cannot hide the
  // choice under test.
  for (const auto& c : cases)
    EXPECT_EQ(chooseNewWindow({c.url, true, c.popup}, kApp), c.expected)
        << c.url << (c.popup ? " (popup)" : "");
}

// The second half of the decision for blank windows. "about:blank" first gets a program window,
// since its target is unknown; when the real address comes, chooseFirstAddress keeps the
// application's own and sends other web origins and mailto to the default browser. Without this
// step, a page could bring a foreign site into a program window by opening it blank.
TEST(PagePolicyTest, AWindowOpenedBlankKeepsOnlyTheApplicationsFirstAddress) {
  struct Case {
    const char* url;
    NavigationChoice expected;
  };
  const Case cases[] = {
      {"https://kvx.example.com/kvx/notebooks/new", NavigationChoice::Allow},
      {"about:blank", NavigationChoice::Allow},  // still waiting
      {"https://other.example.com/file", NavigationChoice::DefaultBrowser},
      {"https://kvx.example.com.evil.test/kvx", NavigationChoice::DefaultBrowser},
      {"http://kvx.example.com/kvx", NavigationChoice::DefaultBrowser},
      {"mailto:someone@example.org", NavigationChoice::DefaultBrowser},
      {"javascript:alert(1)", NavigationChoice::Refused},
      {"data:text/html,hi", NavigationChoice::Refused},
      {"file:///etc/passwd", NavigationChoice::Refused},
      {"ms-msdt:/id PCWDiagnostic", NavigationChoice::Refused},
  };
  for (const auto& c : cases) EXPECT_EQ(chooseFirstAddress(c.url, kApp), c.expected) << c.url;
}

// A navigation leaves for the default browser when a click in the main frame of a program window
// leads to an origin that is neither the application's nor the one now showing. Drop one of these
// conditions and the address is allowed: from idp, a click to third.example.org leaves, but a
// click to idp or kvx stays. Schemes such as file and ms-msdt are refused before any of this
// counts.
TEST(PagePolicyTest, OnlyALinkClickAwayLeavesForTheDefaultBrowser) {
  const std::string idp = "https://idp.example.net:443";
  struct Case {
    const char* url;
    bool click;
    bool mainFrame;
    // The origin of the page now shown, in the same form as kApp with its port; the offline case
    // passes an empty string for it.
    std::string showing;
    WindowRole role;
    NavigationChoice expected;
  };
  const auto P = WindowRole::Program;
  // mailto depends on the click alone here: clicked, it goes to the default browser; started by
  // the page itself, it is refused, so a page cannot open the mail program on its own.
  const Case cases[] = {
      {"https://other.example.com/", true, true, kApp, P, NavigationChoice::DefaultBrowser},
      {"https://kvx.example.com.evil.test/", true, true, kApp, P, NavigationChoice::DefaultBrowser},
      {"https://kvx.example.com/kvx/next", true, true, kApp, P, NavigationChoice::Allow},
      // Redirects, form posts and location changes of single sign-on go where they lead.
      {"https://idp.example.net/login", false, true, kApp, P, NavigationChoice::Allow},
      // On the identity provider's page its own links stay; the way back too.
      {"https://idp.example.net/forgot", true, true, idp, P, NavigationChoice::Allow},
      {"https://kvx.example.com/kvx", true, true, idp, P, NavigationChoice::Allow},
      {"https://third.example.org/", true, true, idp, P, NavigationChoice::DefaultBrowser},
      {"https://other.example.com/", true, false, kApp, P, NavigationChoice::Allow},  // frame
      {"https://other.example.com/", true, true, idp, WindowRole::Popup, NavigationChoice::Allow},
      {"mailto:a@example.org", true, true, kApp, P, NavigationChoice::DefaultBrowser},
      {"mailto:a@example.org", false, true, kApp, P, NavigationChoice::Refused},
      {"ms-msdt:/id PCWDiagnostic", true, true, kApp, P, NavigationChoice::Refused},
      {"search-ms:query=x", false, false, kApp, P, NavigationChoice::Refused},
      {"file:///etc/passwd", true, true, kApp, P, NavigationChoice::Refused},
      {"data:text/html,offline", false, true, "", P, NavigationChoice::Allow},
      {"about:blank", false, false, kApp, P, NavigationChoice::Allow},
  };
  for (const auto& c : cases)
    EXPECT_EQ(chooseNavigation(c.url, c.click, c.mainFrame, c.showing, kApp, c.role), c.expected)
        << c.url << " click " << c.click << " main " << c.mainFrame << " on " << c.showing;
}

// The click is tested before the address, so even a javascript address gives Blocked rather than
// Refused when nobody clicked.
TEST(PagePolicyTest, AWindowNeedsTheUsersClickAndABlockedLoadLogsOneLine) {
  // Without a click or key nothing opens, whatever the address.
  for (const char* url : {"https://kvx.example.com/kvx/report", "https://other.example.com/",
                          "mailto:someone@example.org", "", "javascript:alert(1)"})
    for (bool popup : {false, true})
      EXPECT_EQ(chooseNewWindow({url, false, popup}, kApp), NewWindowChoice::Blocked)
          << url << (popup ? " (popup)" : "");

  // The object remembers that it has already reported for the current load. The first call returns
  // the line and later ones an empty string, until loadStarted allows one line again.
  BlockedWindows blocked;
  EXPECT_EQ(blocked.blocked(), "Blocked a window the page opened without a click");
  EXPECT_EQ(blocked.blocked(), "");  // a loop in one handler: still one line
  blocked.loadStarted();
  EXPECT_EQ(blocked.blocked(), "Blocked a window the page opened without a click");
}

// The engine's word that a link was clicked is not enough, because a script can click a link too;
// the address must also equal the hovered one. mailto is exempt from the hover check, in any
// letter case, but still needs the engine's word.
TEST(PagePolicyTest, ALinkClickIsTheUsersOnlyOnTheLinkUnderTheMouse) {
  struct Case {
    bool engine;
    const char* url;
    const char* hovered;
    bool expected;
  };
  // The hovered text is an address, or empty when the mouse is over no link, which can never
  // confirm a click on a web address.
  const Case cases[] = {
      {true, "https://other.example.com/a", "https://other.example.com/a", true},
      // A script clicks a hidden link while the mouse is elsewhere, or nowhere.
      {true, "https://other.example.com/a", "https://kvx.example.com/kvx/b", false},
      {true, "https://other.example.com/a", "", false},
      {true, "mailto:someone@example.org", "", true},
      {true, "MAILTO:someone@example.org", "https://kvx.example.com/", true},
      // Typed, redirected, posted or reloaded: not a click, whatever is hovered.
      {false, "https://other.example.com/a", "https://other.example.com/a", false},
      {false, "mailto:someone@example.org", "mailto:someone@example.org", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(isLinkClick(c.engine, c.url, c.hovered), c.expected)
        << c.url << " hovered " << c.hovered << " engine " << c.engine;
}

TEST(PagePolicyTest, RefusalsLogTheSchemeAloneNeverTheAddress) {
  // The expected lines are built from the fixed prefix and the scheme alone, so a path or a query
  // such as "token=secret" in the log would break the comparison.
  const std::string link = "Refused to open an address of the scheme ";
  const std::string window = "Refused to open a new window for an address of the scheme ";
  EXPECT_EQ(refusedLinkLine("ms-msdt:/id PCWDiagnostic /skip force?token=secret"),
            link + "ms-msdt");
  // The scheme is logged in lower case, so FILE and file give the same line.
  EXPECT_EQ(refusedLinkLine("FILE:///home/user/secret.txt"), link + "file");
  EXPECT_EQ(refusedWindowLine("javascript:alert(document.cookie)"), window + "javascript");
  // Text without a colon has no scheme and is logged as "(none)", as is an empty address.
  EXPECT_EQ(refusedWindowLine("no scheme at all"), window + "(none)");
  EXPECT_EQ(refusedWindowLine(""), window + "(none)");
  // This line takes no address at all, so it names the reason in the place of the scheme.
  EXPECT_EQ(refusedRedirectLine(), link + "(unsafe redirect)");
}

// A chord matches when all its modifiers are as listed, those not held included. Alt+Left goes
// back, but Ctrl+Alt+Left and Shift+Alt+Left do not, and F5 reloads only when pressed alone.
TEST(PagePolicyTest, TheWaysHomeAreTheirKeysWithExactlyTheirModifiers) {
  struct Case {
    // The fields after the key are ctrl, alt, shift and meta in that order; modifiers left out of
    // a case count as not held.
    KeyChord chord;
    WayHome expected;
  };
  const Case cases[] = {
      {{"Left", false, true}, WayHome::Back},
      {{"W", true}, WayHome::Close},
      {{"F5"}, WayHome::Reload},
      {{"R", true}, WayHome::Reload},
      // Other chords are the page's or the system's.
      {{"Left"}, WayHome::None},
      {{"Left", true, true}, WayHome::None},
      {{"Left", false, true, true}, WayHome::None},
      {{"W"}, WayHome::None},
      {{"W", true, false, true}, WayHome::None},  // Ctrl+Shift+W
      {{"F5", true}, WayHome::None},
      {{"F5", false, false, true}, WayHome::None},
      {{"R"}, WayHome::None},
      {{"R", true, false, false, true}, WayHome::None},
      {{"Right", false, true}, WayHome::None},
  };
  for (const auto& c : cases)
    EXPECT_EQ(wayHomeFor(c.chord), c.expected)
        << c.chord.key << " ctrl " << c.chord.ctrl << " alt " << c.chord.alt << " shift "
        << c.chord.shift << " meta " << c.chord.meta;

  // "Back to KVX" where the application's own menu is not.
  EXPECT_TRUE(offersBackMenu("https://idp.example.net/login", kApp, false));
  // The offline page is a data address without the application's origin, so it needs the way back
  // as much as a foreign site does.
  EXPECT_TRUE(offersBackMenu("data:text/html,offline", kApp, false));
  EXPECT_FALSE(offersBackMenu("https://kvx.example.com/kvx", kApp, false));
  // The same login address as in the first check, but a true last argument withdraws the offer
  // whatever the page is.
  EXPECT_FALSE(offersBackMenu("https://idp.example.net/login", kApp, true));
}

}  // namespace
