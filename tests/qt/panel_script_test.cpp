// The panel script in a real page: what the page holds after each paint, for every look
// of an entry, whether the panel is built afresh or updated from another state, and in a
// page that has just loaded. The expected markup is what the engine serialises
// (tests/qt/fixtures/panel_markup.json).

#include "downloads/panel_script.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "downloads/download_view.h"
#include "support/drawn_state.h"

namespace kvx {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

DownloadEntry entry(std::string name, std::int64_t percent, double loaded, double total,
                    std::string status, std::string key, bool stoppable = false) {
  const DownloadState state = test::stateShowing(status);
  return {std::move(name), percent,        loaded,    total, std::move(status),
          state,           std::move(key), stoppable, {}};
}

struct Case {
  const char* name;
  PanelEntries entries;
};

// Every look an entry can have, a few to a state. The keys come back from state to state,
// in other orders too, so that the items of one state become those of the next.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"sized and waiting",
       {{"a", entry("report.pdf", 42, 1.25, 3.0, "Downloading", "k1")},
        {"b", entry("photo.png", 0, 0.0, 0.0, "Starting...", "k2")}}},
      {"unsized",
       {{"a", entry("a.bin", 0, 0.5, 0.0, "Downloading...", "k1")},
        {"b", entry("b.bin", 0, 0.0, 0.0, "", "k2")},
        {"c", entry("c.bin", 0, -2.0, 0.0, "Connecting...", "k3")},
        {"d", entry("d.bin", 150, 3.0, 2.0, "Downloading", "k4")}}},
      {"reconnecting",
       {{"a", entry("a.bin", 37, 1.0, 2.0, "Reconnecting...", "k1", true)},
        {"b", entry("b.bin", 0, 1.0, 0.0, "Reconnecting...", "k2")},
        {"c", entry("c.bin", 0, 0.0, 0.0, "Reconnecting...", "k3")}}},
      {"saved",
       {{"a", entry("a.bin", 100, 2.0, 2.0, "Saved", "k2")},
        {"b", entry("b.bin", 0, 1.5, 0.0, "Saved", "k1")}}},
      {"failed",
       {{"a", entry("a.bin", 50, 1.0, 2.0, "Failed", "k3")},
        {"b", entry("b.bin", 0, 1.0, 0.0, "Failed", "k1", true)},
        {"c", entry("c.bin", 0, 0.0, 0.0, "Failed", "k2")}}},
      {"stop control",
       {{"a", entry("a.bin", 10, 0.2, 2.0, "Downloading", "k1", true)},
        {"b", entry("b.bin", 0, 0.7, 0.0, "Downloading", "k3", true)},
        {"c", entry("c.bin", 0, 0.0, 0.0, "Connecting...", "k2", true)}}},
      {"markup in the texts",
       {{"a", entry("&amp; <b>\"q\"</b> 'a' \\ `t` ${x}\nline</script>\xE2\x80\xA8!", 5, 0.1, 2.0,
                    "Downloading", "k\"<&'r", true)},
        {"b", entry("<img src=x onerror=\"window.ran=1\">", 0, 0.0, 0.0,
                    "<i>busy</i> & \"waiting\"", "k2")},
        {"c", entry("c&d.bin", 100, 1.0, 1.0, "Saved", "k\"<&'t")}}},
      {"empty", {}},
  };
  return all;
}

std::string fixturePath() { return std::string(KVX_QT_FIXTURES) + "/panel_markup.json"; }

Json expectedMarkup() {
  std::ifstream in(fixturePath());
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(text.str());
}

class PanelScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    profile_ = std::make_unique<QWebEngineProfile>();
    page_ = std::make_unique<QWebEnginePage>(profile_.get());
    load();
  }
  void TearDown() override {
    page_.reset();
    profile_.reset();
  }

  // A page of the application's origin with a stand-in for the page API.
  void load() {
    bool loaded = false;
    auto connection =
        QObject::connect(page_.get(), &QWebEnginePage::loadFinished, [&](bool ok) { loaded = ok; });
    page_->setHtml(QStringLiteral("<html><head><title>t</title></head><body><script>"
                                  "window.calls = [];"
                                  "window.kvx = {api: {"
                                  " cancelDownload: k => { calls.push('cancel ' + k);"
                                  "  return Promise.resolve(); },"
                                  " showDownloadInFolder: k => { calls.push('show ' + k);"
                                  "  return Promise.resolve(); }}};"
                                  "</script></body></html>"),
                   QUrl(QStringLiteral("https://kvx.example.com/kvx")));
    ASSERT_TRUE(pumpUntil([&] { return loaded; }));
    QObject::disconnect(connection);
  }

  std::string run(const std::string& script) {
    QString result;
    bool done = false;
    page_->runJavaScript(QString::fromStdString(script), [&](const QVariant& v) {
      result = v.toString();
      done = true;
    });
    EXPECT_TRUE(pumpUntil([&] { return done; }));
    return result.toStdString();
  }

  // The style element and the panel as the page holds them.
  std::string shown() {
    return run(
        "(() => { const s = document.querySelectorAll('#kvx-download-manager-style');"
        " const p = document.querySelectorAll('#kvx-download-manager');"
        " return [...s].map(e => e.outerHTML).join('') + '\\n' +"
        " ([...p].map(e => e.outerHTML).join('') || '(none)'); })()");
  }

  // The inside of the panel once the page has run `script`.
  std::string markupOf(const std::string& script) {
    run(script);
    return run("document.getElementById('kvx-download-manager').innerHTML");
  }

  std::string paint(const Case& c) {
    run(panelScript(c.entries));
    return shown();
  }

  std::unique_ptr<QWebEngineProfile> profile_;
  std::unique_ptr<QWebEnginePage> page_;
};

