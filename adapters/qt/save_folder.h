#pragma once
// The folder the save dialog opens in: the user's Downloads folder at first, then the
// folder chosen last, kept across runs in the program's data folder. UI thread only.

#include <QString>

class QWidget;

namespace kvx::qt {

QString saveDialogFolder();
// Remembers the folder of a path the user chose in the save dialog.
void rememberSaveFolder(const QString& chosenPath);

// The save dialog (or the test seam's answer) opening in saveDialogFolder(); the chosen
// path, or the empty text when cancelled. Remembers the chosen folder.
QString askSavePathOnUi(QWidget* parent, const QString& suggestedName);

}  // namespace kvx::qt
