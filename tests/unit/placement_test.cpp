// The window's kept placement: what is kept of a window as the program ends, what a
// damaged setting gives, and where the window goes on the screens of the next start.

#include "policy/placement.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "policy/kept_values.h"
#include "support/memory_settings.h"

using namespace kvx;

namespace {

// At scale 1.0 a size in device pixels and the restored size are the same number, so tests on this
// screen expect the width and height they put in.
const ScreenArea kPrimary{{0, 0, 1920, 1040}, 1.0};

TEST(WindowMemory, KeptPlacementComesBackAndAScreenThatIsGoneMeansThePrimaryOne) {
  test::MemorySettings store;
  EXPECT_FALSE(keptPlacement(store));  // a first start keeps the standard size

  // The rectangle is the client area in device pixels. Each figure goes under its own window/ key
  // as text, which is why a single damaged or missing key can be tried further down.
  keepPlacement(store, {{40, 30, 300, 200}, false});
  const auto kept = keptPlacement(store);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->client, (Rect{40, 30, 300, 200}));
  EXPECT_FALSE(kept->maximized);
  EXPECT_EQ(store.value("window/x"), "40");
  EXPECT_EQ(store.value("window/maximized"), "false");

  // The centre, (190, 130), lies on the primary screen, so the kept position is used again as it
  // stands.
  const RestoredPlacement here = restoredPlacement(*kept, {kPrimary}, kPrimary);
  ASSERT_TRUE(here.devicePosition);
  EXPECT_EQ(*here.devicePosition, (Position{40, 30}));
  EXPECT_EQ(here.width, 300);
  EXPECT_EQ(here.height, 200);

  // On a screen that is no longer there: the size stays, the place is the primary's.
  const RestoredPlacement gone =
      restoredPlacement({{1920 + 500, 100, 300, 200}, true}, {kPrimary}, kPrimary);
  // The centre is at x 2570, past the primary's last column 1919. No position is given, while the
  // size and the maximised flag still come through.
  EXPECT_FALSE(gone.devicePosition);
  EXPECT_EQ(gone.width, 300);
  EXPECT_EQ(gone.height, 200);
  EXPECT_TRUE(gone.maximized);

  // A damaged file is no placement.
  store.setValue("window/width", "wide");
  EXPECT_FALSE(keptPlacement(store));
}

// Positions count from -100000 to 100000 and sizes from 1 up. Spaces around a figure and a plus
// sign are accepted; fractions, empty text and numbers too large to hold are not.
TEST(WindowMemory, OnlyWholeFiguresWithinAnyScreenCount) {
  struct Case {
    const char* key;
    const char* text;
    bool usable;
  };
  const Case cases[] = {
      {"window/x", "-100000", true},
      {"window/x", "-100001", false},
      {"window/y", "100000", true},
      {"window/y", "100001", false},
      {"window/width", "1", true},
      {"window/width", "0", false},
      {"window/height", "-5", false},
      {"window/height", " +200 ", true},
      {"window/x", "12.5", false},
      {"window/x", "", false},
      {"window/width", "99999999999999999999", false},
  };
  for (const auto& c : cases) {
    test::MemorySettings store;
    // A good placement is written first and one key then overwritten, so a refusal can only come
    // from that key.
    keepPlacement(store, {{10, 20, 300, 200}, false});
    store.setValue(c.key, c.text);
    EXPECT_EQ(keptPlacement(store).has_value(), c.usable) << c.key << "=" << c.text;
  }
  // Missing, and an empty size that is never kept.
  test::MemorySettings store;
  // A width of 0 stops the whole write, the maximised flag included, so the store stays empty
  // instead of holding half a placement.
  keepPlacement(store, {{10, 20, 0, 200}, true});
  EXPECT_TRUE(store.all().empty());
  keepPlacement(store, {{10, 20, 300, 200}, true});
  store.remove("window/y");
  EXPECT_FALSE(keptPlacement(store));
}

