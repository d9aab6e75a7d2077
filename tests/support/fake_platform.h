/*
 * Stands in for the platform interfaces in tests without touching a real desktop or network. Calls
 * are kept as plain strings or values in public fields, which a test reads back, while other
 * public fields set the answers and switch on failures. Windows come from the window system fake,
 * which hooks into their destruction to keep its list of open windows right. The tray fake runs a
 * real loop that blocks its thread until it is stopped, so a test needs a second thread to click
 * and stop. At the end one struct builds the fakes and a Platform over them, with a main window
 * already open.
 */
#pragma once
// A small, honest stand-in for the platform: it records window operations, answers the
// save dialog from a queue and keeps the log in memory. Thread-safe throughout.

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform_set.h"
#include "support/memory_log.h"

namespace kvx::test {

// A window that exists only as its recorded calls. After destroy() the interface's operations
// throw PlatformError through check(), while operations() and evaluated() skip that check, so a
// test can still read what happened before the end.
class FakeWindow : public Window {
 public:
  // The parameter hides the member of the same name and has already been moved from, so the body
  // must read through this->options. A position that was not given becomes 0.
  explicit FakeWindow(WindowOptions options) : options(std::move(options)) {
    w = this->options.width;
    h = this->options.height;
    px = this->options.x.value_or(0);
    py = this->options.y.value_or(0);
  }

  void evaluate(const std::string& script) override {
    std::function<void(const std::string&)> hook;
    {
      std::lock_guard lock(mutex);
      check();
      scripts.push_back(script);
      // Copied under the lock and called after it is released: the mutex is not recursive, so a
      // hook that called back into this window while it was held would deadlock.
      hook = onEvaluate;
    }
    if (hook) hook(script);
  }
  // The fake's page is always the application, loaded: the script runs at once, and the
  // operation says where it was meant to go.
  void evaluateInApplication(const std::string& script) override {
    // Leaves a trace in both lists: the operation in ops, then the script itself in scripts
    // through evaluate(). Each call takes the lock for itself, so it must not be held here.
    record("evaluateInApplication");
    evaluate(script);
  }
  // Notes the suggested name even when no answer is queued. Answers are used up in the order they
  // were given; an empty queue gives nullopt, just as a queued nullopt does.
  std::optional<std::string> saveDialog(const std::string& suggestedName) override {
    std::lock_guard lock(mutex);
    check();
    asked.push_back(suggestedName);
    if (dialogAnswers.empty()) return std::nullopt;
    auto answer = dialogAnswers.front();
    dialogAnswers.pop_front();
    return answer;
  }
  void resize(int width, int height) override {
    // Must come before the lock below, because record() takes the same mutex. It also throws for a
    // closed window, so the size then stays as it was. resize(800, 600) is kept as "resize
    // 800x600".
    record("resize " + std::to_string(width) + "x" + std::to_string(height));
    std::lock_guard lock(mutex);
    w = width;
    h = height;
  }
  void toggleFullscreen() override { record("toggleFullscreen"); }
  void minimize() override { record("minimize"); }
  void hide() override { record("hide"); }
  void show() override { record("show"); }
  void setOnTop(bool onTop) override { record(onTop ? "onTop true" : "onTop false"); }
  void destroy() override;
  void load(const std::string& url) override { record("load " + url); }
  int width() override { return read(w); }
  int height() override { return read(h); }
  int x() override { return read(px); }
  int y() override { return read(py); }
  bool frameless() override { return read(options.frameless); }

  std::vector<std::string> operations() {
    std::lock_guard lock(mutex);
    return ops;
  }
  std::vector<std::string> evaluated() {
    std::lock_guard lock(mutex);
    return scripts;
  }
  void answerDialog(std::optional<std::string> path) {
    std::lock_guard lock(mutex);
    dialogAnswers.push_back(std::move(path));
  }

