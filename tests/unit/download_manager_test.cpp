/*
 * Exercises DownloadManager through what callers can see: the entries of snapshot(), the script of
 * render() and the answers of cancel(). The PanelRender tests decode the markup out of the script
 * and check its text and bars; the StopControl and Registry tests check keys, order, resets and
 * partial updates. The DelayedRemovalTest fixture adds DownloadsService on a fake platform, where
 * removals run on timers and the page's window records the scripts it was given. Those tests wait
 * for the result instead of reading it straight after the call.
 */
#include "downloads/download_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "base/json.h"
#include "downloads/downloads_service.h"
#include "support/fake_platform.h"

using namespace kvx;
using kvx::test::FakePlatform;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

using namespace std::chrono_literals;

// Also the beginning of the style element's id, kvx-download-manager-style, which is why the
// removal test looks for that longer id separately.
constexpr const char* kPanelId = "kvx-download-manager";
// This marker and the tail below frame the markup literal in a build script. A change in how
// render() ends its script has to be followed here.
constexpr const char* kBuildMarker = "innerHTML = ";
constexpr const char* kBuildTail = ";\n})();\n";

// The inner markup that a build script hands to the page, read back as JSON reads it.
std::string markupOf(const std::string& script) {
  // Searches from the end, because the assignment that matters is the last one in the script.
  auto start = script.rfind(kBuildMarker);
  // ADD_FAILURE records the failure but does not leave the function, so the next line returns
  // before the position is used.
  if (start == std::string::npos) ADD_FAILURE() << "not a build script: " << script;
  if (start == std::string::npos) return {};
  start += std::string(kBuildMarker).size();
  const std::string tail = kBuildTail;
  EXPECT_TRUE(script.ends_with(tail)) << script;
  // What lies between marker and tail is one JSON string with its quotes. Parsing it undoes the
  // escapes, and it throws if the literal is not well formed.
  return Json::parse(script.substr(start, script.size() - start - tail.size())).get<std::string>();
}

// The two texts under an item's bar, the left one for sizes or status and the right one for the
// percentage. Matching both spans in one piece proves that they belong to the same item.
std::string itemFigures(const std::string& sub, const std::string& percent) {
  return "<span>" + sub + "</span><span>" + percent + "</span>";
}

