/*
 * Checks DownloadRegistry together with the code that draws it: entries go in by id, panelEntry
 * turns a download into the figures shown, and renderPanel or panelScript puts them into a script
 * whose data the tests read back with panelItems. The registry tests follow ids and keys through
 * resets, removals, cancels and saves, and check that observers hear of the changes outside the
 * registry's lock. The last group runs removals on the timers of DownloadsService, so it polls for
 * the outcome before comparing.
 */
#include "downloads/download_registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "base/json.h"
#include "downloads/download_view.h"
#include "downloads/downloads_service.h"
#include "downloads/panel_painter.h"
#include "downloads/panel_script.h"
#include "support/fake_platform.h"
#include "support/painted.h"

using namespace kvx;
using kvx::test::FakePlatform;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

using namespace std::chrono_literals;

// Looked for in the removal script, which has to name the panel it takes away.
constexpr const char* kPanelId = "kvx-download-manager";
// Where the data of a build script begins.
constexpr const char* kDataMarker = "\n([";

// Polls `done` until it holds; the limit only keeps a broken build from hanging.
bool eventually(const std::function<bool()>& done) {
  // Measured on the steady clock, so a change of the system time neither shortens nor extends the
  // ten seconds.
  const auto limit = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Ids come in snapshot order, which lets the tests check order and content with one comparison.
std::vector<std::string> idsOf(const DownloadRegistry& manager) {
  std::vector<std::string> ids;
  for (const auto& [id, entry] : manager.snapshot()) ids.push_back(id);
  return ids;
}

// Byte counts become MB as the download tasks compute them.
constexpr double mb(double bytes) { return bytes / 1024 / 1024; }

// One item as the panel draws it, for the panel's rendering rules.
DownloadEntry drawn(std::string name, std::int64_t percent = 0, double loaded = 0.0,
                    double total = 0.0, std::string status = "Starting...") {
  // The state, key and stop flag are left at their defaults, so a test that depends on one of them
  // sets it itself.
  DownloadEntry entry;
  entry.name = std::move(name);
  entry.percent = percent;
  entry.loaded_mb = loaded;
  entry.total_mb = total;
  entry.status = std::move(status);
  return entry;
}

// The page holds them as text (tests/qt/panel_script_test.cpp); here, the script.
TEST(PanelRender, NamesAndStatusesStayTextInsideOneStringLiteral) {
  // Mixes what could end a string, a tag, a template literal or the script element, together with
  // an entity that must not be decoded.
  const std::string hostile = "&amp; <b>\"q\" 'a' \\ `t` ${x}\nline</script>";
  const auto script = panelScript({{"a", drawn(hostile, 0, 0.0, 0.0, hostile)}});
  // Everything before the data is the same as for a harmless name.
  const auto plainScript = panelScript({{"a", drawn("x")}});
  // The script's fixed code must not depend on the data, so everything up to the marker has to
  // match that of the plain name.
  EXPECT_EQ(script.substr(0, script.rfind(kDataMarker)),
            plainScript.substr(0, plainScript.rfind(kDataMarker)));

  const auto items = test::panelItems(script);
  // The name comes back unchanged and unescaped: in this script it travels as data, and it is not
  // turned into markup here.
  EXPECT_EQ(items.at(0)["name"], hostile);
  // The left figure is the status, since there are no bytes to show, and the right one is the
  // placeholder for an unknown percentage.
  EXPECT_EQ(items.at(0)["figures"], Json::array({hostile, "..."}));
  // The line break may appear just as an escape, because a raw one would end the string literal.
  EXPECT_THAT(script, Not(HasSubstr("\n"
                                    "line")));
  // Not even the start of a closing script tag may appear, since an HTML parser ends the element
  // there without regard to string literals.
  EXPECT_THAT(script, Not(HasSubstr("</script")));
}

// A status text of another state ("Failed" on a running download) never lends it that
// state's colour or control.
TEST(PanelRender, TheLookFollowsTheStateWhateverTheStatusText) {
  struct Case {
    DownloadState state;
    const char* status;
    // Json rather than strings, so that an absent field can be written as null and compared like a
    // present one.
    Json bar, colour, control;  // null: absent
  };
  using S = DownloadState;
  const Json none;
  // Each status text belongs to a different state than the one beside it. Failed with the text
  // Downloading... must still be a filled red bar without a control, and Saved with the text
  // Connecting... must still offer show.
  const Case cases[] = {
      {S::Running, "Failed", "waiting", none, "cancel"},
      {S::Connecting, "Saved", "waiting", none, "cancel"},
      {S::Starting, "Reconnecting...", "waiting", none, "cancel"},
      {S::Failed, "Downloading...", "fill", "#e5534b", none},
      {S::Saved, "Connecting...", "fill", "#7bd88f", "show"},
      {S::Reconnecting, "Saved", "fill", "#e3b341", "cancel"},
  };
  for (const auto& c : cases) {
    DownloadEntry entry = drawn("n", 0, 0.0, 0.0, c.status);
    entry.state = c.state;
    // Set for all rows, so a missing cancel control on the failed and saved rows comes from the
    // state and not from this flag.
    entry.stoppable = true;
    const auto item = test::panelItems(panelScript({{"a", entry}})).at(0);
    EXPECT_EQ(item["bar"], c.bar) << c.status;
    // value() supplies a null when the field is missing, which matches the null in the table;
    // indexing a missing key would not be valid on a const object.
    EXPECT_EQ(item.value("colour", Json()), c.colour) << c.status;
    EXPECT_EQ(item.value("control", Json()), c.control) << c.status;
    EXPECT_EQ(item["figures"][0], c.status);  // the text itself is shown as it is
  }
}

// Going back to no entries gives the same script as a registry that never had one, and that script
// leaves the style element in the page.
TEST(PanelRender, EmptyRegistryRemovesOnlyThePanel) {
  DownloadRegistry manager;
  const auto removal = renderPanel(manager);
  EXPECT_THAT(removal, HasSubstr(kPanelId));
  EXPECT_THAT(removal, Not(HasSubstr("innerHTML")));
  EXPECT_THAT(removal, Not(HasSubstr("kvx-download-manager-style")));

  manager.create("a", "x");
  const auto build = renderPanel(manager);
  EXPECT_THAT(build, HasSubstr("kvx-download-manager-style"));
  EXPECT_THAT(build, HasSubstr("@keyframes kvxDownloadIndeterminate { 0% { transform: "
                               "translateX(-120%); } 100% { transform: translateX(320%); } }"));
  manager.remove("a");
  EXPECT_EQ(renderPanel(manager), removal);
}

TEST(StopControl, RunningEntriesOfferItAndACancelRemovesAtOnceAndStopsOnce) {
  DownloadRegistry manager;
  manager.create("a", "a<b>.bin");
  manager.create("b", "b.bin");
  int stops = 0;
  // The handle must stay in a variable: once it is destroyed the stop is withdrawn, as the next
  // test shows.
  auto offer = manager.allowStop("a", [&stops] { ++stops; });
  manager.update("b", DownloadState::Failed);
  // The failed entry gets a stop as well, but one that adds 100, so that a wrong call could not be
  // mistaken for the right one.
  auto failedOffer = manager.allowStop("b", [&stops] { stops += 100; });
  EXPECT_EQ(manager.running(), 1u);

  const auto entries = manager.snapshot();
  const std::string key = entries[0].second.key;
  // The length of a textual UUID. The page knows the entry by this key, and cancel() takes the key
  // and not the id.
  EXPECT_EQ(key.size(), 36u);
  EXPECT_NE(key, "a");  // the page never learns the download id
  const auto items = test::panelItems(renderPanel(manager));
  EXPECT_EQ(items.at(0)["control"], "cancel");
  EXPECT_EQ(items.at(0)["key"], key);
  EXPECT_EQ(items.at(0)["name"], "a<b>.bin");
  // The failed entry has a stop registered and still shows no control, since the state decides.
  EXPECT_FALSE(items.at(1).contains("control"));  // not the failed

  // Three refusals surround the one cancel that works: a failed entry, an unknown key and a key
  // whose entry has just been removed. They return nullopt and leave the count at one.
  EXPECT_EQ(manager.cancel(entries[1].second.key), std::nullopt);  // failed: not running
  EXPECT_EQ(manager.cancel("no-such-key"), std::nullopt);
  EXPECT_EQ(manager.cancel(key), "a<b>.bin");
  EXPECT_EQ(manager.cancel(key), std::nullopt);
  EXPECT_EQ(stops, 1);
  EXPECT_THAT(idsOf(manager), ElementsAre("b"));
  EXPECT_EQ(manager.running(), 0u);
}

// Leaving the inner block destroys the handle while the entry remains. A later cancel must not run
// the callback, which may refer to things that no longer exist.
TEST(StopControl, AWithdrawnStopIsNeverCalled) {
  DownloadRegistry manager;
  manager.create("a", "a.bin");
  int stops = 0;
  {
    auto offer = manager.allowStop("a", [&stops] { ++stops; });
  }
  manager.cancel(manager.snapshot()[0].second.key);
  EXPECT_EQ(stops, 0);
}

TEST(Registry, KeepsCreationOrderWhateverTheUpdates) {
  DownloadRegistry manager;
  manager.create("a", "first");
  manager.create("b", "second");
  manager.create("c", "third");
  // nullopt keeps the state, so this changes just the received bytes, in a different order than
  // the entries were created.
  manager.update("c", std::nullopt, 1);
  manager.update("a", std::nullopt, 2);
  manager.remove("b");
  manager.create("d", "fourth");
  manager.update("a", std::nullopt, 3);
  EXPECT_THAT(idsOf(manager), ElementsAre("a", "c", "d"));

  const auto items = test::panelItems(renderPanel(manager));
  // ASSERT, because the lines below index into the list and must not run on a shorter one.
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0]["name"], "first");
  EXPECT_EQ(items[1]["name"], "third");
  EXPECT_EQ(items[2]["name"], "fourth");
}