  WindowOptions options;
  // Set by FakeWindowSystem::createWindow to take the window off its open list; empty for a window
  // that a test builds directly.
  std::function<void()> onDestroy;
  std::function<void(const std::string&)> onEvaluate;  // runs outside the window's lock
  std::mutex mutex;
  std::vector<std::string> ops;
  std::vector<std::string> scripts;
  std::vector<std::string> asked;
  std::deque<std::optional<std::string>> dialogAnswers;
  bool gone = false;
  int w = 0, h = 0, px = 0, py = 0;

 private:
  // The caller must hold the mutex, since gone is changed under it.
  void check() {
    if (gone) throw PlatformError("the window has been closed");
  }
  // Takes the mutex itself, so a caller must not hold it. A closed window throws before anything
  // is added, so ops ends with "destroy".
  void record(const std::string& op) {
    std::lock_guard lock(mutex);
    check();
    ops.push_back(op);
  }
  // Takes the field by reference so that it is copied under the lock and after the check; passed
  // by value, it would be read before either.
  template <typename T>
  T read(const T& value) {
    std::lock_guard lock(mutex);
    check();
    return value;
  }
};

// Keeps two lists: open shrinks as windows are destroyed, created never does. The current window
// is the oldest one still open, so destroying the first makes the second current.
class FakeWindowSystem : public WindowSystem {
 public:
  std::shared_ptr<Window> currentWindow() override {
    std::lock_guard lock(mutex);
    if (open.empty()) throw PlatformError("no window is open");
    return open.front();
  }
  std::shared_ptr<Window> createWindow(const WindowOptions& options) override {
    std::lock_guard lock(mutex);
    // Thrown before anything is stored, so a failed creation leaves neither list changed.
    if (failCreate) throw PlatformError("the window could not be created");
    auto window = std::make_shared<FakeWindow>(options);
    // Holds a raw pointer because the window owns this function: a shared_ptr here would make the
    // window keep itself alive. The lock inside is the system's, taken when the window is
    // destroyed, and the system must still exist by then.
    window->onDestroy = [this, raw = window.get()] {
      std::lock_guard lock(mutex);
      open.erase(
          std::remove_if(open.begin(), open.end(), [raw](const auto& w) { return w.get() == raw; }),
          open.end());
    };
    open.push_back(window);
    // Besides serving tests, this reference keeps the window alive when the open list drops it,
    // which happens while its own destroy() is still running.
    created.push_back(window);
    return window;
  }
  void setWindowIconByTitle(const std::string& title, const std::string& iconPath) override {
    std::lock_guard lock(mutex);
    iconCalls.push_back(title + " " + iconPath);
  }
  void setPageChangedHandler(std::function<void()> handler) override {
    std::lock_guard lock(mutex);
    pageChanged = std::move(handler);
  }
  void addApplicationScript(const std::string& script) override {
    std::lock_guard lock(mutex);
    applicationScripts.push_back(script);
  }
  // As the toolkit does when a page has loaded anew.
  void pageLoaded() {
    std::function<void()> handler;
    {
      std::lock_guard lock(mutex);
      // Copied so that the handler runs without the lock and may itself ask for the current window
      // or create one.
      handler = pageChanged;
    }
    if (handler) handler();
  }

  // For tests: gives null when no window is open, where currentWindow() throws, and gives the fake
  // type with its recorded fields.
  std::shared_ptr<FakeWindow> current() {
    std::lock_guard lock(mutex);
    return open.empty() ? nullptr : open.front();
  }
  std::size_t openCount() {
    std::lock_guard lock(mutex);
    return open.size();
  }
  bool confirmQuit(const std::string& question) override {
    std::lock_guard lock(mutex);
    // Shares one list with mayLeavePages(), so a test can check which of the two was asked first.
    asked.push_back("quit: " + question);
    return quitAnswer;
  }
  bool mayLeavePages() override {
    std::lock_guard lock(mutex);
    asked.push_back("pages");
    return pagesAnswer;
  }

