// The floor of start-up on this stack, for bench/startup_bench.py: one web view that opens
// the page given, with the toolkit's defaults and nothing else.
//     startup_floor URL [PROFILE [channel]]
// With PROFILE, the view's profile is a named one that keeps cookies, cache and storage on
// disk (under the data folder), as the program's does; without, the toolkit's default
// profile, which keeps nothing. With "channel", the page also gets a web channel with one
// object, as the program's page bridge does. startup_floor_linked is the same program with
// the libraries that the program's downloads and update checks use (libcurl, libsodium)
// loaded at start, as linking them does.

#include <QApplication>
#include <QObject>
#include <QUrl>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <cstring>
#include <memory>

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  std::unique_ptr<QWebEngineProfile> profile;
  if (argc > 2) {
    profile = std::make_unique<QWebEngineProfile>(QString::fromLocal8Bit(argv[2]));
    profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
  }
  QWebEngineView view;  // goes with its page before the profile
  if (profile) view.setPage(new QWebEnginePage(profile.get(), &view));
  if (argc > 3 && std::strcmp(argv[3], "channel") == 0) {
    auto* channel = new QWebChannel(view.page());
    channel->registerObject(QStringLiteral("bridge"), new QObject(channel));
    view.page()->setWebChannel(channel);
  }
  view.resize(1500, 900);
  view.load(QUrl(QString::fromLocal8Bit(argv[1])));
  view.show();
  return app.exec();
}
