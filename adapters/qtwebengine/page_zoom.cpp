#include "adapters/qtwebengine/page_zoom.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWheelEvent>
#include <array>
#include <cmath>
#include <optional>

#include "adapters/qt/settings_store.h"

namespace kvx::qt {

namespace {

constexpr const char* kZoomSetting = "page/zoom";
// The steps browsers take.
constexpr std::array<qreal, 17> kZoomLevels{0.25, 0.33, 0.5,  0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                            1.25, 1.5,  1.75, 2.0,  2.5,  3.0, 4.0, 5.0};
constexpr int kZoomHintMs = 1500;
constexpr int kNotch = 120;  // QWheelEvent's angle delta of one wheel notch

// The one level of the program; each window's page follows it.
class ZoomLevel : public QObject {
  Q_OBJECT

 public:
  static ZoomLevel& instance() {
    static auto* level = new ZoomLevel;
    return *level;
  }
  qreal value() const { return value_; }
  void set(qreal value) {
    if (value == value_) return;
    value_ = value;
    QSettings settings = settingsStore();
    settings.setValue(kZoomSetting, value_);
    settings.sync();
    emit changed(value_);
  }

 signals:
  void changed(qreal value);

 private:
  ZoomLevel() {
    bool ok = false;
    const qreal kept = settingsStore().value(kZoomSetting).toDouble(&ok);
    // A hand-edited file may hold anything: only a level of our own counts.
    for (qreal level : kZoomLevels)
      if (ok && std::abs(level - kept) < 1e-6) value_ = level;
  }
  qreal value_ = 1.0;
};

// +1, -1 or 0 (reset) for a zoom key; nothing for any other key.
std::optional<int> zoomDirection(const QKeyEvent& event) {
  const auto mods = event.modifiers();
  if (!(mods & Qt::ControlModifier) || (mods & (Qt::AltModifier | Qt::MetaModifier)))
    return std::nullopt;
  switch (event.key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      return 1;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
      return -1;
    case Qt::Key_0:
      return 0;
    default:
      return std::nullopt;
  }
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
          // A step per notch; a touchpad sends a notch in many small parts.
          wheelDelta_ += wheel->angleDelta().y();
          while (std::abs(wheelDelta_) >= kNotch) {
            const int direction = wheelDelta_ > 0 ? 1 : -1;
            wheelDelta_ -= direction * kNotch;
            step(direction);
          }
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
    showHint();
  }

  void showHint() {
    hint_->setText(QStringLiteral("%1 %").arg(qRound(ZoomLevel::instance().value() * 100)));
    hint_->adjustSize();
    hint_->move((window_->width() - hint_->width()) / 2, 24);
    hint_->show();
    hint_->raise();
    hideHint_.start();
  }

  QWidget* window_;
  QPointer<QWebEngineView> view_;
  QPointer<QWebEnginePage> page_;  // gone before the view when the window is disposed
  QLabel* hint_;
  QTimer hideHint_;
  int wheelDelta_ = 0;
};

}  // namespace

qreal nextZoomLevel(qreal current, int direction) {
  if (direction == 0) return 1.0;
  if (direction > 0) {
    for (qreal level : kZoomLevels)
      if (level > current + 1e-6) return level;
    return kZoomLevels.back();
  }
  for (auto it = kZoomLevels.rbegin(); it != kZoomLevels.rend(); ++it)
    if (*it < current - 1e-6) return *it;
  return kZoomLevels.front();
}

void addPageZoom(QWidget* window, QWebEngineView* view) { new ZoomKeys(window, view); }

}  // namespace kvx::qt

#include "page_zoom.moc"
