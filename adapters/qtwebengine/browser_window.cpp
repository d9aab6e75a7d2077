#include "adapters/qtwebengine/browser_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QColor>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "adapters/qt/native_geometry.h"
#include "adapters/qt/screen_fit.h"
#include "adapters/qt/string_utils.h"
#include "adapters/qt/toolkit_settings.h"
#include "adapters/qt/window_chrome.h"
#include "adapters/qtwebengine/bridge_transport.h"
#include "adapters/qtwebengine/find_bar.h"
#include "adapters/qtwebengine/page_print.h"
#include "adapters/qtwebengine/page_zoom.h"
#include "adapters/qtwebengine/script_dialogs.h"
#include "adapters/qtwebengine/spelling.h"

namespace kvx::qt {

namespace {

// Windows created without text selection: selecting starts nowhere but in fields the
// user types into. Runs in an isolated world, so the page cannot see or undo it.
constexpr const char* kNoTextSelection = R"JS(
document.addEventListener("selectstart", (event) => {
  const t = event.target instanceof Element ? event.target : event.target.parentElement;
  if (t && t.closest("input, textarea, [contenteditable=''], [contenteditable='true']")) return;
  event.preventDefault();
}, true);
)JS";

QWebEngineScript makeScript(const QString& name, const QString& source,
                            QWebEngineScript::ScriptWorldId world) {
  QWebEngineScript script;
  script.setName(name);
  script.setSourceCode(source);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(world);
  script.setRunsOnSubFrames(false);
  return script;
}

// The page's console is the page developer's: its messages reach the log only while
// debugging, never the user's log or standard output otherwise.
class Page : public ScriptDialogPage {
 public:
  Page(QWebEngineProfile* profile, QWidget* view, Log* log)
      : ScriptDialogPage(profile, view), log_(log) {}

 protected:
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                const QString&) override {
    if (debugWindow && log_) log_->line("js: " + fromQ(message));
  }

 private:
  Log* log_;
};

}  // namespace

BrowserWindow::BrowserWindow(const WindowOptions& options, QWebEngineProfile* profile,
                             const QString& startOrigin, Log* log)
    : frameless_(options.frameless) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowTitle(toQ(options.title));
  if (options.frameless) setWindowFlag(Qt::FramelessWindowHint, true);
  const QColor background(toQ(options.background));
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, background);
  setPalette(palette);
  setAutoFillBackground(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new QWebEngineView(this);
  auto* page = new Page(profile, view_, log);
  page_ = page;
  page->onLeaveAnswered = [this](bool left) {
    if (!left) answerLeave(false);  // Leave: the engine's windowCloseRequested follows
  };
  connect(page_, &QWebEnginePage::windowCloseRequested, this, [this] {
    if (!leaveAnswers_.empty())
      answerLeave(true);
    else if (openedByPage)
      dispose();  // the page's window.close(), honoured where a page opened the window
  });
  page_->setBackgroundColor(background);
  // The window's colour only until the page first paints (its first frame brings the
  // contents' size); from then on a page that paints no background shows on white, as
  // in a browser.
  connect(
      page_, &QWebEnginePage::contentsSizeChanged, this,
      [this] {
        if (page_) page_->setBackgroundColor(Qt::white);
      },
      Qt::SingleShotConnection);
  view_->setPage(page_);
  layout->addWidget(view_);
  if constexpr (debugWindow) {
    // The toolkit's own menu offers "Inspect"; the tools open in a window of their own.
    connect(page_->action(QWebEnginePage::InspectElement), &QAction::triggered, this, [this] {
      if (page_->devToolsPage()) return;
      auto* tools = new QWebEngineView;
      tools->setAttribute(Qt::WA_DeleteOnClose);
      tools->setWindowTitle(QStringLiteral("KVX developer tools"));
      page_->setDevToolsPage(tools->page());
      tools->resize(1000, 700);
      tools->show();
    });
  }
  // The toolkit's menu only in a debug window; otherwise just the spelling suggestions.
  addSpellingSuggestions(view_);

  channel_ = new QWebChannel(page_);
  transport_ = new BridgeTransport(options.bridge, page_, this, startOrigin,
                                   options.dragByPage && options.frameless);
  channel_->registerObject(QStringLiteral("kvxBridge"), transport_);
  page_->setWebChannel(channel_);

  auto* scripts = &page_->scripts();
  const auto operations =
      options.bridge ? options.bridge->operationNames() : std::vector<std::string>{};
  scripts->insert(
      makeScript("kvx-bridge",
                 pageBridgeScript(startOrigin, operations, options.dragByPage && options.frameless),
                 QWebEngineScript::MainWorld));
  if (!options.textSelection)
    scripts->insert(
        makeScript("kvx-no-selection", kNoTextSelection, QWebEngineScript::ApplicationWorld));

  connect(page_, &QWebEnginePage::loadStarted, this, [this] { loading_ = true; });
  connect(page_, &QWebEnginePage::loadFinished, this, [this](bool) {
    loading_ = false;
    runQueued();
  });

  resize(options.width, options.height);
  if (options.x && options.y) position_ = QPoint(*options.x, *options.y);
  keepOnScreen(this, position_, !options.frameless);
  if (position_) {
    // No native window yet, so this places it in logical pixels; the exact device
    // position follows once it is shown.
    setDevicePosition(this, position_->x(), position_->y());
  }
  // Without an address the engine hands the window a page of its own (a popup). The
  // navigation starts before the window's own controls are made, which it does not need.
  if (!options.url.empty()) page_->load(QUrl(toQ(options.url)));
  addWindowChrome(this, options.frameless);
  addPrinting(this, view_);
  addFindBar(this, view_);
  addPageZoom(this, view_);
}

