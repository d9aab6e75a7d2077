// The program's Windows core with a small entry point of its own, installed as KVX.exe by
// the update test (the Qt layer cannot be built for Windows here). Every start logs the
// outcome of the update the last run started; "update" also checks the feed, and when an
// installer is ready takes "Restart to update": the program ends and the installer runs.
// Environment: KVX_PROBE_DATA (the data folder; its probe.log gets every line, with the
// running version in front), KVX_PROBE_FEED and KVX_PROBE_KEY (the feed and its key).

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>

#include "adapters/curl/curl_http_client.h"
#include "adapters/win32/updates_windows.h"
#include "base/utf8_path.h"
#include "support/fake_platform.h"
#include "update/update_service.h"

// Each version's executable defines it (CMake writes the file).
extern const char* const kProbeVersion;

namespace {

using namespace kvx;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

class FileLog : public Log {
 public:
  explicit FileLog(std::filesystem::path path) : path_(std::move(path)) {}
  void line(const std::string& text) override {
    std::lock_guard lock(mutex_);
    std::ofstream(path_, std::ios::app) << "[" << kProbeVersion << "] " << text << "\n";
    std::cout << text << std::endl;
  }

 private:
  std::mutex mutex_;
  std::filesystem::path path_;
};

class ProbeHost : public UpdateHost {
 public:
  explicit ProbeHost(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_ / "updates");
  }
  bool updatesAllowed() override { return win32::policyAllowsUpdates(); }
  bool installsUpdates() override { return true; }
  std::string updateFolder() override { return utf8FromPath(folder_ / "updates"); }
  std::optional<std::int64_t> lastCheck() override {
    std::ifstream in(folder_ / "last-check.txt");
    std::int64_t value = 0;
    if (in >> value) return value;
    return std::nullopt;
  }
  void setLastCheck(std::int64_t seconds) override {
    std::ofstream(folder_ / "last-check.txt") << seconds;
  }
  void startInstaller(const std::string& path) override {
    win32::startUpdateInstaller(path, win32::programFolder());
  }

 private:
  std::filesystem::path folder_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string data = env("KVX_PROBE_DATA");
  if (data.empty()) {
    std::cerr << "KVX_PROBE_DATA is not set\n";
    return 2;
  }
  const auto folder = pathFromUtf8(data);
  std::filesystem::create_directories(folder);
  FileLog log(folder / "probe.log");
  test::FakePlatform fake;
  CurlHttpClient http;
  Platform platform{fake.windows, fake.screen, fake.clipboard, fake.browser, fake.notifier,
                    fake.images,  fake.tray,   http,           log};
  ProbeHost host(folder);
  UpdateSettings settings;
  settings.feedUrl = env("KVX_PROBE_FEED");
  settings.publicKey = env("KVX_PROBE_KEY");
  settings.runningVersion = kProbeVersion;
  settings.allowLoopbackHttp = true;
  settings.resume.waits.assign(settings.resume.waits.size(), std::chrono::milliseconds(100));
  UpdateService updates(platform, host, settings, ".", [] { return true; });

  log.line("started");
  updates.reportLastAttempt();
  if (argc > 1 && std::string(argv[1]) == "update") {
    updates.checkNow();
    if (const auto entry = updates.trayEntry()) {
      log.line("tray entry: " + entry->label);
      entry->action();
    }
    updates.finish();
  }
  return 0;
}
