// The floor of start-up on this stack, for bench/startup_bench.py: one web view that opens
// the page given, with the toolkit's defaults and nothing else.
//     startup_floor URL [PROFILE]
// With PROFILE, the view's profile is a named one that keeps cookies, cache and storage on
// disk (under the data folder), as the program's does; without, the toolkit's default
// profile, which keeps nothing.

#include <QApplication>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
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
  view.resize(1500, 900);
  view.load(QUrl(QString::fromLocal8Bit(argv[1])));
  view.show();
  return app.exec();
}