// A second create for a present id starts the entry over at its old place: half done with 1 of 2
// MB before, 0 percent and Starting... after, still ahead of b.
TEST(Registry, CreateOnAPresentIdResetsItInPlace) {
  DownloadRegistry manager;
  manager.create("a", "old");
  manager.create("b", "other");
  manager.update("a", DownloadState::Running, kBytesPerMb, 2 * kBytesPerMb);
  manager.create("a", "new");

  const auto entries = manager.snapshot();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, "a");
  const auto& reset = entries[0].second;
  EXPECT_EQ(reset.name, "new");
  EXPECT_EQ(reset.percent, 0);
  EXPECT_EQ(reset.loaded_mb, 0.0);
  EXPECT_EQ(reset.total_mb, 0.0);
  EXPECT_EQ(reset.status, "Starting...");
}

// Entries are found by id and by key: a reset entry's old key names nothing any more, and
// a removal in the middle leaves every other entry findable.
TEST(Registry, KeysFollowResetsAndRemovals) {
  DownloadRegistry manager;
  const auto stop = [] {};
  // The handles are kept to the end of the test, because a download whose stop has been withdrawn
  // may no longer count as one that can be cancelled.
  auto a = manager.start("a", "a", DownloadKind::File, DownloadState::Running, stop);
  auto b = manager.start("b", "b", DownloadKind::File, DownloadState::Running, stop);
  auto c = manager.start("c", "c", DownloadKind::File, DownloadState::Running, stop);
  // Looks the key up afresh on each call, since a reset changes it; an unknown id gives an empty
  // string.
  auto keyOf = [&](const std::string& id) {
    for (const auto& [entryId, entry] : manager.snapshot())
      if (entryId == id) return entry.key;
    return std::string();
  };
  const std::string oldKey = keyOf("a");
  // Starting a present id again resets it and gives it a new key, so a click on a panel drawn
  // before the reset cannot stop the new download.
  auto again = manager.start("a", "a again", DownloadKind::File, DownloadState::Running, stop);
  EXPECT_NE(keyOf("a"), oldKey);
  EXPECT_FALSE(manager.cancel(oldKey));
  manager.remove("b");
  // c stood behind the removed b, so this finds it just when the lookup by key has followed the
  // shift in position.
  EXPECT_EQ(manager.cancel(keyOf("c")), "c");
  manager.markSaved("a", "/tmp/a");
  // The saved path is found through the new key, while the old one finds nothing even after the
  // save.
  EXPECT_EQ(manager.savedPath(keyOf("a")), "/tmp/a");
  EXPECT_FALSE(manager.savedPath(oldKey));
  EXPECT_THAT(idsOf(manager), ElementsAre("a"));
  manager.update("b", DownloadState::Running, 1);  // gone: nothing comes back
  EXPECT_THAT(idsOf(manager), ElementsAre("a"));
}

