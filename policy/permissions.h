#pragma once
// The pages' permission requests: which are denied without a question, which are granted,
// which are put to the user (one question at a time), and the user's answers kept per
// origin and permission.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "platform/platform.h"
#include "platform/settings_store.h"

namespace kvx {

enum class PagePermission {
  Location,
  Microphone,
  Camera,
  CameraAndMicrophone,
  Screen,
  ScreenAndSound,
  Notifications,
  PointerLock,
  ClipboardRead,
};

// The permission's word in the kept answers and in the log ("camera-and-microphone").
const char* permissionName(PagePermission what);
// "KVX wants to use your microphone" and the like, `product` being the program's name.
std::string permissionQuestion(PagePermission what, const std::string& product);

// The user's answers, kept in `store` under "permissions/<origin>/<permission>". The
// origin is "scheme://host:port".
class PermissionAnswers {
 public:
  explicit PermissionAnswers(SettingsStore& store) : store_(store) {}

  // The answer given before. One kept under the key form of earlier versions (the origin
  // percent-encoded) is moved to today's key on the way.
  std::optional<bool> answer(const std::string& origin, PagePermission what);
  void keep(const std::string& origin, PagePermission what, bool allowed);
  // The tray's "Reset permissions": every answer.
  void forget();

 private:
  SettingsStore& store_;
};

// Whether a page's web notification is shown: only those of the start origin are.
bool showsWebNotification(const std::string& origin, const std::string& startOrigin);

struct PermissionRequest {
  std::string origin;                        // the requester's "scheme://host:port"
  std::string address;                       // the requester as the log names it
  std::string shown;                         // the requester as the question names it
  std::optional<PagePermission> what;        // no value: one that this program does not know
  std::function<void(bool granted)> answer;  // called once
};

enum class UserAnswer { Allow, Deny, Dismiss };

// The requests of one window's pages. Those of another origin than `startOrigin`, and
// permissions this program does not know, are denied without a question (and logged);
// notifications are granted; a kept answer is given again; everything else waits for the
// user, who is asked one question at a time.
class PermissionRules {
 public:
  PermissionRules(std::string startOrigin, SettingsStore& store, Log* log)
      : startOrigin_(std::move(startOrigin)), answers_(store), log_(log) {}

  // Answers `request` now, or queues it for the user: then true.
  bool take(PermissionRequest request);
  // The request the user is to be asked about; null when none waits.
  const PermissionRequest* question() const {
    return waiting_.empty() ? nullptr : &waiting_.front();
  }
  // The user's answer to question(). Allow and Deny are kept; Dismiss is "no" for this
  // request only. The same question waiting again gets the same answer.
  void answered(UserAnswer answer);

 private:
  std::string startOrigin_;
  PermissionAnswers answers_;
  Log* log_;
  std::deque<PermissionRequest> waiting_;
};

}  // namespace kvx