TEST_F(PanelScriptTest, EveryLookShowsTheSameMarkupBuiltAfreshOrUpdated) {
  const Json expected = expectedMarkup();
  const auto& all = cases();
  const Case& empty = all.back();
  // From an empty page, each state from the one before it (both ways), each from none.
  for (const auto& c : all)
    EXPECT_EQ(paint(c), expected.at(c.name).get<std::string>()) << c.name << ", in order";
  for (auto c = all.rbegin(); c != all.rend(); ++c)
    EXPECT_EQ(paint(*c), expected.at(c->name).get<std::string>())
        << c->name << ", in reverse order";
  for (const auto& c : all) {
    paint(empty);
    EXPECT_EQ(paint(c), expected.at(c.name).get<std::string>()) << c.name << ", from none";
  }
  EXPECT_EQ(run("String(window.ran)"), "undefined");

  // A page that has just loaded gets the panel with the first paint.
  load();
  EXPECT_EQ(paint(all.front()), expected.at(all.front().name).get<std::string>()) << "after a load";
}

TEST_F(PanelScriptTest, ControlsCallThePageApiWithTheirKey) {
  paint(cases()[6]);  // a stop control and a "Show in folder" with markup in their keys
  run("document.querySelector('[data-kvx-cancel]').click();"
      "document.querySelector('[data-kvx-show]').click();");
  EXPECT_EQ(run("calls.join('|')"), "cancel k\"<&'r|show k\"<&'t");
  EXPECT_EQ(run("String(document.querySelector('[data-kvx-cancel]').disabled)"), "true");
  // Until the next paint, as when each paint built the panel anew.
  EXPECT_EQ(paint(cases()[6]), expectedMarkup().at(cases()[6].name).get<std::string>());
}

std::string itemFigures(const std::string& sub, const std::string& percent) {
  return "<span>" + sub + "</span><span>" + percent + "</span>";
}

// Byte counts become MB as the download tasks compute them.
constexpr double mb(double bytes) { return bytes / 1024 / 1024; }

TEST_F(PanelScriptTest, OneItemOfEachKindHasTheExactMarkup) {
  const PanelEntries entries = {{"a", entry("report.pdf", 42, 1.25, 3.0, "Starting...", "k1")},
                                {"b", entry("photo.png", 0, 0.0, 0.0, "Starting...", "k2")}};

  EXPECT_EQ(
      markupOf(panelScript(entries)),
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

TEST_F(PanelScriptTest, ModesThresholdsAndNumbers) {
  struct Case {
    const char* what;
    std::int64_t percent;
    double loaded, total;
    const char* status;
    const char* sub;
    const char* percentText;
    const char* bar;  // the part of the bar's style that tells the modes apart
  };
  const char* full = "height:100%; width:100%;";
  const char* empty = "height:100%; width:0%;";
  const char* received = "inset:0 auto 0 0; width:35%;";
  const char* waiting = "inset:0 auto 0 0; width:25%;";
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
    const auto markup =
        markupOf(panelScript({{"id", entry("f", c.percent, c.loaded, c.total, c.status, "k")}}));
    EXPECT_THAT(markup, HasSubstr(itemFigures(c.sub, c.percentText))) << c.what;
    EXPECT_THAT(markup, HasSubstr(c.bar)) << c.what;
    if (std::string(c.status) == "Failed") {
      EXPECT_THAT(markup, Not(HasSubstr("animation"))) << c.what;
    }
  }
}

// The page reads the markup characters back as text; it writes them escaped again.
TEST_F(PanelScriptTest, NamesAndStatusesStayText) {
  const std::string hostile = "&amp; <b>\"q\" 'a' \\ `t` ${x}\nline</script>";
  const std::string escaped = "&amp;amp; &lt;b&gt;\"q\" 'a' \\ `t` ${x}\nline&lt;/script&gt;";
  const auto markup = markupOf(panelScript({{"a", entry(hostile, 0, 0.0, 0.0, hostile, "k")}}));
  EXPECT_THAT(markup, HasSubstr("margin-bottom:4px;\">" + escaped + "</div>"));
  EXPECT_THAT(markup, HasSubstr(itemFigures(escaped, "...")));
  EXPECT_EQ(run("String(document.querySelectorAll('#kvx-download-manager b').length)"), "0");
}

}  // namespace
}  // namespace kvx
