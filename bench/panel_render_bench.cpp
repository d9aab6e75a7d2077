// The panel is rendered once per received chunk of every download: how long one
// rendering takes with one and with twenty entries.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "downloads/download_registry.h"
#include "downloads/panel_painter.h"

namespace {

constexpr int kRuns = 20000;
constexpr int kWarmUp = 500;

void fill(kvx::DownloadRegistry& manager, int entries) {
  for (int i = 0; i < entries; ++i) {
    const std::string id = "00000000-0000-4000-8000-" + std::to_string(100000000000 + i);
    manager.create(id, "Quarterly report <draft> & notes " + std::to_string(i) + ".pdf");
    switch (i % 3) {
      case 0:
        manager.update(id, kvx::DownloadState::Running, 12800 * 1024, 30 * 1024 * 1024);
        break;
      case 1:
        manager.update(id, kvx::DownloadState::Running, 3840 * 1024);
        break;
      default:
        manager.update(id, kvx::DownloadState::Connecting);
        break;
    }
  }
}

void measure(int entries) {
  kvx::DownloadRegistry manager;
  fill(manager, entries);
  std::size_t bytes = 0;
  for (int i = 0; i < kWarmUp; ++i) bytes += kvx::renderPanel(manager).size();

  std::vector<double> micros;
  micros.reserve(kRuns);
  for (int i = 0; i < kRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    bytes += kvx::renderPanel(manager).size();
    const auto end = std::chrono::steady_clock::now();
    micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  std::sort(micros.begin(), micros.end());
  const double median = micros[micros.size() / 2];
  const double p99 = micros[micros.size() * 99 / 100];
  std::printf("render, %2d entries: median %8.2f us, p99 %8.2f us, script %zu bytes\n", entries,
              median, p99, kvx::renderPanel(manager).size());
  if (bytes == 0) std::printf("(no output)\n");  // keeps the renders from being optimised away
}

}  // namespace

int main() {
  measure(1);
  measure(20);
}
