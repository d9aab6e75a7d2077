// The program: the Qt platform put together around the core.
// Floor main/, the composition root: the one place that sees every floor.

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "adapters/curl/curl_http_client.h"
#include "adapters/qt/autostart_linux.h"
#include "adapters/qt/dispatcher.h"
#include "adapters/qt/launcher_entry.h"
#include "adapters/qt/program_icon.h"
#include "adapters/qt/qt_desktop.h"
#include "adapters/qt/qt_event_loop.h"
#include "adapters/qt/qt_image.h"
#include "adapters/qt/qt_notifier.h"
#include "adapters/qt/qt_proxy.h"
#include "adapters/qt/qt_tray.h"
#include "adapters/qt/qt_updates.h"
#include "adapters/qt/single_instance.h"
#include "adapters/qt/string_utils.h"
#include "adapters/qt/test_hooks.h"
#include "adapters/qtwebengine/bridge_transport.h"
#include "adapters/qtwebengine/engine_version.h"
#include "adapters/qtwebengine/page_policy.h"
#include "adapters/qtwebengine/permissions.h"
#include "adapters/qtwebengine/qt_cookies.h"
#include "adapters/qtwebengine/qt_engine_downloads.h"
#include "adapters/qtwebengine/qt_window_system.h"
#include "adapters/qtwebengine/rendering.h"
#include "adapters/qtwebengine/spelling.h"
#include "adapters/qtwebengine/webengine_environment.h"
#include "app/install_layout.h"
#include "app/resources.h"
#include "app/settings.h"
#include "app/stdout_log.h"
#include "startup/command_line.h"
#include "startup/startup.h"
#include "tray/tray_icon.h"
#include "update/policy_file.h"

#ifdef _WIN32
#include <QAbstractNativeEventFilter>

#include "adapters/win32/login_start_windows.h"
#include "adapters/win32/proxy_windows.h"
#include "adapters/win32/taskbar_overlay_windows.h"
#include "adapters/win32/taskbar_windows.h"
#include "adapters/win32/win32_platform.h"
#include "base/windows_api.h"
#else
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>
#endif

namespace kvx {

namespace {

#ifndef _WIN32
int quitPipe[2] = {-1, -1};

// A session that ends sends SIGTERM: close the windows in good order, so that cookies and
// page storage reach the disk, as when the user closes the last window.
void quitOnTerminate() {
  if (::pipe(quitPipe) != 0) return;
  auto* notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] { QCoreApplication::quit(); });
  struct sigaction action {};
  action.sa_handler = [](int) {
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(quitPipe[1], &byte, 1);
  };
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}
#endif

#ifdef _WIN32
// KVX.exe is a GUI program without a console of its own: what --version and --help print
// goes to the console it was started from, unless its output is redirected already.
void printToParentConsole() {
  if (::GetFileType(::GetStdHandle(STD_OUTPUT_HANDLE)) != FILE_TYPE_UNKNOWN) return;
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;
  [[maybe_unused]] FILE* out = std::freopen("CONOUT$", "w", stdout);
  [[maybe_unused]] FILE* err = std::freopen("CONOUT$", "w", stderr);
}

// Explorer tells the window that its task bar button is made (again, after a restart of
// Explorer): the button gets the progress and the count anew.
class TaskbarButtonWatch : public QAbstractNativeEventFilter {
 public:
  TaskbarButtonWatch(win32::WindowsTaskbar& taskbar, win32::TaskbarOverlay& overlay)
      : taskbar_(taskbar), overlay_(overlay) {}
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type == "windows_generic_MSG" && static_cast<const MSG*>(message)->message ==
                                             win32::WindowsTaskbar::buttonCreatedMessage()) {
      taskbar_.buttonCreated();
      overlay_.buttonCreated();
    }
    return false;
  }

 private:
  win32::WindowsTaskbar& taskbar_;
  win32::TaskbarOverlay& overlay_;
};
#endif

}  // namespace

