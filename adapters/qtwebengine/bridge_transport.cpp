/*
 * Carries calls from a page to the native handler and to the window, and builds the script that
 * sets up the page's side. Each request is first checked against the address the page has at that
 * moment. Operations are answered through the finished signal under the id the page gave, while
 * drag, edit and maximize requests get no answer and are dropped when not allowed.
 */
#include "adapters/qtwebengine/bridge_transport.h"

#include <QFile>
#include <QWebEnginePage>
#include <QWidget>
#include <QWindow>

#include "adapters/qt/dispatcher.h"
#include "adapters/qt/string_utils.h"
#include "adapters/qt/window_chrome.h"
#include "base/json.h"
#include "base/text.h"
#include "base/url.h"
#include "drag_by_page_js.h"
#include "page_bridge_js.h"

namespace kvx::qt {

namespace {
constexpr const char* kRefused = "this page may not use the desktop bridge";
}

BridgeTransport::BridgeTransport(PageCallHandler* handler, QWebEnginePage* page, QWidget* window,
                                 QString startOrigin, bool dragByPage)
    : QObject(page),
      handler_(handler),
      page_(page),
      window_(window),
      startOrigin_(std::move(startOrigin)),
      dragByPage_(dragByPage) {}

QString BridgeTransport::originOf(const QUrl& url) {
  // Fully encoded: hosts in punycode, as the page's own location names them.
  return toQ(kvx::originOf(fromQ(url)));
}

bool BridgeTransport::fromStartOrigin() const {
  // The address is read anew on each request, so a page that has navigated to another origin loses
  // access at once. A deleted page counts as a mismatch.
  return page_ && hasOrigin(fromQ(page_->url()), fromQ(startOrigin_));
}

void BridgeTransport::call(int id, const QString& name, const QString& args) {
  // A refusal is emitted at once, so the page's call still ends instead of waiting for an answer.
  if (!fromStartOrigin() || !handler_) {
    emit finished(id, true, kRefused);
    return;
  }
  // The transport belongs to the page and can be deleted while an operation runs. The answer is
  // therefore posted to the UI thread and the pointer is tested there, just before the signal.
  QPointer<BridgeTransport> self(this);
  handler_->call(fromQ(name), fromQ(args), [self, id](std::optional<std::string> error) {
    postToUi([self, id, error = std::move(error)] {
      if (self) emit self->finished(id, error.has_value(), error ? toQ(*error) : QString());
    });
  });
}

void BridgeTransport::startDrag() {
  if (!dragByPage_ || !fromStartOrigin() || !window_) return;
  startUserMoveOrResize(window_);
}

void BridgeTransport::edit(const QString& action) {
  if (!fromStartOrigin()) return;
  // The engine's actions keep the page's own rules: its copy, cut and paste events run.
  if (action == QLatin1String("cut"))
    page_->triggerAction(QWebEnginePage::Cut);
  else if (action == QLatin1String("copy"))
    page_->triggerAction(QWebEnginePage::Copy);
  else if (action == QLatin1String("paste"))
    page_->triggerAction(QWebEnginePage::Paste);
}

void BridgeTransport::toggleMaximized() {
  if (!dragByPage_ || !fromStartOrigin() || !window_) return;
  qt::toggleMaximized(window_);
}

QString pageBridgeScript(const QString& startOrigin, const std::vector<std::string>& operations,
                         bool dragByPage) {
  // The channel library is read from the resources once, on first use, and shared by later
  // scripts.
  static const QString channelCode = [] {
    QFile file(":/qtwebchannel/qwebchannel.js");
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
  }();
  Json names = Json::array();
  for (const auto& name : operations) names.push_back(name);
  QString script = toQ(embedded::page_bridge_js);
  // Each replacement searches the whole text, including what earlier ones put in, so inserted text
  // must not contain a marker that is still to be replaced.
  script.replace("/*START_ORIGIN*/", toQ(jsonLiteral(fromQ(startOrigin))));
  script.replace("/*OPERATIONS*/", toQ(names.dump()));
  script.replace("/*QWEBCHANNEL*/", channelCode);
  script.replace("/*DRAG_BY_PAGE*/", dragByPage ? toQ(embedded::drag_by_page_js) : QString());
  return script;
}

}  // namespace kvx::qt
