// The permission rules of a window: who is denied without a question, who is asked, and
// the answers kept per origin and permission.

#include "policy/permissions.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/memory_log.h"
#include "support/memory_settings.h"

using namespace kvx;

namespace {

const std::string kApp = "https://kvx.example.com:443";

TEST(PermissionMemoryTest, AnswersAreKeptPerOriginAndPermissionUntilForgotten) {
  test::MemorySettings store;
  store.setValue("window/x", "10");  // another setting, which a reset keeps
  PermissionAnswers answers(store);
  const std::string other = "https://kvx.example.com:8443";
  answers.keep(kApp, PagePermission::Microphone, true);
  answers.keep(kApp, PagePermission::Camera, false);
  EXPECT_EQ(answers.answer(kApp, PagePermission::Microphone), true);
  EXPECT_EQ(answers.answer(kApp, PagePermission::Camera), false);
  EXPECT_EQ(answers.answer(kApp, PagePermission::Location), std::nullopt);
  EXPECT_EQ(answers.answer(other, PagePermission::Microphone), std::nullopt);
  // A fresh reader of the same store: the answers are the store's, not the reader's.
  EXPECT_EQ(PermissionAnswers(store).answer(kApp, PagePermission::Microphone), true);
  answers.forget();
  EXPECT_EQ(answers.answer(kApp, PagePermission::Microphone), std::nullopt);
  EXPECT_EQ(answers.answer(kApp, PagePermission::Camera), std::nullopt);
  EXPECT_EQ(store.value("window/x"), "10");
}

TEST(PermissionMemoryTest, OriginsAreEscapedOnceAndTheTwiceEscapedKeysOfOldAreRewritten) {
  test::MemorySettings store;
  // As an earlier version kept them: the origin percent-encoded in the key.
  store.setValue("permissions/http%3A%2F%2F127.0.0.1%3A8732/microphone", "allow");
  store.setValue("permissions/http%3A%2F%2F127.0.0.1%3A8732/camera", "deny");
  // Both forms for one permission: today's wins, the old one goes.
  store.setValue("permissions/http%3A%2F%2F127.0.0.1%3A8732/location", "allow");
  store.setValue("permissions/http://127.0.0.1:8732/location", "deny");
  PermissionAnswers answers(store);
  const std::string local = "http://127.0.0.1:8732";
  EXPECT_EQ(answers.answer(local, PagePermission::Microphone), true);
  EXPECT_EQ(answers.answer(local, PagePermission::Camera), false);
  EXPECT_EQ(answers.answer(local, PagePermission::Location), false);
  EXPECT_EQ(answers.answer(local, PagePermission::Screen), std::nullopt);
  answers.keep(kApp, PagePermission::Location, true);
  const std::map<std::string, std::string> expected{
      {"permissions/http://127.0.0.1:8732/camera", "deny"},
      {"permissions/http://127.0.0.1:8732/location", "deny"},
      {"permissions/http://127.0.0.1:8732/microphone", "allow"},
      {"permissions/https://kvx.example.com:443/location", "allow"},
  };
  EXPECT_EQ(store.all(), expected);
  // Rewritten once, the answers read as before; "Reset permissions" still forgets them all.
  EXPECT_EQ(answers.answer(local, PagePermission::Microphone), true);
  answers.forget();
  EXPECT_TRUE(store.all().empty());
}

// A request whose answer the test reads: no value while it waits.
struct Asked {
  std::optional<bool> granted;
  int calls = 0;
};

PermissionRequest request(std::string origin, std::optional<PagePermission> what, Asked& asked) {
  PermissionRequest r;
  r.origin = origin;
  r.address = origin + "/page";
  r.shown = origin;
  r.what = what;
  r.answer = [&asked](bool granted) {
    asked.granted = granted;
    ++asked.calls;
  };
  return r;
}

TEST(PermissionRulesTest, OnlyTheStartOriginIsAskedAndOthersAreDeniedWithALine) {
  struct Case {
    std::string startOrigin;
    std::string origin;
    std::optional<PagePermission> what;
    std::optional<std::string> kept;  // "allow" or "deny" kept for the app's microphone
    bool asks;
    std::optional<bool> answer;  // the answer at once, when not asked
    std::string line;
  };
  const std::string P = "Permission denied without asking: ";
  const std::string ads = "https://ads.example.net:443";
  const std::string port = "https://kvx.example.com:8443";  // the same host, another origin
  const Case cases[] = {
      {kApp, kApp, PagePermission::Microphone, {}, true, {}, ""},
      {kApp, kApp, PagePermission::Microphone, "allow", false, true, ""},
      {kApp, kApp, PagePermission::Microphone, "deny", false, false, ""},
      {kApp, kApp, PagePermission::Camera, "allow", true, {}, ""},  // kept for another one
      {kApp, kApp, PagePermission::Notifications, {}, false, true, ""},
      {kApp, ads, PagePermission::Microphone, "allow", false, false,
       P + "microphone for " + ads + "/page"},
      {kApp,
       port,
       PagePermission::PointerLock,
       {},
       false,
       false,
       P + "pointer-lock for " + port + "/page"},
      {kApp,
       ads,
       PagePermission::Notifications,
       {},
       false,
       false,
       P + "notifications for " + ads + "/page"},
      {kApp, kApp, std::nullopt, {}, false, false, P + "unknown for " + kApp + "/page"},
      // A start address of no origin (data:, a file) asks nothing of anyone.
      {"", "", PagePermission::Location, {}, false, false, P + "location for /page"},
  };
  for (const Case& c : cases) {
    test::MemorySettings store;
    if (c.kept) store.setValue("permissions/" + kApp + "/microphone", *c.kept);
    test::MemoryLog log;
    PermissionRules rules(c.startOrigin, store, &log);
    Asked asked;
    EXPECT_EQ(rules.take(request(c.origin, c.what, asked)), c.asks) << c.origin;
    EXPECT_EQ(asked.granted, c.answer) << c.origin;
    EXPECT_EQ(rules.question() != nullptr, c.asks) << c.origin;
    EXPECT_EQ(log.all(),
              c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line})
        << c.origin;
  }
}