  std::mutex mutex;
  std::vector<std::string> asked;  // the questions before the end, in order
  bool quitAnswer = true;          // Quit
  bool pagesAnswer = true;         // every page may be left
  std::vector<std::shared_ptr<FakeWindow>> open;
  std::vector<std::shared_ptr<FakeWindow>> created;
  std::vector<std::string> iconCalls;
  std::vector<std::string> applicationScripts;
  std::function<void()> pageChanged;
  bool failCreate = false;
};

// Closes in two steps: the window is marked gone under its own lock, then onDestroy runs with that
// lock released, so the two mutexes are not held together. A second call throws in check(), so
// onDestroy runs at most once. Between the steps the system can still hand out this window, whose
// operations already throw.
inline void FakeWindow::destroy() {
  {
    std::lock_guard lock(mutex);
    check();
    ops.push_back("destroy");
    gone = true;
  }
  if (onDestroy) onDestroy();
}

class FakeScreen : public Screen {
 public:
  int dpi() override { return value.load(); }
  // Atomic, so a test can change the value while another thread reads it.
  std::atomic<int> value{96};
};

class FakeClipboard : public Clipboard {
 public:
  void setText(const std::string& text) override {
    std::lock_guard lock(mutex);
    // The one flag makes writing and reading fail alike; the content from before the failure is
    // kept.
    if (fail) throw PlatformError("the clipboard cannot be opened");
    content = text;
  }
  std::string text() override {
    std::lock_guard lock(mutex);
    if (fail) throw PlatformError("the clipboard cannot be opened");
    return content;
  }
  std::mutex mutex;
  std::string content;
  bool fail = false;
};

class FakeBrowser : public Browser {
 public:
  void open(const std::string& url) override {
    std::lock_guard lock(mutex);
    // A text in failWith both switches the failure on and becomes its message. The address is then
    // not recorded, and showFolder() is unaffected.
    if (!failWith.empty()) throw PlatformError(failWith);
    opened.push_back(url);
  }
  void showFolder(const std::string& path) override {
    std::lock_guard lock(mutex);
    folders.push_back(path);
  }
  std::mutex mutex;
  std::vector<std::string> opened;
  std::vector<std::string> folders;
  std::string failWith;
};

class FakeNotifier : public Notifier {
 public:
  void notify(const std::string& title, const std::string& message, int timeoutMs,
              const std::string& iconPath) override {
    std::lock_guard lock(mutex);
    if (fail) throw PlatformError("the notification service is not available");
    // One string per notification, such as "Title|Text|5000|icon.png", lets a test compare all
    // four arguments at once. A failed call adds nothing.
    shown.push_back(title + "|" + message + "|" + std::to_string(timeoutMs) + "|" + iconPath);
  }
  void setClickHandler(std::function<void()> handler) override { onClick = std::move(handler); }
  std::mutex mutex;
  std::vector<std::string> shown;
  bool fail = false;
  std::function<void()> onClick;  // what a click on a notification runs
};

// An image that remembers what was drawn on it.
class FakeImage : public Image {
 public:
  FakeImage(std::string source, int w, int h) : source(std::move(source)), w(w), h(h) {}
  int width() const override { return w; }
  int height() const override { return h; }
  void fillEllipse(int x0, int y0, int x1, int y1, Rgb colour) override {
    drawn.push_back("ellipse " + std::to_string(x0) + "," + std::to_string(y0) + "," +
                    std::to_string(x1) + "," + std::to_string(y1) + " " + hex(colour));
  }
  void drawText(const std::string& text, int x, int y, const std::string& fontFile, int pixelSize,
                Rgb colour) override {
    drawn.push_back("text " + text + " " + std::to_string(x) + "," + std::to_string(y) + " " +
                    fontFile + " " + std::to_string(pixelSize) + " " + hex(colour));
  }
  void fillRoundedRect(int x0, int y0, int x1, int y1, int radius, Rgb colour) override {
    drawn.push_back("rounded " + box(x0, y0, x1, y1) + " " + std::to_string(radius) + " " +
                    hex(colour));
  }
  void drawTextInBox(const std::string& text, int x0, int y0, int x1, int y1,
                     const std::string& fontFile, int pixelSize, Rgb colour) override {
    drawn.push_back("text " + text + " in " + box(x0, y0, x1, y1) + " " + fontFile + " " +
                    std::to_string(pixelSize) + " " + hex(colour));
  }
  // Nothing is rendered: the pixels are all zero whatever was drawn, so tests look at drawn
  // instead. The cast comes first so that the multiplication is done in size_t and not in int.
  std::vector<std::uint32_t> argb() const override {
    return std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h, 0);
  }
  static std::string box(int x0, int y0, int x1, int y1) {
    return std::to_string(x0) + "," + std::to_string(y0) + "," + std::to_string(x1) + "," +
           std::to_string(y1);
  }
  // The buffer fits exactly "#", six digits and the closing zero. Short values are padded, so 255
  // gives "#0000FF".
  static std::string hex(Rgb c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06X", static_cast<unsigned>(c));
    return buf;
  }
  std::string source;
  int w, h;
  std::vector<std::string> drawn;
};

