#pragma once
// Downloads that a page starts through its links (a[download], area[download]) in a burst
// wait their turn. The web engine drops, without a word to the program or the page, what
// one frame starts beyond ten within a second; this script, run in every frame before the
// frame's own, lets such clicks through at most that fast and holds the rest back in
// order, so each one reaches the save dialog. UI thread only.

class QWebEnginePage;

namespace kvx::qt {

// Adds the script to `page`'s scripts.
void paceDownloads(QWebEnginePage* page);

}  // namespace kvx::qt