TEST(WindowMemory, TheNormalPlaceOfAMaximisedWindowAndTheLastSeenOneOfAHiddenWindow) {
  struct Case {
    const char* what;
    WindowNow window;
    KeptPlacement kept;
  };
  // The three rectangles differ so that the result shows which one was picked. With a ratio of 2.0
  // the normal place gives (200, 100, 1600, 1200), although a device rectangle is at hand.
  const Rect normal{100, 50, 800, 600};
  const Rect geometry{0, 0, 1920, 1040};
  const Rect device{210, 140, 1604, 1204};
  const Case cases[] = {
      {"shown: the window system's word",
       {.normal = normal, .geometry = normal, .device = device},
       {device, false}},
      {"maximised: its normal place, scaled",
       {.maximized = true, .ratio = 2.0, .normal = normal, .geometry = geometry, .device = device},
       {{200, 100, 1600, 1200}, true}},
      {"full screen",
       {.fullScreen = true, .normal = normal, .geometry = geometry},
       {normal, false}},
      {"minimised",
       {.minimized = true, .ratio = 1.5, .normal = normal, .geometry = geometry},
       {{150, 75, 1200, 900}, false}},
      {"hidden to the tray: as last seen",
       {.visible = false, .ratio = 1.25, .normal = geometry, .geometry = normal},
       {{125, 63, 1000, 750}, false}},
      {"no ratio", {.visible = false, .ratio = 0, .geometry = normal}, {normal, false}},
  };
  // A hidden window uses its geometry instead of its normal place: at ratio 1.25, y 50 becomes
  // 62.5 and is kept as 63. A ratio of 0 scales nothing, so the figures stay as they are.
  for (const auto& c : cases) EXPECT_EQ(placementToKeep(c.window), c.kept) << c.what;
}

TEST(WindowMemory, TheScreenThatHoldsTheCentreGivesThePlaceAndTheScale) {
  // The origin is scaled like the size: in device pixels this screen runs from x 3840 to 6399, and
  // 1920 to 3839 belongs to no screen.
  const ScreenArea right{{1920, 0, 1280, 720}, 2.0};  // 2560 x 1440 device pixels
  const std::vector<ScreenArea> screens{kPrimary, right};
  struct Case {
    const char* what;
    Rect client;
    std::optional<Position> position;
    int width;
    int height;
  };
  // The centre alone decides. {3000, 100, 2000, 1000} has its centre at (4000, 600), on the scaled
  // screen, so its size is halved to 1000 x 500. For a width of 601 the half is 300: x 1619 puts
  // the centre on column 1919, x 1620 on 1920, in the gap.
  const Case cases[] = {
      {"on the primary", {100, 100, 800, 600}, Position{100, 100}, 800, 600},
      {"on the scaled screen", {4000, 200, 1600, 1200}, Position{4000, 200}, 800, 600},
      {"mostly off the primary, centre on the scaled one",
       {3000, 100, 2000, 1000},
       Position{3000, 100},
       1000,
       500},
      {"centre on the last pixel of the primary", {1619, 0, 601, 100}, Position{1619, 0}, 601, 100},
      {"centre just past it", {1620, 0, 601, 100}, std::nullopt, 601, 100},
      {"beyond every screen", {-5000, -5000, 300, 201}, std::nullopt, 300, 201},
  };
  for (const auto& c : cases) {
    const RestoredPlacement restored = restoredPlacement({c.client, false}, screens, kPrimary);
    EXPECT_EQ(restored.devicePosition, c.position) << c.what;
    EXPECT_EQ(restored.width, c.width) << c.what;
    EXPECT_EQ(restored.height, c.height) << c.what;
  }
  // No screen at all (a display going away as the program starts).
  const RestoredPlacement none = restoredPlacement({{0, 0, 3, 1}, false}, {}, std::nullopt);
  // With neither a screen nor a primary there is no scale to divide by, so the size passes through
  // unchanged and no position is given.
  EXPECT_FALSE(none.devicePosition);
  EXPECT_EQ(none.width, 3);
  EXPECT_EQ(none.height, 1);
}

TEST(KeptValues, TextsReadAsEarlierVersionsReadThem) {
  struct Case {
    std::optional<std::string> text;
    std::optional<std::int64_t> number;
    bool flag;
  };
  // Number and flag are read independently: "12abc" is no number but still a set flag. Only
  // missing or empty text, "0" and "false" in small or capital letters clear the flag here, so
  // even "no" sets it.
  const Case cases[] = {
      {std::nullopt, std::nullopt, false},
      {"", std::nullopt, false},
      {"0", 0, false},
      {"false", std::nullopt, false},
      {"FALSE", std::nullopt, false},
      {"true", std::nullopt, true},
      {"1", 1, true},
      {"-40", -40, true},
      {"+7", 7, true},
      {" 1767225600 ", 1767225600, true},
      {"12abc", std::nullopt, true},
      {"+-1", std::nullopt, true},
      {"no", std::nullopt, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keptNumber(c.text), c.number) << c.text.value_or("(none)");
    EXPECT_EQ(keptFlag(c.text), c.flag) << c.text.value_or("(none)");
  }
  // The decimal separator is a point; a comma makes the text unreadable instead of cutting it to
  // 1.
  EXPECT_EQ(keptDecimal(std::string("1.25")), 1.25);
  EXPECT_EQ(keptDecimal(std::string("1,25")), std::nullopt);
  EXPECT_EQ(decimalText(0.67), "0.67");
  EXPECT_EQ(decimalText(2.0), "2");
}

}  // namespace
