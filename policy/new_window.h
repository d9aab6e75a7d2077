#pragma once
// Which window a page's request for a new one gets. Addresses are the engine's fully
// encoded text; `startOrigin` is originOf the start address. Pure rules; any thread.

#include <string>
#include <string_view>

namespace kvx {

enum class NewWindowChoice {
  ProgramWindow,   // a window of the program, taking the engine's new page (it keeps its opener)
  Popup,           // a script's popup (the sign-in window of an identity provider)
  DefaultBrowser,  // the address goes to the system's default browser; no window
  Refused,         // nothing opens; the scheme is logged
  Blocked,         // no click or key of the user asked for it: the popup blocker's
};

struct NewWindowRequest {
  std::string address;  // may be empty: a blank window, which waits for its first address
  bool userInitiated;   // the user's click or key in the frame that asks
  bool scriptPopup;     // a script asked for a window with features (window.open(u, n, f))
};

NewWindowChoice chooseNewWindow(const NewWindowRequest& request, const std::string& startOrigin);

// window.open('') arrives as about:blank#blocked on Qt 6.4, empty on later versions; such
// a window takes its address later, as its first navigation.
bool isBlankAddress(std::string_view address);

// The popup blocker's memory of one page load: one log line for the windows it blocks.
class BlockedWindows {
 public:
  void loadStarted() { logged_ = false; }
  // The line to log for a window just blocked; empty when this load has had its line.
  std::string blocked();

 private:
  bool logged_ = false;
};

}  // namespace kvx
