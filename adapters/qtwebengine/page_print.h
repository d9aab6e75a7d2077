#pragma once
// Printing the page: window.print() and Ctrl+P (when the page leaves the key unhandled)
// open the system's print dialog; printing to a printer or to a PDF file follows, and a
// cancelled dialog prints nothing. UI thread only.

class QString;
class QWebEnginePage;
class QWebEngineView;
class QWidget;

namespace kvx::qt {

void addPrinting(QWidget* window, QWebEngineView* view);

// The engine lets window.print() return before it even reports the call, so the page's
// window.print() is a prompt of ours, which the page waits for as a browser's print waits
// for its dialog. Called with every prompt of `page`: true when `message` was that call's,
// and then only after the print dialog has closed.
bool printFromScript(QWebEnginePage* page, const QString& message);

}  // namespace kvx::qt
