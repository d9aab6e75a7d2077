#pragma once
// Printing the page: window.print() and Ctrl+P (when the page leaves the key unhandled)
// open the system's print dialog; printing to a printer or to a PDF file follows, and a
// cancelled dialog prints nothing. UI thread only.

class QWebEngineView;
class QWidget;

namespace kvx::qt {

void addPrinting(QWidget* window, QWebEngineView* view);

}  // namespace kvx::qt
