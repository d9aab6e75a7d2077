#include "policy/new_window.h"

#include "base/url.h"
#include "policy/navigation.h"

namespace kvx {

namespace {
constexpr std::string_view kBlockedWindow = "Blocked a window the page opened without a click";
}  // namespace

bool isBlankAddress(std::string_view address) {
  return address.empty() || schemeOf(address) == "about";
}

NewWindowChoice chooseNewWindow(const NewWindowRequest& request, const std::string& startOrigin) {
  // As a browser's popup blocker: a window needs the user's click or key in the frame that
  // asks (a frame of another origin is not given the click on the page around it).
  if (!request.userInitiated) return NewWindowChoice::Blocked;
  const std::string scheme = schemeOf(request.address);
  if (scheme == "mailto") return NewWindowChoice::DefaultBrowser;
  const bool blank = isBlankAddress(request.address);
  // A sign-in popup often opens blank and is sent on by its opener; an application opens
  // a window before it knows the address (an export built on the server).
  if (request.scriptPopup)
    return isWebScheme(scheme) || blank ? NewWindowChoice::Popup : NewWindowChoice::Refused;
  if (blank) return NewWindowChoice::ProgramWindow;
  if (!isWebScheme(scheme)) return NewWindowChoice::Refused;
  return hasOrigin(request.address, startOrigin) ? NewWindowChoice::ProgramWindow
                                                 : NewWindowChoice::DefaultBrowser;
}

std::string BlockedWindows::blocked() {
  if (logged_) return {};
  logged_ = true;
  return std::string(kBlockedWindow);
}

}  // namespace kvx
