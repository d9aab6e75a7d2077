/*
 * Adds a search bar that floats over the top right corner of a window and drives the page's own
 * text search. Event filters on the window and the text field open, move and close it, and typing
 * or the arrow buttons start a search. The engine reports its result later through a signal, which
 * fills in the count. Closing the bar removes the marks and gives the focus back to the view.
 */
#include "adapters/qtwebengine/find_bar.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>
#include <QWebEngineView>

namespace kvx::qt {

namespace {

// From the window's top and right edges: clear of the resize grips and the scroll bar.
constexpr int kFindBarMargin = 20;

// The bar is a child of the window but in no layout, so it lies over the page and has to be
// positioned by hand.
class FindBar : public QFrame {
 public:
  FindBar(QWidget* window, QWebEngineView* view)
      : QFrame(window), window_(window), view_(view), page_(view->page()) {
    setObjectName(QStringLiteral("findBar"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(245, 245, 245));
    palette.setColor(QPalette::WindowText, QColor(20, 20, 20));
    setPalette(palette);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 4, 4);
    layout->setSpacing(4);
    edit_ = new QLineEdit(this);
    edit_->setPlaceholderText(QStringLiteral("Find in page"));
    edit_->setMinimumWidth(200);
    count_ = new QLabel(this);
    count_->setMinimumWidth(64);
    count_->setAlignment(Qt::AlignCenter);
    auto* previous = button(QStringLiteral("\u2191"), QStringLiteral("Previous match"));
    auto* next = button(QStringLiteral("\u2193"), QStringLiteral("Next match"));
    auto* close = button(QStringLiteral("\u2715"), QStringLiteral("Close"));
    layout->addWidget(edit_);
    layout->addWidget(count_);
    layout->addWidget(previous);
    layout->addWidget(next);
    layout->addWidget(close);
    // Hidden explicitly, since a child widget would otherwise appear together with its window.
    hide();

    connect(edit_, &QLineEdit::textChanged, this, [this] { find(false); });
    connect(previous, &QToolButton::clicked, this, [this] { find(true); });
    connect(next, &QToolButton::clicked, this, [this] { find(false); });
    connect(close, &QToolButton::clicked, this, [this] { finish(); });
    connect(view->page(), &QWebEnginePage::findTextFinished, this,
            [this](const QWebEngineFindTextResult& result) { showCount(result); });
    // A new document has none of the old marks.
    connect(view->page(), &QWebEnginePage::loadStarted, this, [this] {
      // Without this test each page load would move the keyboard focus to the view, even with the
      // bar closed.
      if (isVisible()) finish();
    });
    // The field's filter serves Escape and Return; the window's serves Ctrl+F and resizing.
    edit_->installEventFilter(this);
    window->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    // Accepting the override makes the toolkit deliver Escape as an ordinary key press instead of
    // triggering a shortcut. That key press then comes through this filter again and closes the
    // bar below.
    if (watched == edit_ && event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      event->accept();  // the bar's, not full screen's
      return false;
    }
    // The shortcut needs Ctrl alone: with Shift held too, the masked modifiers hold two flags and
    // the comparison fails.
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (watched == edit_) {
        if (key->key() == Qt::Key_Escape) {
          finish();
          return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
          // Shift with Return searches backward.
          find(key->modifiers() & Qt::ShiftModifier);
          return true;
        }
      } else if (watched == window_ && key->key() == Qt::Key_F &&
                 (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier |
                                      Qt::ShiftModifier)) == Qt::ControlModifier) {
        // Here only when the page did not take the key itself.
        open();
        return true;
      }
    } else if (watched == window_ && event->type() == QEvent::Resize && isVisible()) {
      // A hidden bar is not moved, because opening it places it anyway.
      place();
    }
    return false;
  }

 private:
  QToolButton* button(const QString& text, const QString& tip) {
    auto* b = new QToolButton(this);
    b->setText(text);
    b->setToolTip(tip);
    b->setAutoRaise(true);
    // Clicking a button leaves the focus in the text field, so typing and Return go on working.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
  }

  // Also serves when the bar is already open: the old text is selected, ready to be typed over,
  // and is searched for again.
  void open() {
    place();
    show();
    raise();
    edit_->setFocus(Qt::ShortcutFocusReason);
    edit_->selectAll();
    if (!edit_->text().isEmpty()) find(false);
  }

  // The size is settled first because the position depends on it. In a window 1000 wide, a bar 350
  // wide goes to x = 1000 - 350 - 20 = 630 and y = 20.
  void place() {
    adjustSize();
    move(window_->width() - width() - kFindBarMargin, kFindBarMargin);
  }

  void find(bool backward) {
    if (!page_) return;
    const QString text = edit_->text();
    // An empty search removes the marks, and the count is cleared here without waiting for a
    // result.
    if (text.isEmpty()) {
      page_->findText(QString());
      count_->clear();
      return;
    }
    page_->findText(text, backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags());
  }

  void showCount(const QWebEngineFindTextResult& result) {
    // A result can arrive after the field has been emptied, and its count would then belong to no
    // text.
    if (edit_->text().isEmpty()) {
      count_->clear();
      return;
    }
    count_->setText(
        QStringLiteral("%1 of %2").arg(result.activeMatch()).arg(result.numberOfMatches()));
  }

  void finish() {
    hide();
    count_->clear();
    // The bar itself is closed first, so it disappears even when the page or view has gone.
    if (!page_ || !view_) return;
    page_->findText(QString());  // clears the marks
    view_->setFocus(Qt::OtherFocusReason);
  }

  // A plain pointer is enough, as the window is the bar's parent and deletes it.
  QWidget* window_;
  QPointer<QWebEngineView> view_;
  QPointer<QWebEnginePage> page_;  // gone before the view when the window is disposed
  QLineEdit* edit_;
  QLabel* count_;
};

}  // namespace

// The window owns the bar, so no pointer is kept. The view must already have its final page,
// because the bar connects to that page once and does not follow a later change.
void addFindBar(QWidget* window, QWebEngineView* view) { new FindBar(window, view); }

}  // namespace kvx::qt