int main(int argc, char** argv) {
  // Before the toolkit: --version and --help need no display and must not reach a running
  // program.
  const CommandLine command = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
#ifdef _WIN32
  if (command.action != CommandLine::Action::Run) printToParentConsole();
#endif
  UpdateSettings updates;
  updates.feedUrl = kUpdateUrl;
  updates.publicKey = kUpdatePublicKey;
  updates.runningVersion = kVersion;
  std::string policyFile = kPolicyFile;
#ifdef KVX_TEST_HOOKS
  if (auto url = qt::testUpdateUrl()) updates.feedUrl = *url;
  if (auto key = qt::testUpdateKey()) updates.publicKey = *key;
  if (auto file = qt::testPolicyFile()) policyFile = *file;
  updates.allowLoopbackHttp = true;
#endif
  switch (command.action) {
    case CommandLine::Action::Version:
      std::fputs((qt::versionText() + updateChannelLine(updates.feedUrl)).c_str(), stdout);
      return 0;
    case CommandLine::Action::Help:
      std::fputs(helpText(argc > 0 ? argv[0] : "kvx").c_str(), stdout);
      return 0;
    case CommandLine::Action::Error:
      std::fprintf(stderr, "%s: %s\n", argc > 0 ? argv[0] : "kvx", command.error.c_str());
      return kUsageStatus;
    case CommandLine::Action::Run:
      break;
  }
  // The settings' folder is named after the program; they are read before the toolkit.
  QCoreApplication::setApplicationName(kWindowTitle);
  const bool softwareKept = qt::softwareRenderingKept();
  bool software = qt::prepareWebEngine(softwareKept);
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // The platform objects below are never destroyed: page calls run on detached worker
  // threads that may still reach them while the process ends (_Exit).
  auto* app = new QApplication(argc, argv);
  QCoreApplication::setApplicationName(kWindowTitle);
  QGuiApplication::setDesktopFileName(QStringLiteral("kvx"));
  QApplication::setQuitOnLastWindowClosed(false);  // hidden windows count as open
  qt::installDispatcher();
#ifndef _WIN32
  quitOnTerminate();
#endif
  const std::string resources =
      resourceDirectoryFor(qt::fromQ(QCoreApplication::applicationDirPath()));

  const QString data = qt::dataFolder();
  auto& instance = *new qt::SingleInstance(data);
  if (instance.handOver(qt::toQ(command.link))) {
    std::puts("KVX is already running: its window was brought to the front");
    return 0;
  }

  std::string startUrl = kStartUrl;
  std::string caBundle;
  ResumePolicy resumePolicy;
#ifdef KVX_TEST_HOOKS
  if (auto url = qt::testStartUrl()) startUrl = *url;
  caBundle = qt::testCaBundle();
  if (auto wait = qt::testResumeWaitMs()) {
    resumePolicy.waits.assign(resumePolicy.waits.size(), std::chrono::milliseconds(*wait));
    resumePolicy.spread = 0;
  }
#endif
  updates.resume = resumePolicy;

  // A named profile keeps cookies and page storage on disk, under the user's data folder.
  qt::prepareDictionaries(qt::toQ(resource_path(resources, "qtwebengine_dictionaries")));
  auto* profile = new QWebEngineProfile(QStringLiteral("kvx"));
  qt::enableSpellCheck(profile);
  profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
  qt::chooseEngineSettings(profile->settings());
  auto& engineDownloads = *new qt::QtEngineDownloads(profile);
  auto& cookies = *new qt::QtCookieSource(profile);

  auto& log = *new StdoutLog;
  log.alsoWriteTo(std::make_unique<LogFile>(qt::fromQ(QDir(data).filePath(kLogFileName))));
  log.line(std::string(kWindowTitle) + " " + kVersion + " on " + qt::engineVersion());
  if (softwareKept)
    log.line("Software rendering: hardware acceleration is off on this machine (the tray "
             "menu's \"Use hardware acceleration\" turns it on for the next start)");
  std::chrono::milliseconds firstFrameWait(20000);
  bool ignoreFrames = false;
#ifdef KVX_TEST_HOOKS
  // Tests run as root, in software already: either seam counts the run as drawn with the
  // graphics card, so that the watch runs.
  if (auto wait = qt::testFirstFrameMs()) {
    firstFrameWait = std::chrono::milliseconds(*wait);
    software = softwareKept;
  }
  ignoreFrames = qt::testNoFirstFrame();
  if (ignoreFrames) software = softwareKept;
#endif
  auto& windows = *new qt::QtWindowSystem(profile, startUrl);
  windows.setLog(&log);
  // A main window that cannot paint with the graphics card: once, start again in
  // software rendering and keep that for the machine.
  bool restartInSoftware = false;
  if (!software)
    windows.onFirstWindow = [&log, &restartInSoftware, firstFrameWait,
                             ignoreFrames](qt::BrowserWindow* window) {
      new qt::FirstFrameWatch(window->view(), firstFrameWait, ignoreFrames, log,
                              [&log, &restartInSoftware](const std::string& what) {
                                log.line(what + ": starting again in software rendering");
                                qt::keepSoftwareRendering(true);
                                restartInSoftware = true;
                                QCoreApplication::quit();
                              });
    };
#ifdef _WIN32
  auto& screen = *new win32::Win32Screen;
  auto& notifier = *new win32::Win32Notifier;
#else
  auto& screen = *new qt::QtScreen;
  auto& notifier = *new qt::QtNotifier;
#endif
  auto& clipboard = *new qt::QtClipboard;
  auto& browser = *new qt::QtBrowser;
  qt::presentWebNotifications(
      profile,
      [&notifier, resources](const std::string& title, const std::string& message,
                             std::function<void()> clicked) {
        notifyDesktop(notifier, resources, title, message, std::move(clicked));
      },
      qt::BridgeTransport::originOf(QUrl(qt::toQ(startUrl))));
  auto* permissions = new qt::QtPermissionMemory;
  auto& images = *new qt::QtImageLibrary;
  auto& tray = *new qt::QtTrayFacility;
  auto& http = *new CurlHttpClient(caBundle);
  // The same proxy for the program's own downloads as for the page.
#ifdef _WIN32
  auto* proxies = new win32::WinHttpProxyResolver;
#else
  auto* proxies = new qt::QtProxyResolver;
#endif
  http.useSystemProxies(proxies, new qt::QtProxyLoginDialog, &log);
  windows.setLogins(proxies, &http, &http);
  const QString program = QCoreApplication::applicationFilePath();
#ifdef _WIN32
  auto* taskbar = new win32::WindowsTaskbar(&log);
  auto* taskbarCount = new win32::TaskbarOverlay;
  app->installNativeEventFilter(new TaskbarButtonWatch(*taskbar, *taskbarCount));
  auto* loginStart = new win32::RunKeyLoginStart(qt::fromQ(QDir::toNativeSeparators(program)));
#else
  auto* launcherEntry = new qt::LauncherEntry;
  Taskbar* taskbar = launcherEntry;
  TaskbarCount* taskbarCount = launcherEntry;
  auto* loginStart = new qt::XdgAutostart(program);
#endif
  auto& platform =
      *new Platform{windows, screen,      clipboard,    browser,    notifier,        images, tray,
                    http,    log,         taskbar,      permissions, taskbarCount, loginStart,
                    &engineDownloads, &cookies};
  if (!updates.feedUrl.empty()) platform.updates = new qt::QtUpdateHost(log, policyFile);
  platform.acceleration = new qt::QtHardwareAcceleration(!softwareKept, log);
  auto& loop = *new qt::QtEventLoop(windows, log);
  // The icon theme's lookup takes longer than anything else before the page may start.
  loop.afterFirstLoad(
      [resources] { qt::useProgramIcon(resource_path(resources, kPlainTrayImage)); });
  instance.onActivate = [&loop](const QString& link) { loop.secondLaunch(qt::fromQ(link)); };
  // Returns once running transfers have been cancelled and their partial files deleted.
  const int status =
      runClient(platform, loop, startUrl, resources, resumePolicy, updates, command.link);

  delete profile;    // after its pages, which the event loop closed as it ended
  delete &instance;  // stops listening before the toolkit goes
  delete app;        // the web engine shuts down with it, writing the cookies to disk
  // Once this run's engine has let go of the profile and the single instance is free.
  if (restartInSoftware && !QProcess::startDetached(program, arguments))
    std::fprintf(stderr, "KVX could not start again in software rendering\n");
  return status;
}

}  // namespace kvx