class FakeImageLibrary : public ImageLibrary {
 public:
  std::unique_ptr<Image> loadIcon(const std::string& path) override {
    std::lock_guard lock(mutex);
    // Counts attempts, including those that fail on the next line, so a test can tell a cached
    // icon from one loaded again.
    ++loads;
    if (failLoad) throw PlatformError("cannot read image '" + path + "'");
    return std::make_unique<FakeImage>(path, iconSize, iconSize);
  }
  void checkFont(const std::string& fontFile, int) override {
    std::lock_guard lock(mutex);
    if (failFont) throw PlatformError("cannot open font '" + fontFile + "'");
  }
  std::mutex mutex;
  int loads = 0;
  int iconSize = 32;
  bool failLoad = false;
  bool failFont = false;
};

// Plays the loop of a tray icon with a queue of actions. One condition variable serves both
// directions: it wakes the loop for clicks and stop(), and wakes a test that waits for the loop to
// start.
class FakeTrayIcon : public TrayIcon {
 public:
  void run(const std::function<void(TrayIcon&)>& setup) override {
    // Runs before the lock is taken, because setup may call setImage() or setVisible(), which lock
    // the same mutex.
    setup(*this);
    std::unique_lock lock(mutex);
    running = true;
    changed.notify_all();
    changed.wait(lock, [this] { return stopped || !actions.empty(); });
    while (true) {
      while (!actions.empty()) {
        // Taken off the queue first and then run unlocked, so an action may call stop(),
        // setVisible() or click() on this icon without deadlock, and another thread can queue more
        // meanwhile.
        auto action = std::move(actions.front());
        actions.pop_front();
        lock.unlock();
        action();
        lock.lock();
      }
      // Looked at only once the queue is empty, so clicks queued before stop() still run. As
      // stopped is never reset, a later run() does its setup, empties the queue and returns.
      if (stopped) break;
      changed.wait(lock, [this] { return stopped || !actions.empty(); });
    }
    running = false;
  }
  void stop() override {
    std::lock_guard lock(mutex);
    stopped = true;
    changed.notify_all();
  }
  void setImage(const Image& image) override {
    std::lock_guard lock(mutex);
    // After stop() the recorded images stay as they were, and setVisible() likewise leaves the
    // last visibility for the test to see.
    if (stopped) return;
    // Only a FakeImage is accepted; another kind makes the cast throw std::bad_cast. The drawing
    // list is copied, so later drawing on the image does not change what was recorded.
    const auto& fake = dynamic_cast<const FakeImage&>(image);
    images.push_back(fake.drawn);
  }
  void setVisible(bool v) override {
    std::lock_guard lock(mutex);
    if (stopped) return;
    visible = v;
  }
  // Runs a menu entry on the loop thread, as a click would.
  void click(const std::string& label) {
    // Only queues the action and returns, so its effect may come later. A click before run() waits
    // for the loop, an unknown label does nothing, and entries that share a label all run.
    std::lock_guard lock(mutex);
    for (auto& entry : menu)
      if (entry.label == label) actions.push_back(entry.action);
    changed.notify_all();
  }
  // Waits at most five seconds and gives false if the loop has not started by then. It is also
  // true once the icon is stopped, so a loop that has already ended does not cost the full wait.
  bool waitRunning() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(5), [this] { return running || stopped; });
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::function<void()>> actions;
  std::vector<TrayMenuEntry> menu;
  std::vector<std::vector<std::string>> images;  // what each set image had drawn on it
  std::string id, tooltip;
  bool visible = false;
  bool running = false;
  bool stopped = false;
};

