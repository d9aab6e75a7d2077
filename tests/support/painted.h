#pragma once
// What the progress panel showed in a fake window, for tests of the download tasks.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bridge/api.h"
#include "support/fake_platform.h"

namespace kvx::test {

// Waits until the painter has shown the registry's latest state, then checks that every
// script the page ran is one of `steps`, in their order (the painter folds the steps
// that come faster than it paints), and that the last one is the last step.
inline ::testing::AssertionResult paintedInOrder(Api& api, FakeWindow& window,
                                                 const std::vector<std::string>& steps) {
  if (!api.settlePanel(std::chrono::seconds(10)))
    return ::testing::AssertionFailure() << "the panel never showed the latest state";
  const auto shown = window.evaluated();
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
