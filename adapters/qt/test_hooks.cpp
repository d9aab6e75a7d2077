/*
 * Lets a run answer its own dialogs from text files and take overrides from environment variables.
 * Each dialog hook looks up its variable, gives no value when that is unset, and otherwise appends
 * what was asked to a side file before it takes the next line of the answer file. The position in
 * that file is a static counter inside each hook, so it lasts for the whole process and the
 * dialogs advance independently.
 */
#include "adapters/qt/test_hooks.h"

#ifdef KVX_TEST_HOOKS
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "base/json.h"

namespace kvx::qt {

namespace {
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to the empty text counts as unset, so it leaves the real behaviour in place.
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

// Line `index` of `file` (from 0), or the empty text when it has fewer lines. Read anew
// each time, so that a test may append answers while the program runs.
std::string answerLine(const std::string& file, std::size_t index) {
  std::ifstream in(file);
  std::string line;
  // Index 2 reads three lines and keeps the last. With two lines in the file the third read fails
  // and gives the empty text, as does a file that cannot be opened; callers cannot tell either
  // from a blank line.
  for (std::size_t i = 0; i <= index; ++i) {
    if (!std::getline(in, line)) return {};
  }
  return line;
}
}  // namespace

std::optional<std::string> testSaveDialogAnswer(const std::string& suggestedName,
                                                const std::string& startFolder) {
  static std::mutex mutex;
  static std::size_t answered = 0;
  auto file = env("KVX_TEST_SAVE_DIALOG");
  if (!file) return std::nullopt;
  // Held over both appends and the counter, so that calls from several threads leave the names,
  // the folders and the answers used in the same order.
  std::lock_guard lock(mutex);
  // The temporary stream closes at the end of the statement, so the line is written out before the
  // answer is looked up.
  std::ofstream(*file + ".asked", std::ios::app) << suggestedName << '\n';
  std::ofstream(*file + ".folder", std::ios::app) << startFolder << '\n';
  // The counter moves on even when no line was left: with two lines in the file, a third question
  // gets the empty text, and a third line appended afterwards is skipped, since the next question
  // reads the fourth.
  return answerLine(*file, answered++);
}

std::optional<std::string> testPrintAnswer(const std::string& title) {
  static std::size_t answered = 0;  // UI thread only
  auto file = env("KVX_TEST_PRINT");
  if (!file) return std::nullopt;
  std::ofstream(*file + ".asked", std::ios::app) << title << '\n';
  return answerLine(*file, answered++);
}

std::optional<TestPermissionAnswer> testPermissionAnswer(const std::string& question) {
  static std::size_t answered = 0;  // UI thread only
  auto file = env("KVX_TEST_PERMISSION_DIALOG");
  if (!file) return std::nullopt;
  std::ofstream(*file + ".asked", std::ios::app) << question << '\n';
  const std::string line = answerLine(*file, answered++);
  // The whole line must match: "Allow" or "allow " with a trailing space ends up as Deny.
  if (line == "allow") return TestPermissionAnswer::Allow;
  if (line == "dismiss") return TestPermissionAnswer::Dismiss;
  return TestPermissionAnswer::Deny;
}

std::optional<bool> testQuitDialogAnswer(const std::string& question) {
  static std::size_t answered = 0;  // UI thread only
  auto file = env("KVX_TEST_QUIT_DIALOG");
  if (!file) return std::nullopt;
  std::ofstream(*file + ".asked", std::ios::app) << question << '\n';
  // A false here is still a value; callers must check for presence first, since only an absent
  // value leads to the real dialog.
  return answerLine(*file, answered++) == "quit";
}

std::optional<std::optional<std::string>> testLoginAnswer(const std::string& question) {
  static std::size_t answered = 0;  // UI thread only
  auto file = env("KVX_TEST_LOGIN_DIALOG");
  if (!file) return std::nullopt;
  std::ofstream(*file + ".asked", std::ios::app) << question << '\n';
  std::string line = answerLine(*file, answered++);
  // The outer optional says that the hook answered, the inner one that the login was declined.
  // Returning std::nullopt would empty the outer one and bring up the real dialog.
  if (line.empty()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(line));
}

std::optional<bool> testLeaveDialogAnswer(const std::string& question) {
  static std::size_t answered = 0;  // UI thread only
  auto file = env("KVX_TEST_LEAVE_DIALOG");
  if (!file) return std::nullopt;
  std::ofstream(*file + ".asked", std::ios::app) << question << '\n';
  return answerLine(*file, answered++) == "leave";
}

std::optional<std::string> testScriptDialogAnswer(const std::string& kind,
                                                  const std::string& heading,
                                                  const std::string& text, bool offersStop) {
  static std::size_t answered = 0;  // UI thread only
  auto file = env("KVX_TEST_SCRIPT_DIALOG");
  if (!file) return std::nullopt;
  Json asked = {{"kind", kind}, {"heading", heading}, {"text", text}, {"stop", offersStop}};
  // Indent -1 keeps the object on one line, with line feeds in the text escaped, and the replace
  // handler swaps invalid UTF-8 for a replacement character where the default would throw.
  std::ofstream(*file + ".asked", std::ios::app)
      << asked.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
  return answerLine(*file, answered++);
}

std::optional<std::string> testStartUrl() { return env("KVX_TEST_START_URL"); }

std::string testCaBundle() { return env("KVX_TEST_CA_BUNDLE").value_or(""); }

std::optional<int> testAnswerTimeoutMs() {
  const auto value = env("KVX_TEST_ANSWER_TIMEOUT_MS");
  if (!value) return std::nullopt;
  const int ms = std::atoi(value->c_str());
  // atoi gives 0 for text that is no number, so "abc", "0" and "-5" all count as unset, while
  // "250" gives 250.
  return ms > 0 ? std::optional<int>(ms) : std::nullopt;
}

std::optional<int> testResumeWaitMs() {
  const auto value = env("KVX_TEST_RESUME_WAIT_MS");
  if (!value) return std::nullopt;
  const int ms = std::atoi(value->c_str());
  // Zero is accepted here, unlike in the other millisecond hooks: "0" gives a wait of 0, "-1" no
  // value.
  return ms >= 0 ? std::optional<int>(ms) : std::nullopt;
}

std::optional<std::string> testUpdateUrl() { return env("KVX_TEST_UPDATE_URL"); }
std::optional<std::string> testUpdateKey() { return env("KVX_TEST_UPDATE_KEY"); }
std::optional<std::string> testPolicyFile() { return env("KVX_TEST_POLICY_FILE"); }

std::optional<int> testFirstFrameMs() {
  const auto value = env("KVX_TEST_FIRST_FRAME_MS");
  if (!value) return std::nullopt;
  const int ms = std::atoi(value->c_str());
  return ms > 0 ? std::optional<int>(ms) : std::nullopt;
}

// An empty optional never equals a text, so an unset variable gives false, and so does any value
// but exactly "1".
bool testNoFirstFrame() { return env("KVX_TEST_NO_FIRST_FRAME") == "1"; }

}  // namespace kvx::qt
#endif
