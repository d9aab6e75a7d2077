#pragma once
// The rules of a page's script dialogs (alert, confirm, prompt) and of the titles of the
// windows that pages open. Addresses are the engine's fully encoded text; origins are as
// originOf gives them. Pure rules; any thread, but a DialogAllowance is its page's own.

#include <string>

namespace kvx {

// The text above the message of a dialog of a frame at `frameAddress` while the window
// shows a page of `pageOrigin`: empty for the application's own frames, "ORIGIN says"
// for the page's own origin, and "An embedded page at ORIGIN says" for any other frame
// (ORIGIN without the port its scheme implies, "an unknown origin" without a host).
std::string scriptDialogHeading(const std::string& frameAddress, const std::string& pageOrigin,
                                const std::string& applicationOrigin);

// What a page load may still show: from its second dialog on, the user is offered to stop
// the page's dialogs until its next load.
class DialogAllowance {
 public:
  void pageLoaded() {
    asked_ = 0;
    stopped_ = false;
  }
  // A dialog is asked for: false when the user stopped them. Counts the dialog.
  bool mayShow() {
    if (stopped_) return false;
    ++asked_;
    return true;
  }
  // Whether the dialog just let through offers the stop.
  bool offersStop() const { return asked_ >= 2; }
  void stop() { stopped_ = true; }

 private:
  int asked_ = 0;
  bool stopped_ = false;
};

// The title of a window that a page opened: the page's title, its white space folded to
// single spaces, then " — " and `program`; `program` alone while the page has none.
std::string windowTitleForPage(const std::string& pageTitle, const std::string& program);

}  // namespace kvx
