#pragma once
// What the progress panel showed in a fake window, for tests of the download tasks.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "base/json.h"
#include "downloads/downloads_service.h"
#include "support/fake_platform.h"

namespace kvx::test {

// The script with the random keys of the panel's entries replaced by "key", so that
// tests can compare it with a panel rendered from entries of their own.
inline std::string withFixedKeys(std::string script) {
  const std::string member = "\"key\":\"";
  for (auto at = script.find(member); at != std::string::npos; at = script.find(member, at + 1)) {
    const auto start = at + member.size();
    const auto end = script.find_first_not_of("0123456789abcdef-", start);
    script.replace(start, end - start, "key");
  }
  return script;
}

// The items that a panel script hands the page (see downloads/panel_script.h): per entry
// its "name", "figures" (the texts left and right under the bar), "bar" ("fill", or
// "received" / "waiting" for a moving one), "width", "colour" and "control". None for the
// removal script.
inline Json panelItems(const std::string& script) {
  const auto start = script.rfind("\n([");
  const std::string tail = ");\n";
  if (start == std::string::npos || !script.ends_with(tail)) return Json::array();
  return Json::parse(script.substr(start + 2, script.size() - start - 2 - tail.size()));
}

// Waits until the painter has shown the registry's latest state, then checks that every
// script the page ran is one of `steps`, in their order (the painter folds the steps
// that come faster than it paints), and that the last one is the last step.
inline ::testing::AssertionResult paintedInOrder(DownloadsService& downloads, FakeWindow& window,
                                                 const std::vector<std::string>& steps) {
  if (!downloads.settlePanel(std::chrono::seconds(10)))
    return ::testing::AssertionFailure() << "the panel never showed the latest state";
  auto shown = window.evaluated();
  for (auto& script : shown) script = withFixedKeys(std::move(script));
  if (shown.empty()) return ::testing::AssertionFailure() << "nothing was painted";
  if (steps.empty() || shown.back() != steps.back())
    return ::testing::AssertionFailure() << "the last paint is not the last step:\n"
                                         << shown.back();
  auto next = steps.begin();
  for (const auto& script : shown) {
    next = std::find(next, steps.end(), script);
    if (next == steps.end())
      return ::testing::AssertionFailure() << "painted out of order or not a step:\n" << script;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace kvx::test
