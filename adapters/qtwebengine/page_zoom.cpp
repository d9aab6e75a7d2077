/*
 * Turns zoom keys and Ctrl+wheel into steps of one shared level and applies it to the pages. A
 * window's event filter finds the direction, step() moves the shared level, and the level's change
 * signal sets the factor on each page that listens, the one that took the input included. The
 * level comes from the settings on first use and is written back on each change. The window that
 * took the input also shows the new level for a moment.
 */
#include "adapters/qtwebengine/page_zoom.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWheelEvent>
#include <cmath>
#include <optional>

#include "adapters/qt/settings_store.h"
#include "adapters/qt/string_utils.h"
#include "policy/zoom.h"

namespace kvx::qt {

namespace {

constexpr int kZoomHintMs = 1500;

// The one level of the program; each window's page follows it.
class ZoomLevel : public QObject {
  Q_OBJECT

 public:
  // Never deleted, so no destructor of it runs while the program's statics are torn down.
  static ZoomLevel& instance() {
    static auto* level = new ZoomLevel;
    return *level;
  }
  qreal value() const { return value_; }
  void set(qreal value) {
    // An unchanged level is neither written nor signalled. Otherwise the value is stored before
    // the signal, so a slot that reads value() gets the new one.
    if (value == value_) return;
    value_ = value;
    keepZoomLevel(settingsStore(), value_);
    emit changed(value_);
  }

 signals:
  void changed(qreal value);

 private:
  ZoomLevel() : value_(keptZoomLevel(settingsStore())) {}
  qreal value_;
};

// The toolkit's codes of these keys are their characters.
static_assert(Qt::Key_Plus == '+' && Qt::Key_Equal == '=' && Qt::Key_Minus == '-' &&
              Qt::Key_Underscore == '_' && Qt::Key_0 == '0');

std::optional<int> zoomDirection(const QKeyEvent& event) {
  const auto mods = event.modifiers();
  // Shift is not passed on, since many keyboards need it to type a plus.
  return kvx::zoomDirection(event.key(), {.control = bool(mods & Qt::ControlModifier),
                                          .alt = bool(mods & Qt::AltModifier),
                                          .meta = bool(mods & Qt::MetaModifier)});
}

class ZoomKeys : public QObject {
 public:
  ZoomKeys(QWidget* window, QWebEngineView* view)
      : QObject(window), window_(window), view_(view), page_(view->page()) {
    hint_ = new QLabel(window);
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setStyleSheet(QStringLiteral(
        "QLabel { background: rgba(40, 40, 45, 230); color: white; border-radius: 6px;"
        " padding: 6px 14px; font-size: 14px; }"));
    hint_->hide();
    hideHint_.setSingleShot(true);
    hideHint_.setInterval(kZoomHintMs);
    connect(&hideHint_, &QTimer::timeout, hint_, &QWidget::hide);
    page_->setZoomFactor(ZoomLevel::instance().value());
    connect(&ZoomLevel::instance(), &ZoomLevel::changed, this, [this](qreal level) {
      if (page_) page_->setZoomFactor(level);
    });
    // A page of another site starts at the engine's default again.
    connect(page_, &QWebEnginePage::loadFinished, this, [this] {
      if (page_ && page_->zoomFactor() != ZoomLevel::instance().value())
        page_->setZoomFactor(ZoomLevel::instance().value());
    });
    window->installEventFilter(this);
    view->installEventFilter(this);
    // An input widget that is already there sends no ChildAdded any more. Installing the same
    // filter twice on an object still runs it once.
    if (auto* proxy = view->focusProxy()) proxy->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
        // Keys reach the window only when the page left them unhandled.
        if (watched == window_) {
          if (auto direction = zoomDirection(*static_cast<QKeyEvent*>(event))) {
            step(*direction);
            return true;
          }
        }
        break;
      case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (watched != window_ && (wheel->modifiers() & Qt::ControlModifier)) {
          const int notches = wheel_.turn(wheel->angleDelta().y());
          // A result of 2 steps up twice and -1 steps down once; 0 changes nothing, yet the event
          // is still consumed.
          for (int i = 0; i < std::abs(notches); ++i) step(notches > 0 ? 1 : -1);
          return true;  // the engine would zoom on its own, and forget the level
        }
        break;
      }
      case QEvent::ChildAdded:
        // The engine puts its widget that takes the input into the view when it has one.
        if (watched == view_)
          if (auto* child = static_cast<QChildEvent*>(event)->child(); child->isWidgetType())
            child->installEventFilter(this);
        break;
      default:
        break;
    }
    return false;
  }

 private:
  void step(int direction) {
    ZoomLevel::instance().set(nextZoomLevel(ZoomLevel::instance().value(), direction));
    // Shown even when the level did not move, so a key press at the end of the range still gets an
    // answer.
    showHint();
  }

  void showHint() {
    hint_->setText(toQ(zoomHint(ZoomLevel::instance().value())));
    // Sized before it is placed, as the centring needs the new width: a window of 800 and a label
    // of 60 give x = 370.
    hint_->adjustSize();
    hint_->move((window_->width() - hint_->width()) / 2, 24);
    hint_->show();
    hint_->raise();
    // Starts the time afresh if it is running: steps at 0 and 1000 ms hide the label at 2500 ms.
    hideHint_.start();
  }

  QWidget* window_;
  QPointer<QWebEngineView> view_;
  QPointer<QWebEnginePage> page_;  // gone before the view when the window is disposed
  QLabel* hint_;
  QTimer hideHint_;
  ZoomWheel wheel_;
};

}  // namespace

void addPageZoom(QWidget* window, QWebEngineView* view) { new ZoomKeys(window, view); }

}  // namespace kvx::qt

#include "page_zoom.moc"
