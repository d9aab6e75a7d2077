// The zoom steps, the keys and wheel notches that take them, and the level kept.

#include "policy/zoom.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "support/memory_settings.h"

using namespace kvx;

namespace {

TEST(PageZoom, StepsAsBrowsersAndStaysInBounds) {
  struct Case {
    double from;
    int direction;
    double to;
  };
  const Case cases[] = {
      {1.0, 1, 1.1},
      {1.1, 1, 1.25},
      {1.25, -1, 1.1},
      {1.0, -1, 0.9},
      {0.33, -1, 0.25},
      {0.25, -1, 0.25},
      {5.0, 1, 5.0},
      {4.0, 1, 5.0},
      {2.5, 0, 1.0},
      {0.25, 0, 1.0},
      // A level between the steps (an engine's own) goes to the next step either way.
      {1.2, 1, 1.25},
      {1.2, -1, 1.1},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(nextZoomLevel(c.from, c.direction), c.to) << c.from << " step " << c.direction;
}

TEST(PageZoom, CtrlWithPlusMinusOrZeroAndNoOtherModifier) {
  struct Case {
    int key;
    KeyModifiers modifiers;
    std::optional<int> direction;
  };
  const KeyModifiers ctrl{.control = true};
  const Case cases[] = {
      {'+', ctrl, 1},
      {'=', ctrl, 1},  // the plus key without Shift
      {'-', ctrl, -1},
      {'_', ctrl, -1},
      {'0', ctrl, 0},
      {'1', ctrl, std::nullopt},
      {'+', {}, std::nullopt},
      {'+', {.control = true, .alt = true}, std::nullopt},
      {'-', {.control = true, .meta = true}, std::nullopt},
      {0x01000000, ctrl, std::nullopt},  // a key of no character (Escape)
  };
  for (const auto& c : cases) EXPECT_EQ(zoomDirection(c.key, c.modifiers), c.direction) << c.key;
}

TEST(PageZoom, AStepPerWheelNotchAndTheTouchpadsPartsAddUp) {
  struct Case {
    std::vector<int> turns;
    std::vector<int> notches;
  };
  const Case cases[] = {
      {{120}, {1}},
      {{-120}, {-1}},
      {{360}, {3}},
      {{40, 40, 40}, {0, 0, 1}},
      {{100, 100, 30}, {0, 1, 0}},  // the rest of a notch waits for the next part
      {{60, -60, -120}, {0, 0, -1}},
      {{-80, -80, 200}, {0, -1, 1}},
  };
  for (const auto& c : cases) {
    ZoomWheel wheel;
    std::vector<int> notches;
    for (int turn : c.turns) notches.push_back(wheel.turn(turn));
    EXPECT_EQ(notches, c.notches) << c.turns.front();
  }
}

TEST(PageZoom, TheKeptLevelIsOneOfTheStepsOrTheStandardOne) {
  struct Case {
    std::optional<std::string> text;
    double level;
  };
  const Case cases[] = {
      {std::nullopt, 1.0}, {"1.1", 1.1}, {"0.33", 0.33}, {"5", 5.0},    {" 2.5 ", 2.5},
      {"1.2", 1.0},        {"7", 1.0},   {"wide", 1.0},  {"1.1x", 1.0}, {"", 1.0},
  };
  for (const auto& c : cases) {
    test::MemorySettings store;
    if (c.text) store.setValue("page/zoom", *c.text);
    EXPECT_DOUBLE_EQ(keptZoomLevel(store), c.level) << c.text.value_or("(none)");
  }
  // Written as the earlier versions wrote them, so that they read it back.
  test::MemorySettings store;
  for (double level : {0.25, 0.33, 0.67, 1.0, 1.1, 1.75, 5.0}) {
    keepZoomLevel(store, level);
    EXPECT_DOUBLE_EQ(keptZoomLevel(store), level);
  }
  keepZoomLevel(store, 1.1);
  EXPECT_EQ(store.value("page/zoom"), "1.1");
  keepZoomLevel(store, 1.0);
  EXPECT_EQ(store.value("page/zoom"), "1");
  EXPECT_EQ(zoomHint(1.1), "110 %");
  EXPECT_EQ(zoomHint(0.33), "33 %");
  EXPECT_EQ(zoomHint(0.67), "67 %");
}

}  // namespace
