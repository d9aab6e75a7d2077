// The page policy's wiring to the engine (its settings, the titles of pages' windows), and
// the permission answers kept in the settings file.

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

#include "adapters/qtwebengine/permissions.h"
#include "adapters/qtwebengine/qt_window_system.h"
#include "adapters/qtwebengine/script_dialogs.h"

namespace {

using kvx::qt::PagePermission;

const QString kApp = QStringLiteral("https://kvx.example.com:443");

TEST(PagePolicyTest, WindowsThatPagesOpenAreTitledByTheirPage) {
  EXPECT_EQ(kvx::qt::titleForPage(QStringLiteral("Report 3")),
            QStringLiteral("Report 3 \u2014 KVX"));
  EXPECT_EQ(kvx::qt::titleForPage(QStringLiteral("  two\nlines ")),
            QStringLiteral("two lines \u2014 KVX"));
  EXPECT_EQ(kvx::qt::titleForPage(QString()), QStringLiteral("KVX"));
}

TEST(PermissionMemoryTest, AnswersAreKeptPerOriginAndPermissionUntilForgotten) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const bool wasSet = qEnvironmentVariableIsSet("XDG_DATA_HOME");
  const QByteArray saved = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", home.path().toUtf8());  // the settings file in a folder of its own
  kvx::qt::forgetAnswers();
  const QString other = QStringLiteral("https://kvx.example.com:8443");
  kvx::qt::rememberAnswer(kApp, PagePermission::Microphone, true);
  kvx::qt::rememberAnswer(kApp, PagePermission::Camera, false);
  EXPECT_EQ(kvx::qt::rememberedAnswer(kApp, PagePermission::Microphone), true);
  EXPECT_EQ(kvx::qt::rememberedAnswer(kApp, PagePermission::Camera), false);
  EXPECT_EQ(kvx::qt::rememberedAnswer(kApp, PagePermission::Location), std::nullopt);
  EXPECT_EQ(kvx::qt::rememberedAnswer(other, PagePermission::Microphone), std::nullopt);
  kvx::qt::forgetAnswers();
  EXPECT_EQ(kvx::qt::rememberedAnswer(kApp, PagePermission::Microphone), std::nullopt);
  EXPECT_EQ(kvx::qt::rememberedAnswer(kApp, PagePermission::Camera), std::nullopt);
  if (wasSet)
    qputenv("XDG_DATA_HOME", saved);
  else
    qunsetenv("XDG_DATA_HOME");
}

}  // namespace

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
  QMimeData mime;
  mime.setUrls({url});
  QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&view, &enter);
  const int before = evaluate(page, "String(overs)").toInt();
  ASSERT_TRUE(pumpUntil([&] {
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &move);
    return evaluate(page, "String(overs)").toInt() > before;
  }));
  QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&view, &drop);
}

TEST(ScriptDialogTest, AFrameOfAnotherOriginIsNamedAndNeverSpeaksAsTheProgram) {
  const QString page = kApp;
  const QString foreign = QStringLiteral("https://ads.example.net:443");
  struct Case {
    const char* frame;
    QString pageOrigin;
    QString heading;
  } cases[] = {
      {"https://kvx.example.com/", page, ""},
      {"https://ads.example.net/", page, "An embedded page at https://ads.example.net says"},
      // The same host on another port or scheme is another origin.
      {"https://kvx.example.com:8443/", page,
       "An embedded page at https://kvx.example.com:8443 says"},
      {"http://kvx.example.com/", page, "An embedded page at http://kvx.example.com says"},
      // A page of another origin in the window (a sign-in page) says who it is.
      {"https://ads.example.net/", foreign, "https://ads.example.net says"},
      // A frame of no host of its own (sandboxed, data:).
      {"", page, "An embedded page at an unknown origin says"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kvx::qt::scriptDialogHeading(QUrl(QString::fromUtf8(c.frame)), c.pageOrigin, kApp),
              c.heading)
        << c.frame;
}

TEST(EngineSettingsTest, ADropReachesThePageOwnHandlerOrNothingNeverReplacesThePage) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QFile file(dir.filePath("dropped.txt"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("dropped");
  file.close();
  const QUrl home(QStringLiteral("http://127.0.0.1/"));
  auto* profile = new QWebEngineProfile;
  kvx::qt::chooseEngineSettings(profile->settings());
  {
    QWebEngineView view;
    auto* page = new QWebEnginePage(profile, &view);
    view.setPage(page);
    view.resize(400, 300);
    view.show();
    bool loaded = false;
    QObject::connect(page, &QWebEnginePage::loadFinished, [&](bool ok) { loaded = ok; });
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
    view.setPage(nullptr);
    delete page;
  }
  delete profile;
}

TEST(PermissionMemoryTest, OriginsAreEscapedOnceAndTheTwiceEscapedKeysOfOldAreRewritten) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const bool wasSet = qEnvironmentVariableIsSet("XDG_DATA_HOME");
  const QByteArray saved = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", home.path().toUtf8());
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  ASSERT_TRUE(QDir().mkpath(folder));
  const QString ini = folder + QStringLiteral("/settings.ini");
  const auto text = [&ini] {
    QFile file(ini);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  };
  {
    // As an earlier version wrote it.
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[permissions]\n"
               "http%253A%252F%252F127.0.0.1%253A8732\\microphone=allow\n"
               "http%253A%252F%252F127.0.0.1%253A8732\\camera=deny\n");
  }
  const QString local = QStringLiteral("http://127.0.0.1:8732");
  EXPECT_EQ(kvx::qt::rememberedAnswer(local, PagePermission::Microphone), true);
  EXPECT_EQ(kvx::qt::rememberedAnswer(local, PagePermission::Camera), false);
  EXPECT_EQ(kvx::qt::rememberedAnswer(local, PagePermission::Location), std::nullopt);
  kvx::qt::rememberAnswer(kApp, PagePermission::Location, true);
  const QString after = text();
  EXPECT_FALSE(after.contains(QStringLiteral("%25"))) << after.toStdString();
  EXPECT_TRUE(after.contains(QStringLiteral("http%3A\\127.0.0.1%3A8732\\microphone=allow")))
      << after.toStdString();
  EXPECT_TRUE(after.contains(QStringLiteral("https%3A\\kvx.example.com%3A443\\location=allow")))
      << after.toStdString();
  // Rewritten once, the answers read as before; "Reset permissions" still forgets them all.
  EXPECT_EQ(kvx::qt::rememberedAnswer(local, PagePermission::Microphone), true);
  EXPECT_EQ(kvx::qt::rememberedAnswer(local, PagePermission::Camera), false);
  kvx::qt::forgetAnswers();
  EXPECT_EQ(kvx::qt::rememberedAnswer(local, PagePermission::Microphone), std::nullopt);
  EXPECT_EQ(kvx::qt::rememberedAnswer(kApp, PagePermission::Location), std::nullopt);
  if (wasSet)
    qputenv("XDG_DATA_HOME", saved);
  else
    qunsetenv("XDG_DATA_HOME");
}

}  // namespace
