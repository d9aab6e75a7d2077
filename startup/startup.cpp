#include "startup/startup.h"

#include <chrono>

#include "bridge/deep_link.h"
#include "bridge/external_links.h"
#include "bridge/scripts.h"
#include "bridge/services.h"

namespace kvx {

namespace {
constexpr const char* kStartLogLine = "Start application";
constexpr const char* kSecondLaunchLine = "The program was started again: showing its window";
constexpr const char* kDeepLinkLine = "Opening a kvx: link: ";
constexpr const char* kRefusedDeepLinkLine = "Refused a kvx: link: ";
// How long the end of the program waits for cancelled transfers to delete their files.
constexpr std::chrono::seconds kEndPatience{10};

// The page of the application that `link` names, logged either way; the query is left
// out of the log, since links may carry tokens.
std::optional<std::string> openDeepLink(Log& log, const std::string& startUrl,
                                        const std::string& link) {
  const DeepLink target = resolveDeepLink(link, startUrl);
  if (!target.address) {
    log.line(kRefusedDeepLinkLine + target.refusal);
    return std::nullopt;
  }
  log.line(kDeepLinkLine + target.path);
  return target.address;
}

}  // namespace

WindowOptions mainWindowOptions(const WindowDefaults& windows) {
  WindowOptions options = windows.options(true, window_width, window_height);
  options.textSelection = true;
  options.restorePlacement = true;
  return options;
}

void init(Log& log, Window& window) {
  window.evaluateInApplication(std::string(contextMenuScript()));
  log.line(kStartLogLine);
}

void secondLaunch(TrayService& tray, WindowSystem& windows, Log& log,
                  const std::string& startAddress, const std::string& link) {
  log.line(kSecondLaunchLine);
  tray.restoreApp();
  if (link.empty()) return;
  if (auto address = openDeepLink(log, startAddress, link)) windows.currentWindow()->load(*address);
}

std::string firstAddress(Log& log, const std::string& startUrl, const std::string& link) {
  if (link.empty()) return startUrl;
  return openDeepLink(log, startUrl, link).value_or(startUrl);
}

void notificationClicked(TrayService& tray) { tray.restoreApp(); }

int runClient(Platform& platform, EventLoop& loop, const std::string& startUrl,
              const std::string& resourceDirectory, const ResumePolicy& resumePolicy,
              const UpdateSettings& updates, const std::string& link) {
  // Never destroyed: detached page calls may still be running when the loop ends.
  auto* services = new Services(platform, startUrl, resourceDirectory);
  services->downloads.setResumePolicy(resumePolicy);
  UpdateService* updater = nullptr;
  if (platform.updates && !updates.feedUrl.empty()) {
    updater = new UpdateService(platform, *platform.updates, updates, resourceDirectory,
                                [services] { return services->tray.quitApp(); });
    services->tray.setUpdateEntry([updater] { return updater->trayEntry(); });
  }
  // The windows that the toolkit opens by itself are framed, with the same bridge.
  platform.windows.setOwnWindowOptions(
      services->windows.options(false, window_width, window_height));
  platform.windows.setOutsideLinkHandler([&platform](const std::string& url) {
    openExternalLink(platform.browser, platform.log, url, true);
  });
  // Every page of the application gets the menu, in every window and after every load;
  // the start hook still waits for it in the first page before its line.
  platform.windows.addApplicationScript(std::string(contextMenuScript()));
  WindowOptions mainOptions = mainWindowOptions(services->windows);
  mainOptions.url = firstAddress(platform.log, startUrl, link);
  auto mainWindow = platform.windows.createWindow(mainOptions);
  platform.notifier.setClickHandler([services] {
    try {
      notificationClicked(services->tray);
    } catch (const std::exception&) {
      // No window left to show: the program is ending anyway.
    }
  });
  loop.setSecondLaunchHandler([services, &platform, startUrl](const std::string& link) {
    try {
      secondLaunch(services->tray, platform.windows, platform.log, startUrl, link);
    } catch (const std::exception&) {
      // No window left to show: the program is ending anyway.
    }
  });
  const int status = loop.run([&log = platform.log, mainWindow, updater] {
    if (updater) updater->reportLastAttempt();
    try {
      init(log, *mainWindow);
    } catch (const std::exception&) {
      // The window stays up without the menu; nothing else depends on the hook.
    }
    // After the page has loaded, on a thread of its own: the check never holds it up.
    if (updater) updater->start();
  });
  services->downloads.endTransfers(kEndPatience);
  if (updater) updater->finish();
  return status;
}

}  // namespace kvx