TEST(Registry, UpdateChangesOnlyTheFieldsGivenAndUnknownIdsNothing) {
  DownloadRegistry manager;
  manager.create("a", "x");
  manager.update("a", DownloadState::Running, kBytesPerMb * 3 / 2, 3 * kBytesPerMb);
  // Raises the received bytes from 1.5 to 2.5 MB and leaves the state and the announced 3 MB as
  // they were.
  manager.update("a", std::nullopt, kBytesPerMb * 5 / 2);
  const auto before = renderPanel(manager);

  manager.update("zzz", DownloadState::Failed, 9 * kBytesPerMb, 9 * kBytesPerMb);
  manager.remove("zzz");
  EXPECT_THAT(idsOf(manager), ElementsAre("a"));
  EXPECT_EQ(renderPanel(manager), before);

  const auto entry = manager.snapshot()[0].second;
  // The percentage is worked out again from the bytes: 2.5 of 3 MB is 83.3, shown as 83.
  EXPECT_EQ(entry.percent, 83);
  EXPECT_EQ(entry.loaded_mb, 2.5);
  EXPECT_EQ(entry.total_mb, 3.0);
  EXPECT_EQ(entry.status, "Downloading...");
}

// A table of what panelEntry derives from a download. The status text depends on state and kind,
// the percentage on received and announced bytes.
TEST(DownloadView, StatusesAndFiguresFollowTheStateAndKind) {
  struct Case {
    DownloadKind kind;
    DownloadState state;
    std::int64_t received;
    // Without an announced size the entry shows a total of 0.0 and 0 percent, however much has
    // been received.
    std::optional<std::int64_t> announced;
    const char* status;
    std::int64_t percent;
    double loaded, total;
  };
  using K = DownloadKind;
  using S = DownloadState;
  // 1 of 4 MB gives 25 and 3 of 4 gives 75. Receiving 4 bytes of an announced 2 gives 200, so the
  // percentage is not capped here.
  const Case cases[] = {
      {K::File, S::Starting, 0, std::nullopt, "Starting...", 0, 0.0, 0.0},
      {K::File, S::Connecting, 0, std::nullopt, "Connecting...", 0, 0.0, 0.0},
      {K::Archive, S::Connecting, 0, std::nullopt, "Preparing archive...", 0, 0.0, 0.0},
      {K::File, S::Running, kBytesPerMb, 4 * kBytesPerMb, "Downloading...", 25, 1.0, 4.0},
      {K::Archive, S::Running, kBytesPerMb / 2, std::nullopt, "Downloading archive...", 0, 0.5,
       0.0},
      {K::File, S::Reconnecting, 3 * kBytesPerMb, 4 * kBytesPerMb, "Reconnecting...", 75, 3.0, 4.0},
      {K::Archive, S::Saved, 4, 2, "Saved", 200, mb(4), mb(2)},  // more than announced
      {K::File, S::Failed, kBytesPerMb, std::nullopt, "Failed", 0, 1.0, 0.0},
  };
  for (const auto& c : cases) {
    Download download;
    download.name = "n";
    download.kind = c.kind;
    download.state = c.state;
    download.received = c.received;
    download.announced = c.announced;
    // True in each row, so that the check at the end shows the state's part: an entry offers a
    // stop just while its state counts as running.
    download.stoppable = true;
    const DownloadEntry entry = panelEntry(download);
    EXPECT_EQ(entry.status, c.status);
    EXPECT_EQ(entry.percent, c.percent) << c.status;
    EXPECT_EQ(entry.loaded_mb, c.loaded) << c.status;
    EXPECT_EQ(entry.total_mb, c.total) << c.status;
    EXPECT_EQ(entry.stoppable, isRunning(c.state)) << c.status;
  }
}