class FakeTrayFacility : public TrayFacility {
 public:
  bool available() override { return hasTray; }
  std::shared_ptr<TrayIcon> makeIcon(const std::string& id, const Image& image,
                                     const std::string& tooltip,
                                     std::vector<TrayMenuEntry> menu) override {
    std::lock_guard lock(mutex);
    if (!hasTray) throw PlatformError("the desktop has no notification area");
    auto icon = std::make_shared<FakeTrayIcon>();
    icon->id = id;
    icon->tooltip = tooltip;
    icon->menu = std::move(menu);
    // The first image is recorded like those from setImage(), so images[0] is the one the icon was
    // made with.
    icon->images.push_back(dynamic_cast<const FakeImage&>(image).drawn);
    icons.push_back(icon);
    return icon;
  }
  std::mutex mutex;
  std::vector<std::shared_ptr<FakeTrayIcon>> icons;
  bool hasTray = true;
};

// A response played from a script: status and headers, then the body in the given pieces
// (one read returns at most one piece); `failure`, when set, is thrown by the read after
// the last piece. `onRead` runs at the start of every read.
class ScriptedResponse : public HttpResponse {
 public:
  explicit ScriptedResponse(int code, std::vector<std::pair<std::string, std::string>> headers = {},
                            std::vector<std::string> pieces = {})
      : code(code), headers(std::move(headers)), pieces(std::move(pieces)) {}
  int status() const override { return code; }
  std::optional<std::string> header(std::string_view name) const override {
    auto lower = [](std::string_view text) {
      std::string out(text);
      // The cast to unsigned char is needed because tolower is undefined for negative values,
      // which a plain char may hold.
      for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return out;
    };
    // Names match whatever their case, and of repeated headers the first one given wins.
    for (const auto& [key, value] : headers)
      if (lower(key) == lower(name)) return value;
    return std::nullopt;
  }
  std::size_t read(char* buffer, std::size_t max) override {
    if (onRead) onRead();
    // All pieces are used up. Neither next nor failure changes here, so further reads keep giving
    // the same end or the same error.
    if (next == pieces.size()) {
      if (failure) throw *failure;
      return 0;
    }
    const auto& piece = pieces[next];
    // With the pieces "abcde" and "xy" and a max of 3, the reads return 3, 2, 2 and then 0: a read
    // never joins two pieces. An empty piece returns 0 in its turn, which a reader cannot tell
    // from the end of the body.
    auto n = std::min(max, piece.size() - offset);
    std::copy_n(piece.data() + offset, n, buffer);
    offset += n;
    if (offset == piece.size()) ++next, offset = 0;
    return n;
  }

  int code;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::string> pieces;
  std::optional<HttpError> failure;
  std::function<void()> onRead;
  std::size_t next = 0, offset = 0;
};