// Polls `done` until it holds; the limit only keeps a broken build from hanging.
bool eventually(const std::function<bool()>& done) {
  // The steady clock is not moved by changes to the system time, so the limit stays at ten
  // seconds.
  const auto limit = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Keeps the order of the snapshot, so comparing the result with ElementsAre checks the order as
// well as the set of ids.
std::vector<std::string> idsOf(const DownloadManager& manager) {
  std::vector<std::string> ids;
  for (const auto& [id, entry] : manager.snapshot()) ids.push_back(id);
  return ids;
}

// Byte counts become MB as the download tasks compute them.
constexpr double mb(double bytes) { return bytes / 1024 / 1024; }

TEST(PanelRender, OneItemOfEachKindHasTheExactMarkup) {
  DownloadManager manager;
  manager.create("a", "report.pdf");
  manager.update("a", 42, 1.25, 3.0);
  manager.create("b", "photo.png");

  EXPECT_EQ(
      markupOf(manager.render()),
      R"(<div style="font-weight:700; font-size:13px; margin-bottom:10px;">Downloads</div>)"
      R"(<div style="margin-bottom:10px;">)"
      R"(<div style="font-weight:600; font-size:13px; margin-bottom:4px;">report.pdf</div>)"
      R"(<div style="height:6px; background:rgba(255,255,255,.12); border-radius:999px; overflow:hidden; position:relative;">)"
      R"(<div style="height:100%; width:42%; background:#7bd88f; border-radius:999px;"></div></div>)"
      R"(<div style="display:flex; justify-content:space-between; gap:8px; margin-top:4px; font-size:11px; color:rgba(255,255,255,.72);">)"
      R"(<span>1.2 MB / 3.0 MB</span><span>42%</span></div></div>)"
      R"(<div style="margin-bottom:10px;">)"
      R"(<div style="font-weight:600; font-size:13px; margin-bottom:4px;">photo.png</div>)"
      R"(<div style="height:6px; background:rgba(255,255,255,.12); border-radius:999px; overflow:hidden; position:relative;">)"
      R"(<div style="position:absolute; inset:0 auto 0 0; width:25%; background:linear-gradient(90deg,#7bd88f,#9ae6a3); border-radius:999px; animation: kvxDownloadIndeterminate 1.2s ease-in-out infinite;"></div></div>)"
      R"(<div style="display:flex; justify-content:space-between; gap:8px; margin-top:4px; font-size:11px; color:rgba(255,255,255,.72);">)"
      R"(<span>Starting...</span><span>...</span></div></div>)");
}

// The figures choose among three looks: a known total gives a bar of the real percentage, bytes
// without a total give a moving bar of 35%, and no bytes give one of 25%. The Failed and
// Reconnecting statuses override the colour and the left text in each of them.
TEST(PanelRender, ModesThresholdsAndNumbers) {
  struct Case {
    const char* what;
    std::int64_t percent;
    double loaded, total;
    const char* status;
    const char* sub;
    const char* percentText;
    const char* bar;  // the part of the bar's style that tells the modes apart
  };
  // The four bars without a special status. Percentages are clamped for the width but not for the
  // text, so 150 draws a full bar labelled 150% and -5 an empty one labelled -5%.
  const char* full = "height:100%; width:100%;";
  const char* empty = "height:100%; width:0%;";
  const char* received = "inset:0 auto 0 0; width:35%;";
  const char* waiting = "inset:0 auto 0 0; width:25%;";
  // A total has to exceed 0.0001 MB, which is 104.8576 bytes; hence 105 bytes count as a total and
  // 104 do not. The last rows pin the rounding to one decimal of the stored binary value: 0.05
  // lies just above the tie and gives 0.1, 0.15 just below it and gives 0.1 as well, while the
  // exact ties 0.25 and 0.75 go to the even digits 0.2 and 0.8.
  const Case cases[] = {
      {"total at the threshold is no total", 7, 0.5, 0.0001, "", "0.5 MB", "...", received},
      {"105 bytes is a total", 100, mb(105), mb(105), "", "0.0 MB / 0.0 MB", "100%", full},
      {"104 bytes is none", 100, mb(104), mb(104), "", "0.0 MB", "...", received},
      {"percent above 100", 150, 3.0, 2.0, "", "3.0 MB / 2.0 MB", "150%", full},
      {"negative percent", -5, 0.0, 2.0, "", "0.0 MB / 2.0 MB", "-5%", empty},
      {"percent in range", 37, 1.0, 2.0, "", "1.0 MB / 2.0 MB", "37%", "height:100%; width:37%;"},
      {"a trace of bytes", 0, 0.04, 0.0, "Connecting...", "0.0 MB", "...", received},
      // A failure says so in every mode, beside a full or partial bar that stands still.
      {"failed, no bytes", 0, 0.0, 0.0, "Failed", "Failed", "", "width:100%; background:#e5534b;"},
      {"failed, sized", 50, 1.0, 2.0, "Failed", "Failed", "50%", "width:50%; background:#e5534b;"},
      {"failed, bytes", 0, 1.0, 0.0, "Failed", "Failed", "1.0 MB",
       "width:100%; background:#e5534b;"},
      {"no status", 0, 0.0, -1.0, "", "Preparing...", "...", waiting},
      // Waiting to reconnect says so in every mode too, beside a still bar of its own colour.
      {"reconnecting, no bytes", 0, 0.0, 0.0, "Reconnecting...", "Reconnecting...", "",
       "width:100%; background:#e3b341;"},
      {"reconnecting, sized", 37, 1.0, 2.0, "Reconnecting...", "Reconnecting...", "37%",
       "width:37%; background:#e3b341;"},
      {"reconnecting, bytes", 0, 1.0, 0.0, "Reconnecting...", "Reconnecting...", "1.0 MB",
       "width:100%; background:#e3b341;"},
      {"negative loaded", 0, -2.0, 0.0, "Connecting...", "Connecting...", "...", waiting},
      {"0.05 is stored above the tie, 2.25 is a tie", 0, 0.05, 2.25, "", "0.1 MB / 2.2 MB", "0%",
       empty},
      {"an exact tie", 0, 0.25, 0.75, "", "0.2 MB / 0.8 MB", "0%", empty},
      {"below a tie in binary", 0, 0.15, 0.35, "", "0.1 MB / 0.3 MB", "0%", empty},
      {"no digit grouping", 0, 1234567.25, 1e12, "", "1234567.2 MB / 1000000000000.0 MB", "0%",
       empty},
  };
  for (const auto& c : cases) {
    DownloadManager manager;
    manager.create("id", "f");
    // An empty status is still a given status and replaces the initial one. With no bytes and no
    // total the panel then shows Preparing... in its place.
    manager.update("id", c.percent, c.loaded, c.total, std::string(c.status));
    const auto markup = markupOf(manager.render());
    EXPECT_THAT(markup, HasSubstr(itemFigures(c.sub, c.percentText))) << c.what;
    EXPECT_THAT(markup, HasSubstr(c.bar)) << c.what;
    // A failed item must not move in any of the three modes, so the markup may not mention an
    // animation at all.
    if (std::string(c.status) == "Failed") {
      EXPECT_THAT(markup, Not(HasSubstr("animation"))) << c.what;
    }
  }
}

// A name passes through two layers: it is escaped for HTML, and the whole markup is then written
// as a JSON string into the script. The test checks both layers, with the same text as name and as
// status.
TEST(PanelRender, NamesAndStatusesStayTextInsideOneStringLiteral) {
  // Starts with an entity that is already escaped. It has to come out as &amp;amp; so that the
  // page shows the characters of the name and not what they would decode to.
  const std::string hostile = "&amp; <b>\"q\" 'a' \\ `t` ${x}\nline</script>";
  const std::string escaped =
      "&amp;amp; &lt;b&gt;&quot;q&quot; &#039;a&#039; \\ `t` ${x}\nline&lt;/script&gt;";
  DownloadManager manager;
  manager.create("a", hostile);
  manager.update("a", std::nullopt, std::nullopt, std::nullopt, hostile);

  const auto script = manager.render();
  // Everything before the literal is the same as for a harmless name.
  DownloadManager plain;
  plain.create("a", "x");
  const auto plainScript = plain.render();
  // If the name could break out of its literal or reach the code around it, the part before the
  // literal would differ from that of the plain name.
  EXPECT_EQ(script.substr(0, script.rfind(kBuildMarker)),
            plainScript.substr(0, plainScript.rfind(kBuildMarker)));

  const auto markup = markupOf(script);
  EXPECT_THAT(markup, HasSubstr("margin-bottom:4px;\">" + escaped + "</div>"));
  EXPECT_THAT(markup, HasSubstr(itemFigures(escaped, "...")));
  // The line break in the name must stand as an escape in the script, since a raw one would end
  // the string literal. The decoded markup above does contain it.
  EXPECT_THAT(script, Not(HasSubstr("\n"
                                    "line")));
}

// An empty registry renders a script that takes the panel away but leaves the shared style element
// alone.
TEST(PanelRender, EmptyRegistryRemovesOnlyThePanel) {
  DownloadManager manager;
  const auto removal = manager.render();
  EXPECT_THAT(removal, HasSubstr(kPanelId));
  EXPECT_THAT(removal, Not(HasSubstr("innerHTML")));
  EXPECT_THAT(removal, Not(HasSubstr("kvx-download-manager-style")));

  manager.create("a", "x");
  const auto build = manager.render();
  EXPECT_THAT(build, HasSubstr("kvx-download-manager-style"));
  EXPECT_THAT(build, HasSubstr("@keyframes kvxDownloadIndeterminate { 0% { transform: "
                               "translateX(-120%); } 100% { transform: translateX(320%); } }"));
  manager.remove("a");
  // The script depends on the present entries alone: after adding and removing one, it equals that
  // of a manager that never had any.
  EXPECT_EQ(manager.render(), removal);
}

TEST(StopControl, RunningEntriesOfferItAndACancelRemovesAtOnceAndStopsOnce) {
  DownloadManager manager;
  manager.create("a", "a<b>.bin");
  manager.create("b", "b.bin");
  int stops = 0;
  // The returned object has to be kept, because the stop can be called just as long as it lives.
  // Discarding it here would withdraw the offer at once.
  auto offer = manager.allowStop("a", [&stops] { ++stops; });
  manager.update("b", std::nullopt, std::nullopt, std::nullopt, std::string("Failed"));
  // Adds 100 instead of 1, so a stop called for the failed entry would show in the count and could
  // not pass for the right one.
  auto failedOffer = manager.allowStop("b", [&stops] { stops += 100; });
  EXPECT_EQ(manager.running(), 1u);

  const auto entries = manager.snapshot();
  const std::string key = entries[0].second.key;
  // The length of a textual UUID, which is what the page sends back to name the entry.
  EXPECT_EQ(key.size(), 36u);
  EXPECT_NE(key, "a");  // the page never learns the download id
  const auto markup = markupOf(manager.render());
  EXPECT_THAT(markup, HasSubstr(R"(aria-label="Cancel download" title="Cancel")"));
  EXPECT_THAT(markup, HasSubstr("data-kvx-cancel=\"" + key + "\">\u00d7</button>"));
  // The name is escaped in the markup, while cancel() further down returns it unescaped.
  EXPECT_THAT(markup, HasSubstr(">a&lt;b&gt;.bin</div>"));
  EXPECT_EQ(markup.find("data-kvx-cancel"), markup.rfind("data-kvx-cancel"));  // not the failed

  // A cancel is refused without side effects for an entry that is no longer running and for an
  // unknown key. The second cancel with the same key is refused too, because the first one removed
  // the entry.
  EXPECT_EQ(manager.cancel(entries[1].second.key), std::nullopt);  // failed: not running
  EXPECT_EQ(manager.cancel("no-such-key"), std::nullopt);
  EXPECT_EQ(manager.cancel(key), "a<b>.bin");
  EXPECT_EQ(manager.cancel(key), std::nullopt);
  // The one successful cancel called the stop of entry a once, and the failed entry's stop was not
  // touched.
  EXPECT_EQ(stops, 1);
  EXPECT_THAT(idsOf(manager), ElementsAre("b"));
  EXPECT_EQ(manager.running(), 0u);
}

// The offer ends with the inner block, yet the entry is still listed. Cancelling it afterwards
// must not reach the callback, whose captures may be gone by then.
TEST(StopControl, AWithdrawnStopIsNeverCalled) {
  DownloadManager manager;
  manager.create("a", "a.bin");
  int stops = 0;
  {
    auto offer = manager.allowStop("a", [&stops] { ++stops; });
  }
  manager.cancel(manager.snapshot()[0].second.key);
  EXPECT_EQ(stops, 0);
}

// Updates to c and a, and the removal of b between them, must not move the rest; d goes to the
// end.
TEST(Registry, KeepsCreationOrderWhateverTheUpdates) {
  DownloadManager manager;
  manager.create("a", "first");
  manager.create("b", "second");
  manager.create("c", "third");
  manager.update("c", 1);
  manager.update("a", 2);
  manager.remove("b");
  manager.create("d", "fourth");
  manager.update("a", 3);
  EXPECT_THAT(idsOf(manager), ElementsAre("a", "c", "d"));

  const auto markup = markupOf(manager.render());
  const auto first = markup.find(">first<"), third = markup.find(">third<"),
             fourth = markup.find(">fourth<");
  // Just the last position needs this check. npos is the largest value, so a missing first or
  // third item fails one of the comparisons below, but a missing fourth would satisfy them.
  ASSERT_NE(fourth, std::string::npos);
  EXPECT_LT(first, third);
  EXPECT_LT(third, fourth);
}

// Creating an id again wipes its name, figures and status but keeps its place: a stays ahead of b,
// and there are still two entries.
TEST(Registry, CreateOnAPresentIdResetsItInPlace) {
  DownloadManager manager;
  manager.create("a", "old");
  manager.create("b", "other");
  manager.update("a", 50, 1.0, 2.0, std::string("Downloading"));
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

TEST(Registry, UpdateChangesOnlyTheFieldsGivenAndUnknownIdsNothing) {
  DownloadManager manager;
  manager.create("a", "x");
  manager.update("a", 10, 1.5, 3.0, std::string("s"));
  // Sets just the loaded size to 2.5; an omitted or empty argument leaves its field as it was, so
  // 10 percent, 3.0 and the status stay.
  manager.update("a", std::nullopt, 2.5);
  // Taken before the calls with the unknown id, to prove that neither changes the rendered panel.
  const auto before = manager.render();

  manager.update("zzz", 99, 9.0, 9.0, std::string("nope"));
  manager.remove("zzz");
  EXPECT_THAT(idsOf(manager), ElementsAre("a"));
  EXPECT_EQ(manager.render(), before);

  const auto entry = manager.snapshot()[0].second;
  EXPECT_EQ(entry.percent, 10);
  EXPECT_EQ(entry.loaded_mb, 2.5);
  EXPECT_EQ(entry.total_mb, 3.0);
  EXPECT_EQ(entry.status, "s");
}

// The platform is declared first because the service is built on it. Members are destroyed in
// reverse order, so the service and its timers end while the platform still exists.
struct DelayedRemovalTest : ::testing::Test {
  FakePlatform fake;
  DownloadsService downloads{fake.platform};
};

// A delay of zero and a negative one behave alike. The removal need not be done when the call
// returns, which is why the entries are polled.
TEST_F(DelayedRemovalTest, ZeroOrNegativeDelayRemovesAtOnceAndRefreshes) {
  downloads.registry().create("a", "x");
  downloads.registry().create("b", "y");
  downloads.removeDownloadLater("a", 0);
  downloads.removeDownloadLater("b", -3);
  auto window = fake.windows.current();
  ASSERT_TRUE(eventually([&] { return idsOf(downloads.registry()).empty(); }));
  // Waits for the panel to catch up before the window is read; the entries may be gone before the
  // last script has been run.
  ASSERT_TRUE(downloads.settlePanel(10s));
  // The last script the window received must be the one for an empty registry, compared with that
  // of a new manager.
  EXPECT_EQ(window->evaluated().back(), DownloadManager().render());
}

// With the window destroyed there is no page to refresh. The entry must go all the same, without
// an exception and without a line in the log.
TEST_F(DelayedRemovalTest, WithoutAWindowRemovesTheEntryAndRaisesNothing) {
  downloads.registry().create("a", "x");
  fake.windows.current()->destroy();
  EXPECT_NO_THROW(downloads.removeDownloadLater("a", 0));
  ASSERT_TRUE(eventually([&] { return downloads.registry().snapshot().empty(); }));
  EXPECT_THAT(fake.log.all(), IsEmpty());
}

// Covers the long delays, including 1e300, which is far too large for a 64-bit tick count and has
// to be handled before it becomes a wait.
TEST_F(DelayedRemovalTest, ReturnsBeforeTheDelayAndAPendingTimerDoesNotHoldUpTheEnd) {
  downloads.registry().create("a", "x");
  downloads.removeDownloadLater("a", 3600);
  downloads.removeDownloadLater("a", 1e300);
  // The entry is still present right after both calls, so they did not wait and did not remove
  // early.
  EXPECT_THAT(idsOf(downloads.registry()), ElementsAre("a"));
  // The fixture's teardown destroys the registry with both timers still waiting.
}

}  // namespace