// Records what it is told, as "added a", "updated a", "removed a".
struct RecordingObserver : DownloadObserver {
  // Keeps a reference, so the registry must outlive the observer's use of it; the tests declare
  // the registry first.
  explicit RecordingObserver(const DownloadRegistry& registry) : registry(registry) {}
  void added(const std::string& id) override { tell("added " + id); }
  void updated(const std::string& id) override { tell("updated " + id); }
  void removed(const std::string& id) override { tell("removed " + id); }
  void tell(std::string change) {
    // Reading the registry from inside the callback is the actual test of the lock, and the result
    // is not needed.
    registry.snapshot();  // would deadlock if called under the registry's lock
    told.push_back(std::move(change));
  }
  const DownloadRegistry& registry;
  // Not guarded by a lock of its own. A test with a timer has to stop the timers before it reads
  // the list.
  std::vector<std::string> told;
};

// Counts one notice per change: create, update, allowStop, markFailed and markSaved make five by
// the first count. The update of the unknown id adds none.
TEST(Registry, TellsItsObserverOfEveryChangeOutsideItsLock) {
  DownloadRegistry manager;
  RecordingObserver observer(manager);
  manager.addObserver(observer);
  manager.create("a", "a.bin");
  manager.update("a", DownloadState::Running, 10, 100);
  auto offer = manager.allowStop("a", [] {});
  manager.markFailed("a", "Download failed: x");
  manager.markSaved("a", "/tmp/a.bin");
  manager.update("zzz", DownloadState::Failed);  // unknown: no change, nobody told
  const auto beforeCancel = observer.told.size();
  manager.create("b", "b.bin");
  auto offerB = manager.allowStop("b", [] {});
  // Position 1 is b, the second entry created. The cancel removes it and counts as one change.
  manager.cancel(manager.snapshot()[1].second.key);
  manager.remove("a");
  EXPECT_EQ(beforeCancel, 5u);
  // Four more since the count above: b created, its stop allowed, b cancelled and a removed.
  EXPECT_EQ(observer.told.size(), 9u);
  EXPECT_TRUE(manager.snapshot().empty());
}