TEST(PermissionRulesTest, OnlyTheStartOriginsWebNotificationsAreShown) {
  EXPECT_TRUE(showsWebNotification(kApp, kApp));
  EXPECT_FALSE(showsWebNotification("https://ads.example.net:443", kApp));
  EXPECT_FALSE(showsWebNotification("http://kvx.example.com:80", kApp));
  EXPECT_FALSE(showsWebNotification("https://kvx.example.com:8443", kApp));
}

TEST(PermissionRulesTest, OneQuestionAtATimeAndADismissalKeepsNothing) {
  test::MemorySettings store;
  PermissionRules rules(kApp, store, nullptr);
  Asked microphone, camera, microphoneAgain;
  EXPECT_TRUE(rules.take(request(kApp, PagePermission::Microphone, microphone)));
  EXPECT_TRUE(rules.take(request(kApp, PagePermission::Camera, camera)));
  EXPECT_TRUE(rules.take(request(kApp, PagePermission::Microphone, microphoneAgain)));
  ASSERT_NE(rules.question(), nullptr);
  EXPECT_EQ(rules.question()->what, PagePermission::Microphone);

  // Dismissed: no for this request and the same one waiting, and nothing kept.
  rules.answered(UserAnswer::Dismiss);
  EXPECT_EQ(microphone.granted, false);
  EXPECT_EQ(microphoneAgain.granted, false);
  EXPECT_TRUE(store.all().empty());
  ASSERT_NE(rules.question(), nullptr);
  EXPECT_EQ(rules.question()->what, PagePermission::Camera);
  EXPECT_FALSE(camera.granted);

  rules.answered(UserAnswer::Allow);
  EXPECT_EQ(camera.granted, true);
  EXPECT_EQ(rules.question(), nullptr);
  rules.answered(UserAnswer::Deny);  // nothing waits: nothing happens
  EXPECT_EQ(camera.calls, 1);

  // The dismissed one is asked again; the allowed one is not.
  Asked microphoneLater, cameraLater;
  EXPECT_TRUE(rules.take(request(kApp, PagePermission::Microphone, microphoneLater)));
  EXPECT_FALSE(rules.take(request(kApp, PagePermission::Camera, cameraLater)));
  EXPECT_EQ(cameraLater.granted, true);
  rules.answered(UserAnswer::Deny);
  EXPECT_EQ(microphoneLater.granted, false);
  EXPECT_EQ(PermissionAnswers(store).answer(kApp, PagePermission::Microphone), false);
  EXPECT_EQ(microphone.calls + microphoneAgain.calls + microphoneLater.calls, 3);
}

}  // namespace
