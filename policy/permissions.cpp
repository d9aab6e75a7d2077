/*
 * Decides whether a page's permission request is granted, denied or put to the user, and remembers
 * what the user said. PermissionRules::take settles a request at once where a rule or a kept
 * answer covers it, and otherwise puts it at the end of a queue whose front is the open question.
 * answered() settles that front request and its duplicates, and keeps a plain yes or no through
 * PermissionAnswers, where a later take() finds it.
 */
#include "policy/permissions.h"

namespace kvx {

namespace {

constexpr const char* kGroup = "permissions";
constexpr const char* kAllow = "allow";
constexpr const char* kDeny = "deny";
constexpr const char* kDeniedLine = "Permission denied without asking: ";

// Each permission has a key of its own, so a kept yes for the camera says nothing about
// camera-and-microphone.
std::string answerKey(const std::string& origin, PagePermission what) {
  return std::string(kGroup) + "/" + origin + "/" + permissionName(what);
}

// Every byte but letters, digits and "-._~" as %XX.
std::string percentEncoded(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    // Needed where char is signed: a byte such as 0xC3 would be negative there, and its shift
    // would index before kHex. As 195 it splits into 12 and 3 and gives "%C3".
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

// Earlier versions escaped the origin themselves before the store escaped it again.
std::string oldAnswerKey(const std::string& origin, PagePermission what) {
  return answerKey(percentEncoded(origin), what);
}

}  // namespace

// These words are part of the stored keys, so the answers kept under a word are no longer found
// once it is changed.
const char* permissionName(PagePermission what) {
  switch (what) {
    case PagePermission::Location:
      return "location";
    case PagePermission::Microphone:
      return "microphone";
    case PagePermission::Camera:
      return "camera";
    case PagePermission::CameraAndMicrophone:
      return "camera-and-microphone";
    case PagePermission::Screen:
      return "screen";
    case PagePermission::ScreenAndSound:
      return "screen-and-sound";
    case PagePermission::Notifications:
      return "notifications";
    case PagePermission::PointerLock:
      return "pointer-lock";
    case PagePermission::ClipboardRead:
      return "clipboard-read";
  }
  return "unknown";
}

std::string permissionQuestion(PagePermission what, const std::string& product) {
  switch (what) {
    case PagePermission::Location:
      return product + " wants to use your location";
    case PagePermission::Microphone:
      return product + " wants to use your microphone";
    case PagePermission::Camera:
      return product + " wants to use your camera";
    case PagePermission::CameraAndMicrophone:
      return product + " wants to use your camera and microphone";
    case PagePermission::Screen:
      return product + " wants to see your screen";
    case PagePermission::ScreenAndSound:
      return product + " wants to see your screen and hear its sound";
    case PagePermission::Notifications:
      return product + " wants to show notifications";
    case PagePermission::PointerLock:
      return product + " wants to lock your mouse pointer";
    case PagePermission::ClipboardRead:
      return product + " wants to read your clipboard";
  }
  return product + " wants a permission";
}

std::optional<bool> PermissionAnswers::answer(const std::string& origin, PagePermission what) {
  const std::string key = answerKey(origin, what);
  // An answer already under today's key wins over the old one, which is removed either way. The
  // ':' of an origin is escaped in the old key, so the two keys differ and the removal leaves
  // today's alone.
  if (const auto old = store_.value(oldAnswerKey(origin, what))) {
    if (!store_.value(key)) store_.setValue(key, *old);
    store_.remove(oldAnswerKey(origin, what));
  }
  const auto value = store_.value(key);
  // Any other stored word counts as no answer, and take() then asks the user.
  if (value == kAllow) return true;
  if (value == kDeny) return false;
  return std::nullopt;
}

void PermissionAnswers::keep(const std::string& origin, PagePermission what, bool allowed) {
  store_.setValue(answerKey(origin, what), allowed ? kAllow : kDeny);
}

void PermissionAnswers::forget() { store_.remove(kGroup); }

bool showsWebNotification(const std::string& origin, const std::string& startOrigin) {
  return origin == startOrigin;
}

bool PermissionRules::take(PermissionRequest request) {
  // An empty start origin denies everything; without that test a request with an empty origin
  // would match it. The lines further down dereference `what` and rely on this check.
  if (!request.what || startOrigin_.empty() || request.origin != startOrigin_) {
    if (log_)
      log_->line(kDeniedLine +
                 std::string(request.what ? permissionName(*request.what) : "unknown") + " for " +
                 request.address);
    request.answer(false);
    return false;
  }
  // A browser tab asks nothing for these either.
  if (*request.what == PagePermission::Notifications) {
    // Granted before the kept answers are looked up, so a stored "deny" would not count here, and
    // nothing is written.
    request.answer(true);
    return false;
  }
  if (const auto kept = answers_.answer(request.origin, *request.what)) {
    request.answer(*kept);
    return false;
  }
  // True means that the request waits, not that it is the open question: earlier ones stand in
  // front of it.
  waiting_.push_back(std::move(request));
  return true;
}

void PermissionRules::answered(UserAnswer answer) {
  if (waiting_.empty()) return;
  // Taken off the queue before its callback runs, so question() no longer gives it by then.
  PermissionRequest request = std::move(waiting_.front());
  waiting_.pop_front();
  const bool allowed = answer == UserAnswer::Allow;
  // Kept before the callback runs, so a request made from there already finds the answer. Dismiss
  // writes nothing, and a later request is asked about again.
  if (answer != UserAnswer::Dismiss) answers_.keep(request.origin, *request.what, allowed);
  request.answer(allowed);
  // The same question may be waiting twice (two calls before the first answer).
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    // With camera, screen and camera waiting for one origin, the answer to the first settles the
    // third as well, and screen becomes the open question.
    if (it->what == request.what && it->origin == request.origin) {
      it->answer(allowed);
      it = waiting_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace kvx
