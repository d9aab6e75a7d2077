// The page policy's wiring to the engine: its settings.

#include "adapters/qtwebengine/page_policy.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QMimeData>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <chrono>
#include <functional>
#include <vector>


namespace {

using namespace std::chrono_literals;

// Runs this thread's events until `done` holds, and returns false once the limit has passed. The
// condition is tested first, so one that already holds returns true without handling any event.
// `done` may pump events itself, as the callers that use evaluate do.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// Makes the engine's asynchronous answer look like a plain return value by pumping events until
// the callback has run. An empty string can mean an empty result or that no answer came in time.
QString evaluate(QWebEnginePage* page, const QString& script) {
  QString result;
  bool done = false;
  page->runJavaScript(script, [&](const QVariant& v) {
    result = v.toString();
    done = true;
  });
  pumpUntil([&] { return done; });
  return result;
}

// Drops `url` (a file or an address dragged from elsewhere) on the view at `at`. The engine
// of Qt 6.8 hears the page's answer to a drag's moves later, and a drop that comes before
// it is lost: the drag moves until the page has seen it over itself (its `overs` count).
void drop(QWebEngineView& view, QWebEnginePage* page, const QUrl& url, const QPoint& at) {
  // The drag events hold only a pointer to this data, so it has to outlive each of them, the final
  // drop included.
  QMimeData mime;
  mime.setUrls({url});
  QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&view, &enter);
  // The page never resets its count, so a second or third drag starts above zero. Only a rise over
  // this value shows that the page has seen the present drag.
  const int before = evaluate(page, "String(overs)").toInt();
  // A failed ASSERT leaves only this function, not the test that called it: the drop is then not
  // sent, and the test goes on with a failure recorded.
  ASSERT_TRUE(pumpUntil([&] {
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &move);
    return evaluate(page, "String(overs)").toInt() > before;
  }));
  QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&view, &drop);
}


TEST(EngineSettingsTest, ADropReachesThePageOwnHandlerOrNothingNeverReplacesThePage) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile file(dir.filePath("dropped.txt"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("dropped");
  file.close();
  // Serves as the base address of the HTML set below, which is not fetched from there. It gives
  // the page a known url, so a drop that navigated away would show as a change.
  const QUrl home(QStringLiteral("http://127.0.0.1/"));
  auto* profile = new QWebEngineProfile;
  // Set on the profile before the page is made, since a page takes its defaults from its profile's
  // settings.
  kvx::qt::chooseEngineSettings(profile->settings());
  {
    QWebEngineView view;
    auto* page = new QWebEnginePage(profile, &view);
    view.setPage(page);
    view.resize(400, 300);
    view.show();
    bool loaded = false;
    QObject::connect(page, &QWebEnginePage::loadFinished, [&](bool ok) { loaded = ok; });
    // The zone covers x 200 to 400 of a view 400 wide, so a drop at x 100 misses it and one at x
    // 300 hits it. An element accepts a drop by preventing the default of dragover, which only the
    // zone does. The listener on the document merely counts, and hears the zone's events too
    // because they bubble.
    page->setHtml(
        QStringLiteral("<html><body style='margin:0;height:300px'><div id='zone' "
                       "style='position:absolute;left:200px;top:0;width:200px;height:300px'>"
                       "</div><script>window.dropped = ''; window.overs = 0;"
                       "document.addEventListener('dragover', () => overs++);"
                       "zone.addEventListener('dragover', e => e.preventDefault());"
                       "zone.addEventListener('drop', e => { e.preventDefault();"
                       " dropped = e.dataTransfer.files[0].name; });</script></body></html>"),
        home);
    ASSERT_TRUE(pumpUntil([&] { return loaded; }));
    // An address and a file beside the page's drop zone, then a file on the zone: the drops
    // are handled in order, so once the zone has its file the others have had their effect.
    drop(view, page, QUrl(QStringLiteral("http://127.0.0.1/dropped-address")), QPoint(100, 150));
    drop(view, page, QUrl::fromLocalFile(file.fileName()), QPoint(100, 150));
    drop(view, page, QUrl::fromLocalFile(file.fileName()), QPoint(300, 150));
    EXPECT_TRUE(pumpUntil([&] { return evaluate(page, "dropped") == "dropped.txt"; }));
    EXPECT_EQ(page->url(), home);
    // The page is taken off the view and deleted by hand, and the profile goes last, because a
    // profile must outlive its pages.
    view.setPage(nullptr);
    delete page;
  }
  delete profile;
}

}  // namespace
