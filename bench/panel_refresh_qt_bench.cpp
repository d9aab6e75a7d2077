// The panel painter's round trip in a real web view: from the request of a worker thread
// until the painter's script has run in the page (render plus evaluation), unpaced, with
// 1 and with 20 entries; and what the request alone costs the asking thread.
//   DISPLAY=:N bench/panel_refresh_qt_bench   (or QT_QPA_PLATFORM=offscreen)

#include <QApplication>
#include <QWebEngineProfile>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "adapters/qt/dispatcher.h"
#include "adapters/qtwebengine/qt_window_system.h"
#include "adapters/qtwebengine/webengine_environment.h"
#include "downloads/download_registry.h"
#include "downloads/panel_painter.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void measure(kvx::DownloadRegistry& registry, kvx::PanelPainter& painter, int entries) {
  for (int i = 0; i < entries; ++i) {
    const auto id = "id-" + std::to_string(i);
    registry.create(id, "file-" + std::to_string(i) + ".zip");
    registry.update(id, kvx::DownloadState::Running, 12800 * 1024, 30 * 1024 * 1024);
  }
  const auto settle = [&] { painter.settle(std::chrono::seconds(10)); };
  for (int i = 0; i < 200; ++i) {  // warm up
    painter.request();
    settle();
  }
  std::vector<double> roundTrip, ask;
  for (int i = 0; i < 2000; ++i) {
    registry.update("id-0", std::nullopt, std::int64_t{i} * 64 * 1024, 30 * 1024 * 1024);
    const auto t0 = Clock::now();
    painter.request();
    ask.push_back(msSince(t0));
    settle();
    roundTrip.push_back(msSince(t0));
  }
  std::sort(roundTrip.begin(), roundTrip.end());
  std::sort(ask.begin(), ask.end());
  std::printf(
      "panel paint, %2d entries: request to painted median %.3f ms, p99 %.3f ms; "
      "request alone median %.4f ms; over %zu paints\n",
      entries, roundTrip[roundTrip.size() / 2], roundTrip[roundTrip.size() * 99 / 100],
      ask[ask.size() / 2], roundTrip.size());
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

  kvx::DownloadRegistry registry;
  kvx::PanelPainter painter(registry, windows, nullptr, std::chrono::milliseconds(0));
  std::thread worker([&] {
    measure(registry, painter, 1);
    measure(registry, painter, 20);
    painter.stop();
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
