#pragma once
// The question before the user ends the program while downloads run. UI thread only.

#include <QString>

class QWidget;

namespace kvx::qt {

// Asks `question` with the answers "Quit" and "Keep downloading" (the default), or takes
// the test seam's answer; true for Quit.
bool askQuitOnUi(QWidget* parent, const QString& question);

}  // namespace kvx::qt
