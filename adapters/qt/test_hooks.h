#pragma once
// The test seam, compiled in only with KVX_TEST_HOOKS. Nothing else changes with it.

#ifdef KVX_TEST_HOOKS
#include <optional>
#include <string>

namespace kvx::qt {

// With KVX_TEST_SAVE_DIALOG=FILE: the next line of FILE (empty when none is left, which
// means cancelled), after appending `suggestedName` to FILE.asked and `startFolder` (the
// folder the dialog would open in) to FILE.folder. Without it: no value, and the real
// dialog opens.
std::optional<std::string> testSaveDialogAnswer(const std::string& suggestedName,
                                                const std::string& startFolder);

// With KVX_TEST_PRINT=FILE: the next line of FILE, the PDF file to print to (empty when
// none is left, which means cancelled), after appending `title` (the page's) to
// FILE.asked. Without it: no value, and the real print dialog opens.
std::optional<std::string> testPrintAnswer(const std::string& title);

// With KVX_TEST_PERMISSION_DIALOG=FILE: appends `question` to FILE.asked and answers with
// the next line of FILE: Allow for "allow", Dismiss for "dismiss" (Esc, or the question's
// window closed), Deny for anything else or when none is left. Without it: no value, and
// the real dialog opens. UI thread.
enum class TestPermissionAnswer { Allow, Deny, Dismiss };
std::optional<TestPermissionAnswer> testPermissionAnswer(const std::string& question);

// With KVX_TEST_QUIT_DIALOG=FILE: true ("Quit") when the next line of FILE is "quit",
// false ("Keep downloading") for any other line or none left, after appending `question`
// to FILE.asked. Without it: no value, and the real dialog opens.
std::optional<bool> testQuitDialogAnswer(const std::string& question);

// With KVX_TEST_LOGIN_DIALOG=FILE: appends the login question (a proxy's or a site's) to
// FILE.asked and answers with the next line of FILE, "user:password" (empty, or none left,
// declines). Without it: no value, and the real dialog opens. UI thread.
std::optional<std::optional<std::string>> testLoginAnswer(const std::string& question);

// With KVX_TEST_LEAVE_DIALOG=FILE: true ("Leave") when the next line of FILE is "leave",
// false ("Stay") for any other line or none left, after appending `question` to
// FILE.asked. Without it: no value, and the real dialog opens. UI thread.
std::optional<bool> testLeaveDialogAnswer(const std::string& question);

// With KVX_TEST_SCRIPT_DIALOG=FILE: appends the script dialog (its kind, the heading that
// names a frame of another origin, the page's text and whether it offers to stop the
// page's dialogs) as one JSON line to FILE.asked and answers with the next line of FILE:
// "ok" (for a prompt "ok TEXT"), "cancel" (or no line left), or "stop" followed by one of
// those to tick "Don't let this page show more dialogs" first. Without it: no value, and
// the real dialog opens. UI thread.
std::optional<std::string> testScriptDialogAnswer(const std::string& kind,
                                                  const std::string& heading,
                                                  const std::string& text, bool offersStop);

// KVX_TEST_START_URL, or no value.
std::optional<std::string> testStartUrl();

// KVX_TEST_CA_BUNDLE, or the empty text.
std::string testCaBundle();

// KVX_TEST_ANSWER_TIMEOUT_MS (how long a start page may go without any answer), or no
// value.
std::optional<int> testAnswerTimeoutMs();

// KVX_TEST_RESUME_WAIT_MS (the wait before every further try of a broken download, in
// place of the growing waits), or no value.
std::optional<int> testResumeWaitMs();

// KVX_TEST_UPDATE_URL and KVX_TEST_UPDATE_KEY (the update feed and its public key), and
// KVX_TEST_POLICY_FILE (in place of /etc/kvx/policy.json); no value when unset.
std::optional<std::string> testUpdateUrl();
std::optional<std::string> testUpdateKey();
std::optional<std::string> testPolicyFile();

// KVX_TEST_FIRST_FRAME_MS (how long the main window's first frame may take after its
// page loaded), or no value. Set, the run counts as drawn with the graphics card unless
// software rendering is kept, so that the watch runs.
std::optional<int> testFirstFrameMs();

// KVX_TEST_NO_FIRST_FRAME=1: the main window's frames are ignored, as if none came, and
// the run counts as drawn with the graphics card unless software rendering is kept.
bool testNoFirstFrame();

}  // namespace kvx::qt
#endif