// Every observer hears every change, with what it was and the entry's id; a reset by
// create() and a stop from the panel count as what they do to the entry.
TEST(Registry, EveryObserverHearsWhatChangedAndForWhichEntry) {
  DownloadRegistry registry;
  RecordingObserver first(registry), second(registry);
  registry.addObserver(first);
  registry.addObserver(second);
  // start() registers the entry together with its stop and is heard as a single "added a", with no
  // update after it.
  auto offer = registry.start("a", "a.bin", DownloadKind::File, DownloadState::Connecting, [] {});
  registry.create("b", "b.bin");
  registry.update("a", DownloadState::Running, 10, 100);
  registry.update("a", std::nullopt, 20);
  // b is already present, so this reset is heard as "updated b" and not as a second addition.
  registry.create("b", "b again.bin");
  registry.update("gone", DownloadState::Failed);
  registry.remove("gone");
  registry.markSaved("b", "/tmp/b.bin");
  registry.cancel(registry.snapshot()[0].second.key);
  // Runs on a timer even with a delay of 0, which is why the test waits below before comparing the
  // lists.
  registry.removeLater("b", 0);
  const std::vector<std::string> expected = {"added a",   "added b",   "updated a", "updated a",
                                             "updated b", "updated b", "removed a", "removed b"};
  const auto limit = std::chrono::steady_clock::now() + 10s;
  // Eight is the length of the expected list. If the limit passes first, the loop just ends and
  // the comparisons below report what is missing.
  while (registry.changes() < 8 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(2ms);
  registry.stopTimers();  // the timer's change has been told once it has ended
  EXPECT_EQ(first.told, expected);
  EXPECT_EQ(second.told, expected);
}

// The service is built on the fake platform, so the platform comes first and is destroyed last,
// after the service has ended its timers.
struct DelayedRemovalTest : ::testing::Test {
  FakePlatform fake;
  DownloadsService downloads{fake.platform};
};

// Zero and a negative delay both mean now, but the work may still happen on another thread; the
// entries are polled for that reason.
TEST_F(DelayedRemovalTest, ZeroOrNegativeDelayRemovesAtOnceAndRefreshes) {
  downloads.registry().create("a", "x");
  downloads.registry().create("b", "y");
  downloads.removeDownloadLater("a", 0);
  downloads.removeDownloadLater("b", -3);
  auto window = fake.windows.current();
  ASSERT_TRUE(eventually([&] { return idsOf(downloads.registry()).empty(); }));
  // The entries can be gone before the page has been repainted, so the window's scripts are read
  // after the panel has settled.
  ASSERT_TRUE(downloads.settlePanel(10s));
  EXPECT_EQ(window->evaluated().back(), renderPanel(DownloadRegistry()));
}

TEST_F(DelayedRemovalTest, WithoutAWindowRemovesTheEntryAndRaisesNothing) {
  downloads.registry().create("a", "x");
  // Destroyed before the removal is requested, so the refresh that follows it finds no window.
  fake.windows.current()->destroy();
  EXPECT_NO_THROW(downloads.removeDownloadLater("a", 0));
  // The polling also gives the timer time to run; checking the log straight away could pass before
  // anything had happened.
  ASSERT_TRUE(eventually([&] { return downloads.registry().snapshot().empty(); }));
  EXPECT_THAT(fake.log.all(), IsEmpty());
}

TEST_F(DelayedRemovalTest, ReturnsBeforeTheDelayAndAPendingTimerDoesNotHoldUpTheEnd) {
  downloads.registry().create("a", "x");
  downloads.removeDownloadLater("a", 3600);
  // A delay of 1e300 exceeds what a 64-bit tick count can hold, so it must not wrap into a short
  // or negative wait that removes the entry early.
  downloads.removeDownloadLater("a", 1e300);
  EXPECT_THAT(idsOf(downloads.registry()), ElementsAre("a"));
  // The fixture's teardown destroys the registry with both timers still waiting.
}

}  // namespace
