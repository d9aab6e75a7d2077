#pragma once
// Find in page: Ctrl+F opens a small bar over the top right of the page that finds as
// the user types, Enter and Shift+Enter go to the next and previous match, it shows
// "N of M", and Esc closes it and clears the marks. The page gets Ctrl+F first: one that
// handles it and prevents the default keeps its own search. UI thread only.

class QWebEngineView;
class QWidget;

namespace kvx::qt {

void addFindBar(QWidget* window, QWebEngineView* view);

}  // namespace kvx::qt
