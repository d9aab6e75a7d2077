/*
 * Runs the save dialog and remembers the chosen folder for the next time. askSavePathOnUi opens it
 * in the folder from saveDialogFolder, which hands the settings, the Downloads and home folders
 * and a directory test to the policy function.
 */
#include "adapters/qt/save_folder.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

#include "adapters/qt/settings_store.h"
#include "adapters/qt/string_utils.h"
#include "adapters/qt/test_hooks.h"
#include "policy/save_folder.h"

namespace kvx::qt {

QString saveDialogFolder() {
  return toQ(kvx::saveDialogFolder(
      settingsStore(), fromQ(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)),
      fromQ(QDir::homePath()), [](const std::string& path) { return QFileInfo(toQ(path)).isDir(); }));
}

void rememberSaveFolder(const QString& chosenPath) {
  // absolutePath() leaves out the file name: /data/new/a.zip keeps /data/new.
  keepSaveFolder(settingsStore(), fromQ(QFileInfo(chosenPath).absolutePath()));
}

QString askSavePathOnUi(QWidget* parent, const QString& suggestedName) {
  const QString folder = saveDialogFolder();
  QString path;
#ifdef KVX_TEST_HOOKS
  if (auto answer = testSaveDialogAnswer(fromQ(suggestedName), fromQ(folder))) {
    path = toQ(*answer);
  } else
#endif
  {
    path = QFileDialog::getSaveFileName(parent, QString(), QDir(folder).filePath(suggestedName));
  }
  // A cancelled dialog gives an empty path and leaves the remembered folder as it was.
  if (!path.isEmpty()) rememberSaveFolder(path);
  return path;
}

}  // namespace kvx::qt
