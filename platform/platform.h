#pragma once
// The outside world as the core sees it. Every interface here is implemented by the
// Qt layer (adapters/qt), by libcurl (adapters/curl) and, in unit tests, by fakes.
// No toolkit type crosses this boundary.
// Floor platform/, above base/ and below the core: interfaces only, with no code of a
// toolkit; its headers include nothing but platform/, base/ and the standard library.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvx {

// Raised by every platform call that cannot be carried out; the message is meant
// for the page (it becomes the rejection of a page call) and for the log.
class PlatformError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Receives the page calls of one window. Implemented by the page bridge of the core.
// call() is invoked on the UI thread and must return at once; done() may be called
// from any thread, with no value on success or the error message on failure.
class PageCallHandler {
 public:
  virtual ~PageCallHandler() = default;
  virtual void call(std::string name, std::string argsJson,
                    std::function<void(std::optional<std::string> error)> done) = 0;
  // The names the page may call (the members of window.kvx.api). Any thread.
  virtual std::vector<std::string> operationNames() const = 0;
};

struct WindowOptions {
  std::string title;
  std::string url;
  bool frameless = true;
  bool dragByPage = true;
  bool textSelection = false;
  // Opens with the size, position and maximised state that the last run's last window
  // had when the program ended (kept inside the screens there are now); the size above
  // stands when no run has kept one.
  bool restorePlacement = false;
  int width = 0;   // logical pixels
  int height = 0;  // logical pixels
  std::string background;
  std::optional<int> x;               // device pixels
  std::optional<int> y;               // device pixels
  PageCallHandler* bridge = nullptr;  // outlives every window
};

// One open window. Every method may be called from any thread except the UI thread;
// it is carried out on the UI thread while the caller waits. A window that has gone
// away makes every method throw PlatformError; none of them blocks forever.
class Window {
 public:
  virtual ~Window() = default;
  // Returns once the script has run in the page; a script given before the page has
  // loaded runs after the load.
  virtual void evaluate(const std::string& script) = 0;
  // Like evaluate, but in the first page of the start origin that has loaded successfully
  // from now on (at once when one is showing): never in the program's offline page or in
  // a page of another origin. Waits as long as the window shows none.
  virtual void evaluateInApplication(const std::string& script) = 0;
  // The native modal save dialog; no value when the user cancelled.
  virtual std::optional<std::string> saveDialog(const std::string& suggestedName) = 0;
  virtual void resize(int width, int height) = 0;  // device pixels
  virtual void toggleFullscreen() = 0;
  virtual void minimize() = 0;
  virtual void hide() = 0;
  virtual void show() = 0;
  virtual void setOnTop(bool onTop) = 0;
  virtual void destroy() = 0;
  // Loads `url` in this window in place of its page (a page of the application's that the
  // caller has checked).
  virtual void load(const std::string& url) = 0;
  virtual int width() = 0;   // device pixels
  virtual int height() = 0;  // device pixels
  virtual int x() = 0;       // device pixels
  virtual int y() = 0;       // device pixels
  virtual bool frameless() = 0;
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  // The first window of the list of open windows; throws PlatformError when none is open.
  virtual std::shared_ptr<Window> currentWindow() = 0;
  // Creates a window at the end of the list. Before the event loop runs it opens when
  // the loop starts; afterwards at once. Throws PlatformError when it cannot be made.
  virtual std::shared_ptr<Window> createWindow(const WindowOptions& options) = 0;
  // Gives the small and the big icon of the first top-level window titled `title` the
  // icon in the file at `iconPath`. Does nothing when there is no such window or the
  // file holds no icon.
  virtual void setWindowIconByTitle(const std::string& title, const std::string& iconPath) = 0;
  // `handler` runs on the UI thread, and must return at once, whenever what the current
  // window shows may have lost the page's own additions: a page finished loading, or the
  // current window changed. Set once, before the event loop runs.
  virtual void setPageChangedHandler(std::function<void()> handler) = 0;
  // From now on, `script` runs in the main frame of every page of the start origin that
  // loads, in every window, once the page's document has been parsed: never in a page
  // of another origin or in the program's offline page. Any thread but the UI thread, or
  // the UI thread before the event loop runs.
  virtual void addApplicationScript(const std::string& script) = 0;
  // `question` runs on the UI thread, and must return at once and take no lock, when the
  // user closes the last window: the text to ask before the program ends, or no value to
  // end at once. Set once, before the event loop runs.
  virtual void setQuitQuestion(std::function<std::optional<std::string>()> question) {
    (void)question;
  }
  // The windows that the window system opens by itself (a program window for a link of
  // the application, a page's popup) take `options`, with their own address and size.
  // Set once, before the event loop runs.
  virtual void setOwnWindowOptions(WindowOptions options) { (void)options; }
  // `open` runs on the UI thread, and must return at once, for each address that a page
  // may not open in the program itself (it belongs in the default browser). Set once,
  // before the event loop runs.
  virtual void setOutsideLinkHandler(std::function<void(const std::string& url)> open) {
    (void)open;
  }
  // Asks the user `question` with the answers Quit and Keep downloading; true for Quit.
  // Worker threads only (the dialog waits for the user).
  virtual bool confirmQuit(const std::string& question) {
    (void)question;
    return true;
  }
  // Asks the page of every open window in turn whether the user may leave it (a page with
  // unsaved work answers through the leave question); false at the first "Stay", and the
  // later pages are not asked. Worker threads only (the question waits for the user).
  virtual bool mayLeavePages() { return true; }
};