// Answers requests from a table; unit tests that need real transfers use tests/net.
class FakeHttpClient : public HttpClient {
 public:
  std::function<std::unique_ptr<HttpResponse>(const HttpRequest&)> handler;
  std::mutex mutex;
  std::vector<HttpRequest> requests;
  std::unique_ptr<HttpResponse> send(const HttpRequest& request) override {
    {
      std::lock_guard lock(mutex);
      // Recorded before the handler is looked at, so requests that fail are listed too. The lock
      // ends with this block, which lets the handler read requests or take its time without
      // holding up other senders.
      requests.push_back(request);
    }
    if (!handler) throw HttpError("connect", "no server in this test");
    return handler(request);
  }
};

// Records the counts shown on the entry and, for each, what the badge drawing gave.
class FakeTaskbarCount : public TaskbarCount {
 public:
  void showCount(std::uint64_t count, const std::function<BadgePicture()>& badge) override {
    std::string drawn;
    // The badge is drawn before the lock is taken, so the callback runs without it. With
    // drawsBadge off, the callback is never run and only the number is kept.
    if (drawsBadge && count > 0) {  // as the task bar button, which clears with no picture
      try {
        const BadgePicture picture = badge();
        // The cast gives null for a missing picture as well as for another kind of image; both are
        // recorded as "none".
        const auto* image = dynamic_cast<const FakeImage*>(picture.image);
        drawn = image ? "drawn " + std::to_string(image->drawn.size()) + " at " +
                            std::to_string(picture.x) + "," + std::to_string(picture.y) + " " +
                            std::to_string(picture.size)
                      : "none";
      } catch (const std::exception& e) {
        drawn = std::string("failed: ") + e.what();
      }
    }
    std::lock_guard lock(mutex);
    // A count of 3 is kept as "3" with no badge drawing, or as "3 drawn 2 at 16,16 8" for a
    // picture with two drawing steps, position 16,16 and size 8. An error from the drawing becomes
    // "3 failed: " and its message, and does not reach the caller.
    counts.push_back(std::to_string(count) + (drawn.empty() ? "" : " " + drawn));
  }
  std::vector<std::string> all() {
    std::lock_guard lock(mutex);
    return counts;
  }
  std::mutex mutex;
  std::vector<std::string> counts;
  bool drawsBadge = false;  // set before use: an entry that shows pictures (Windows)
};

class FakeLoginStart : public LoginStart {
 public:
  bool enabled() override { return on; }
  void setEnabled(bool value) override {
    // Thrown before the change, so a failed write leaves enabled() as it was.
    if (fail) throw PlatformError("cannot write the autostart entry");
    on = value;
  }
  std::atomic<bool> on{false};
  std::atomic<bool> fail{false};
};

class FakeHardwareAcceleration : public HardwareAcceleration {
 public:
  bool enabled() override { return on; }
  void setEnabled(bool value) override { on = value; }
  std::atomic<bool> on{true};
};

// All fakes together, with the Platform that the services are built on; the network
// tests put the real client in place of the fake one.
template <class Http>
struct FakePlatformWith {
  FakeWindowSystem windows;
  FakeScreen screen;
  FakeClipboard clipboard;
  FakeBrowser browser;
  FakeNotifier notifier;
  FakeImageLibrary images;
  FakeTrayFacility tray;
  Http http;
  MemoryLog log;
  // Must stay below the fakes it is built from, since members are initialised in the order they
  // are declared.
  Platform platform{windows, screen, clipboard, browser, notifier, images, tray, http, log};

  // Opens the main window at once, so currentWindow() works from the start. Tests that count
  // windows begin at one, and windows.created[0] is this one.
  FakePlatformWith() {
    WindowOptions main;
    main.title = "KVX";
    main.width = 1500;
    main.height = 900;
    windows.createWindow(main);
  }
};

using FakePlatform = FakePlatformWith<FakeHttpClient>;

}  // namespace kvx::test