BrowserWindow::~BrowserWindow() = default;

void BrowserWindow::evaluate(const QString& script, ScriptDone done) {
  if (disposed_) {
    done(false);
    return;
  }
  if (loading_) {
    queued_.emplace_back(script, std::move(done));
    return;
  }
  QPointer<BrowserWindow> self(this);
  page_->runJavaScript(script, [self, done = std::move(done)](const QVariant&) {
    // A page that is deleted calls its pending callbacks too; dispose() marks the
    // window first, so those waiters learn that the script did not run.
    done(self && !self->disposed_);
  });
}

void BrowserWindow::runQueued() {
  auto queued = std::move(queued_);
  queued_.clear();
  for (auto& [script, done] : queued) evaluate(script, std::move(done));
}

void BrowserWindow::requestClose() {
  if (askingToClose_ || disposed_) return;
  askingToClose_ = true;
  // The question about ending the program comes before the page's: when the user keeps
  // the downloads, no page needs asking. It runs a loop of its own, in which the window
  // may go.
  if (mayClose && !mayClose()) {
    askingToClose_ = false;
    return;
  }
  if (disposed_) return;
  askToLeave([self = QPointer<BrowserWindow>(this)](bool left) {
    if (!self) return;
    self->askingToClose_ = false;
    if (left) self->dispose();
  });
}

void BrowserWindow::askToLeave(std::function<void(bool)> answer) {
  // A page held in a dialog of its own cannot be asked: closing is how the user leaves a
  // page that shows dialog after dialog, and the dialog goes with the window.
  if (disposed_ || ScriptDialogPage::showsDialog(page_)) {
    QTimer::singleShot(0, [answer = std::move(answer)] { answer(true); });
    return;
  }
  leaveAnswers_.push_back(std::move(answer));
  if (leaveAnswers_.size() == 1) page_->triggerAction(QWebEnginePage::RequestClose);
}

void BrowserWindow::answerLeave(bool left) {
  auto answers = std::move(leaveAnswers_);
  leaveAnswers_.clear();
  for (auto& answer : answers) answer(left);
}

void BrowserWindow::dispose() {
  if (disposed_) return;
  disposed_ = true;
  auto queued = std::move(queued_);
  queued_.clear();
  for (auto& entry : queued) entry.second(false);
  // Nothing of the page is left to lose.
  QTimer::singleShot(0, [answers = std::move(leaveAnswers_)] {
    for (auto& answer : answers) answer(true);
  });
  leaveAnswers_.clear();
  if (onDisposing) onDisposing(this);
  hide();
  view_->setPage(nullptr);
  ScriptDialogPage::release(page_);  // before the profile, and before the view that parented it
  page_ = nullptr;
  if (onDisposed) onDisposed(this);
  deleteLater();
}

void BrowserWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The logical position above is only as exact as whole logical pixels allow.
  if (position_) setDevicePosition(this, position_->x(), position_->y());
  position_.reset();
}

void BrowserWindow::closeEvent(QCloseEvent* event) {
  // Closed by the user through the system: the same end as a destroy, once allowed. The
  // toolkit's own closing at the end of the program (a signal) is not the user's and asks
  // nothing.
  event->ignore();
  if (disposed_) return;
  if (event->spontaneous())
    requestClose();
  else if (!askingToClose_)
    dispose();
}

}  // namespace kvx::qt