class Screen {
 public:
  virtual ~Screen() = default;
  // Horizontal DPI of the primary display; never 0.
  virtual int dpi() = 0;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual void setText(const std::string& text) = 0;
  virtual std::string text() = 0;
};

class Browser {
 public:
  virtual ~Browser() = default;
  // Asks the system to open the address in the default web browser; throws on failure.
  virtual void open(const std::string& url) = 0;
  // Shows the folder at `path` (UTF-8) in the system's file manager; throws on failure.
  virtual void showFolder(const std::string& path) {
    throw PlatformError("no file manager to show " + path);
  }
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void notify(const std::string& title, const std::string& message, int timeoutMs,
                      const std::string& iconPath) = 0;
  // `handler` runs on a thread of its own (never the UI thread) each time the user clicks
  // one of the notifications shown through this notifier. Set once, before the event loop
  // runs, on the thread that will run it.
  virtual void setClickHandler(std::function<void()> handler) = 0;
  // As notify(); a click on this notification also runs `clicked`, on a thread of its own
  // (never the UI thread), besides the click handler. A notifier that cannot tell one
  // notification's click from another's never runs it.
  virtual void notifyClickable(const std::string& title, const std::string& message, int timeoutMs,
                               const std::string& iconPath, std::function<void()> clicked) {
    (void)clicked;
    notify(title, message, timeoutMs, iconPath);
  }
};

// 0xRRGGBB
using Rgb = std::uint32_t;

class Image {
 public:
  virtual ~Image() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
  // Filled ellipse without outline in the bounding box from (x0, y0) to (x1, y1).
  virtual void fillEllipse(int x0, int y0, int x1, int y1, Rgb colour) = 0;
  // Text with its top left at (x, y), in the TrueType font of that file name.
  virtual void drawText(const std::string& text, int x, int y, const std::string& fontFile,
                        int pixelSize, Rgb colour) = 0;
  // Filled rectangle from (x0, y0) to (x1, y1) with corners rounded by `radius`.
  virtual void fillRoundedRect(int x0, int y0, int x1, int y1, int radius, Rgb colour) = 0;
  // Text centred in the box from (x0, y0) to (x1, y1), its glyphs inside it, in the bold
  // face of the font: at `pixelSize`, or the largest smaller size that fits.
  virtual void drawTextInBox(const std::string& text, int x0, int y0, int x1, int y1,
                             const std::string& fontFile, int pixelSize, Rgb colour) = 0;
  // The pixels row by row from the top left, each 0xAARRGGBB (not premultiplied).
  virtual std::vector<std::uint32_t> argb() const = 0;
};

class ImageLibrary {
 public:
  virtual ~ImageLibrary() = default;
  // Loads the image of an ICO file; throws PlatformError when it cannot be read.
  virtual std::unique_ptr<Image> loadIcon(const std::string& path) = 0;
  // Throws PlatformError when the font file cannot be found or loaded.
  virtual void checkFont(const std::string& fontFile, int pixelSize) = 0;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // Runs the icon's loop on the calling thread: calls setup once the loop has started,
  // runs the menu actions on this thread, and returns when stop() was called.
  virtual void run(const std::function<void(TrayIcon&)>& setup) = 0;
  // Any thread, also from inside a menu action. Idempotent.
  virtual void stop() = 0;
  // No effect once stopped.
  virtual void setImage(const Image& image) = 0;
  virtual void setVisible(bool visible) = 0;
};

struct TrayMenuEntry {
  std::string label;
  std::function<void()> action;
  // A click on the icon itself runs the default entry's action, as its menu would.
  bool isDefault = false;
  // When set, the entry carries a check mark showing what this returns. It is asked on the
  // UI thread each time the menu opens, and must return at once.
  std::function<bool()> checked = nullptr;
};

class TrayFacility {
 public:
  virtual ~TrayFacility() = default;
  // False when the desktop offers no notification area.
  virtual bool available() = 0;
  // A new icon, not yet shown. Throws PlatformError when the system has no tray.
  virtual std::shared_ptr<TrayIcon> makeIcon(const std::string& id, const Image& image,
                                             const std::string& tooltip,
                                             std::vector<TrayMenuEntry> menu) = 0;
};

// The answers the user gave to the pages' permission requests, kept across runs.
class PermissionMemory {
 public:
  virtual ~PermissionMemory() = default;
  // Forgets every answer, so each page asks anew. Any thread but the UI thread.
  virtual void forget() = 0;
};

class Log {
 public:
  virtual ~Log() = default;
  // One message; written as one line. Any thread.
  virtual void line(const std::string& text) = 0;
};

}  // namespace kvx
