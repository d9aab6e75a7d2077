#pragma once
// The question before a page with unsaved work is left (its beforeunload): the program's
// own dialog in place of the engine's. UI thread only.

#include <QString>

class QWidget;

namespace kvx::qt {

// The text the engine hands to the page's confirm hook for a beforeunload question.
QString engineLeaveQuestion();

// Asks whether to leave the page, with the answers "Leave" and "Stay" (the default), or
// takes the test seam's answer; true for Leave.
bool askLeaveOnUi(QWidget* parent);

}  // namespace kvx::qt
