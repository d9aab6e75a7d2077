#include "downloads/taskbar_progress.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>

#include "downloads/panel_painter.h"
#include "support/fake_platform.h"

using namespace kvx;

namespace {

using Mode = TaskbarProgress::Mode;
using Entries = std::vector<std::pair<std::string, DownloadEntry>>;

DownloadEntry entry(double loaded, double total) {
  DownloadEntry e;
  e.loaded_mb = loaded;
  e.total_mb = total;
  return e;
}

TEST(TaskbarProgress, ReceivedOverAnnouncedOfTheSizedEntries) {
  struct Case {
    const char* what;
    Entries entries;
    TaskbarProgress expected;
  };
  // Two entries of 1 of 1 and 1 of 3 MB give 2 / 4 = 0.5, where averaging their fractions would
  // give about 0.67. A total as tiny as 0.0001 counts as unsized, and 9 of 4 is capped at 1.0.
  const Case cases[] = {
      {"nothing runs: cleared", {}, {Mode::None, 0.0}},
      {"one just made", {{"a", entry(0, 0)}}, {Mode::Indeterminate, 0.0}},
      {"none sized", {{"a", entry(3, 0)}, {"b", entry(1, 0.0001)}}, {Mode::Indeterminate, 0.0}},
      {"one sized", {{"a", entry(1, 4)}}, {Mode::Fraction, 0.25}},
      {"sums, not averages", {{"a", entry(1, 1)}, {"b", entry(1, 3)}}, {Mode::Fraction, 0.5}},
      {"unsized ones left out", {{"a", entry(2, 4)}, {"b", entry(50, 0)}}, {Mode::Fraction, 0.5}},
      {"more than announced", {{"a", entry(9, 4)}}, {Mode::Fraction, 1.0}},
  };
  for (const Case& c : cases) EXPECT_EQ(taskbarProgress(c.entries), c.expected) << c.what;
}

// The mutex guards the list against calls from outside the test's own thread. Equal neighbours are
// stored once, so the list shows changes, not the number of paints.
struct RecordingTaskbar : Taskbar {
  std::mutex mutex;
  std::vector<TaskbarProgress> shown;
  void show(const TaskbarProgress& p) override {
    std::lock_guard lock(mutex);
    if (shown.empty() || !(shown.back() == p)) shown.push_back(p);
  }
};

TEST(TaskbarProgress, EachPaintOfThePanelReachesTheTaskbarUntilTheLastEnds) {
  RecordingTaskbar recording;
  kvx::test::FakePlatform fake;
  {
    DownloadRegistry registry;
    PanelPainter painter(registry, fake.windows, &recording);
    const auto paint = [&] {
      // Settling after each request keeps two registry changes from merging into one paint, which
      // would lose a step. A failed ASSERT leaves only this lambda, not the test.
      painter.request();
      ASSERT_TRUE(painter.settle(std::chrono::seconds(5)));
    };
    registry.create("a", "a.bin");
    paint();
    // The first report of a total turns the mode from indeterminate to a fraction: 1 of 2 MB is
    // 0.5.
    registry.update("a", std::nullopt, kBytesPerMb, 2 * kBytesPerMb);
    paint();
    registry.remove("a");
    paint();
  }
  const std::vector<TaskbarProgress> expected{
      {Mode::Indeterminate, 0.0}, {Mode::Fraction, 0.5}, {Mode::None, 0.0}};
  EXPECT_EQ(recording.shown, expected);
}

TEST(TaskbarProgress, PaintsThatShowNothingNewLeaveTheTaskbarAlone) {
  // Each call counts here, even one with an unchanged value, which RecordingTaskbar would hide.
  struct CountingTaskbar : Taskbar {
    std::atomic<int> calls{0};
    void show(const TaskbarProgress&) override { ++calls; }
  } counting;
  kvx::test::FakePlatform fake;
  DownloadRegistry registry;
  PanelPainter painter(registry, fake.windows, &counting);
  const auto paintAt = [&](double receivedMb) {
    registry.update("a", std::nullopt, static_cast<std::int64_t>(receivedMb * kBytesPerMb),
                    1000 * kBytesPerMb);
    painter.request();
    ASSERT_TRUE(painter.settle(std::chrono::seconds(5)));
  };
  registry.create("a", "a.bin");
  paintAt(500.0);
  // The count so far is taken as the baseline, so the test does not depend on how many calls the
  // first paint needed.
  const int before = counting.calls;
  paintAt(500.2);  // a fifth of a thousandth further: the panel moves, the task bar need not
  EXPECT_EQ(counting.calls, before);
  // From 0.5 to 0.502 is a large enough step to be sent, while 0.5002 was not.
  paintAt(502.0);
  EXPECT_EQ(counting.calls, before + 1);
  painter.stop();
}

// The frame toggle's new window has a task bar button of its own: it gets the progress
// even though the progress itself has not changed.
TEST(TaskbarProgress, ANewCurrentWindowGetsTheProgressAgain) {
  RecordingTaskbar recording;
  kvx::test::FakePlatform fake;
  DownloadRegistry registry;
  PanelPainter painter(registry, fake.windows, &recording);
  registry.create("a", "a.bin");
  registry.update("a", std::nullopt, kBytesPerMb, 2 * kBytesPerMb);
  painter.request();
  ASSERT_TRUE(painter.settle(std::chrono::seconds(5)));
  {
    // Clearing the list also lets an equal value be recorded again. The lock must end before the
    // next paint, because show takes the same mutex.
    std::lock_guard lock(recording.mutex);
    recording.shown.clear();
  }
  painter.pageChanged();  // as the window system tells it
  ASSERT_TRUE(painter.settle(std::chrono::seconds(5)));
  std::lock_guard lock(recording.mutex);
  EXPECT_EQ(recording.shown, (std::vector<TaskbarProgress>{{Mode::Fraction, 0.5}}));
}

}  // namespace
