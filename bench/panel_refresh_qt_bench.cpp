// The panel refresh round trip in a real web view: render plus evaluation until the
// script has run, from a worker thread, with 1 and with 20 entries.
//   DISPLAY=:N bench/panel_refresh_qt_bench   (or QT_QPA_PLATFORM=offscreen)

#include <QApplication>
#include <QWebEngineProfile>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/startup.h"
#include "downloads/download_manager.h"
#include "platform/qt/dispatcher.h"
#include "platform/qt/qt_window_system.h"
#include "platform/qt/webengine_environment.h"

namespace {

void measure(kvx::DownloadManager& registry, kvx::WindowSystem& windows, int entries) {
  for (int i = 0; i < entries; ++i) {
    const auto id = "id-" + std::to_string(i);
    registry.create(id, "file-" + std::to_string(i) + ".zip");
    registry.update(id, 42, 12.5, 30.0, "Downloading...");
  }
  for (int i = 0; i < 200; ++i) registry.refresh(windows);  // warm up
  std::vector<double> ms;
  for (int i = 0; i < 2000; ++i) {
    registry.update("id-0", i % 100, i * 0.0625, 30.0);
    const auto t0 = std::chrono::steady_clock::now();
    registry.refresh(windows);
    ms.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("panel refresh, %2d entries: median %.3f ms, p99 %.3f ms over %zu refreshes\n",
              entries, ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.size());
  for (int i = 0; i < entries; ++i) registry.remove("id-" + std::to_string(i));
}

}  // namespace

int main(int argc, char** argv) {
  kvx::qt::prepareWebEngine();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  kvx::qt::installDispatcher();
  auto* profile = new QWebEngineProfile;  // off the record: a bench keeps nothing
  const std::string page = "data:text/html,<html><head></head><body>bench</body></html>";
  kvx::qt::QtWindowSystem windows(profile, page);
  kvx::WindowOptions options;
  options.title = "KVX";
  options.url = page;
  options.width = 1500;
  options.height = 900;
  options.background = "#232328";
  windows.createWindow(options);
  windows.showPending();

  kvx::DownloadManager registry;
  std::thread worker([&] {
    measure(registry, windows, 1);
    measure(registry, windows, 20);
    kvx::qt::postToUi([] { QCoreApplication::quit(); });
  });
  app.exec();
  worker.join();
  kvx::qt::shutdownDispatcher();
  windows.closeAll();
  delete profile;
  std::fflush(stdout);
  std::_Exit(0);
}
