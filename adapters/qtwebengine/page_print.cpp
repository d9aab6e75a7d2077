#include "adapters/qtwebengine/page_print.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QRegularExpression>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <memory>

#include "adapters/qt/string_utils.h"
#include "adapters/qt/test_hooks.h"

namespace kvx::qt {

namespace {

const QString kPrintPrompt = QStringLiteral("kvx:print");
const QString kPrintingName = QStringLiteral("kvx-printing");

// The page's own prompt is taken before the page can replace it.
const QString kPrintScript = QStringLiteral(R"({
  const ask = window.prompt;
  window.print = { print() { ask.call(window, "%1"); } }.print;
})").arg(kPrintPrompt);

}  // namespace

class Printing : public QObject {
 public:
  Printing(QWidget* window, QWebEngineView* view)
      : QObject(window), window_(window), view_(view), page_(view->page()) {
    setObjectName(kPrintingName);
    QWebEngineScript script;
    script.setName(QStringLiteral("kvx-print"));
    script.setSourceCode(kPrintScript);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    page_->scripts().insert(script);
    // The dialog is modal: open it once the engine's call has returned.
    connect(view, &QWebEngineView::printRequested, this,
            [this] { QTimer::singleShot(0, this, [this] { print(); }); });
    connect(view, &QWebEngineView::printFinished, this, [this](bool) { printer_.reset(); });
    connect(view, &QWebEngineView::pdfPrintingFinished, this,
            [this](const QString&, bool) { printer_.reset(); });
    window->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_ && event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->key() == Qt::Key_P &&
          (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier |
                               Qt::ShiftModifier)) == Qt::ControlModifier) {
        print();
        return true;
      }
    }
    return false;
  }

  void print() {
    // One print at a time: the engine refuses a second one while the first runs.
    if (printer_ || !view_ || !page_) return;
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // The dialog offers "<title>.pdf" in the home folder for a PDF file.
    QString name = page_->title().trimmed();
    name.replace(QRegularExpression(QStringLiteral("[/\\\\:*?\"<>|]")), QStringLiteral("-"));
    printer->setDocName(name.isEmpty() ? QStringLiteral("page") : name);
    if (!ask(*printer) || !page_) return;
    printer_ = std::move(printer);
    if (printer_->outputFormat() == QPrinter::PdfFormat && !printer_->outputFileName().isEmpty()) {
      // The engine's own PDF keeps the text as text; printing through QPrinter would
      // draw every page as a picture.
      view_->printToPdf(printer_->outputFileName(), printer_->pageLayout());
    } else {
      view_->print(printer_.get());
    }
  }

  // Fills in the printer as the user chose; false when the dialog was cancelled.
  bool ask(QPrinter& printer) {
#ifdef KVX_TEST_HOOKS
    if (auto answer = testPrintAnswer(fromQ(page_->title()))) {
      if (answer->empty()) return false;
      printer.setOutputFormat(QPrinter::PdfFormat);
      printer.setOutputFileName(toQ(*answer));
      return true;
    }
#endif
    // The window may go away while the dialog's loop runs (the page toggled the frame, the
    // program ended), taking the dialog and this object with it.
    QPointer<Printing> self(this);
    QPointer<QPrintDialog> dialog = new QPrintDialog(&printer, window_);
    dialog->setWindowTitle(QStringLiteral("Print"));
    const bool accepted = dialog->exec() == QDialog::Accepted;
    if (!self || !dialog) return false;
    delete dialog;
    return accepted && view_ && page_;
  }

 private:
  QWidget* window_;
  QPointer<QWebEngineView> view_;
  QPointer<QWebEnginePage> page_;      // gone before the view when the window is disposed
  std::unique_ptr<QPrinter> printer_;  // lives until the engine has finished with it
};

void addPrinting(QWidget* window, QWebEngineView* view) { new Printing(window, view); }

bool printFromScript(QWebEnginePage* page, const QString& message) {
  if (message != kPrintPrompt) return false;
  QWebEngineView* view = QWebEngineView::forPage(page);
  QWidget* window = view ? view->window() : nullptr;
  auto* printing = window ? dynamic_cast<Printing*>(window->findChild<QObject*>(
                                kPrintingName, Qt::FindDirectChildrenOnly))
                          : nullptr;
  if (printing) printing->print();  // its dialog's loop runs while the page waits
  return true;
}

}  // namespace kvx::qt
