// The panel script in a real page: what the page holds after each paint, for every look
// of an entry, whether the panel is built afresh or updated from another state, and in a
// page that has just loaded. The expected markup is what the engine serialises
// (tests/qt/fixtures/panel_markup.json).

#include "downloads/panel_script.h"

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

#include "bridge/json.h"

namespace kvx {
namespace {

using namespace std::chrono_literals;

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
  return {std::move(name),   percent,        loaded,    total,
          std::move(status), std::move(key), stoppable, {}};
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
  for (const auto& c : all) EXPECT_EQ(paint(c), expected.at(c.name)) << c.name << ", in order";
  for (auto c = all.rbegin(); c != all.rend(); ++c)
    EXPECT_EQ(paint(*c), expected.at(c->name)) << c->name << ", in reverse order";
  for (const auto& c : all) {
    paint(empty);
    EXPECT_EQ(paint(c), expected.at(c.name)) << c.name << ", from none";
  }
  EXPECT_EQ(run("String(window.ran)"), "undefined");

  // A page that has just loaded gets the panel with the first paint.
  load();
  EXPECT_EQ(paint(all.front()), expected.at(all.front().name)) << "after a load";
}

TEST_F(PanelScriptTest, ControlsCallThePageApiWithTheirKey) {
  paint(cases()[6]);  // a stop control and a "Show in folder" with markup in their keys
  run("document.querySelector('[data-kvx-cancel]').click();"
      "document.querySelector('[data-kvx-show]').click();");
  EXPECT_EQ(run("calls.join('|')"), "cancel k\"<&'r|show k\"<&'t");
  EXPECT_EQ(run("String(document.querySelector('[data-kvx-cancel]').disabled)"), "true");
}

}  // namespace
}  // namespace kvx
