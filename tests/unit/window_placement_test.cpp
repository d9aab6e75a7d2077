/*
 * Tests keepInside, which moves and, if need be, shrinks a client rectangle so that it and the
 * frame margins around it stay inside a screen area; the cases are plain values, with no window
 * involved.
 */
#include "base/window_placement.h"

#include <gtest/gtest.h>

using namespace kvx;

namespace {

constexpr Rect kScreen{0, 0, 1920, 1080};
constexpr FrameMargins kNoFrame{};
// In the order left, top, right, bottom: on kScreen this leaves the client 1920 - 1 - 1 = 1918 by
// 1080 - 24 - 4 = 1052.
constexpr FrameMargins kFrame{1, 24, 1, 4};

TEST(WindowPlacement, KeepsFrameAndClientInsideTheArea) {
  struct Case {
    const char* what;
    Rect client;
    FrameMargins frame;
    Rect area;
    Rect expected;
  };
  // Running off the right with a frame gives x = 1920 - 1 - 1500 = 419. In the last case 20 - 24 -
  // 4 is negative, so the height stops at 1.
  const Case cases[] = {
      {"fits: unchanged", {120, 80, 826, 671}, kFrame, kScreen, {120, 80, 826, 671}},
      {"fits exactly with its frame", {1, 24, 1918, 1052}, kFrame, kScreen, {1, 24, 1918, 1052}},
      {"runs off the bottom: moved up",
       {100, 700, 1500, 900},
       kNoFrame,
       kScreen,
       {100, 180, 1500, 900}},
      {"runs off the right with a frame",
       {1000, 50, 1500, 900},
       kFrame,
       kScreen,
       {419, 50, 1500, 900}},
      {"taller than the area: shrunk and placed at its top",
       {0, 300, 1539, 1107},
       kFrame,
       kScreen,
       {1, 24, 1539, 1052}},
      {"wider and taller: fills the area", {-50, -50, 4000, 3000}, kNoFrame, kScreen, kScreen},
      {"above and left of the area", {-300, -20, 800, 600}, kFrame, kScreen, {1, 24, 800, 600}},
      {"area of a second screen with a panel",
       {0, 0, 1500, 900},
       kNoFrame,
       {1920, 32, 1280, 992},
       {1920, 32, 1280, 900}},
      {"the title bar stays reachable", {200, 0, 800, 600}, kFrame, kScreen, {200, 24, 800, 600}},
      {"area smaller than the frame: height of 1",
       {0, 0, 100, 100},
       kFrame,
       {0, 0, 10, 20},
       {1, 24, 8, 1}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(keepInside(c.client, c.frame, c.area), c.expected) << c.what;
}

TEST(WindowPlacement, TenGrowingToggleSizesStayInside) {
  // The sizes that adding the frame allowance at every toggle would give.
  Rect client{0, 0, 1500, 900};
  for (int i = 0; i < 10; ++i) {
    // The growing client is never fed from placed, so it outgrows the screen: the height is 971,
    // 1007, then 1078 at the third step, past the 1052 that fit.
    client.width += i % 2 ? 13 : 26;
    client.height += i % 2 ? 36 : 71;
    const Rect placed = keepInside(client, kFrame, kScreen);
    EXPECT_GE(placed.x - kFrame.left, 0);
    EXPECT_GE(placed.y - kFrame.top, 0);
    EXPECT_LE(placed.x + placed.width + kFrame.right, 1920) << i;
    EXPECT_LE(placed.y + placed.height + kFrame.bottom, 1080) << i;
  }
}

}  // namespace
