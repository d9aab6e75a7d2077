#include "adapters/qt/save_folder.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

#include "adapters/qt/settings_store.h"
#include "adapters/qt/string_utils.h"
#include "adapters/qt/test_hooks.h"

namespace kvx::qt {

namespace {

constexpr const char* kKey = "saveDialog/folder";

}  // namespace

QString saveDialogFolder() {
  const QString last = toQ(settingsStore().value(kKey).value_or(std::string()));
  if (!last.isEmpty() && QFileInfo(last).isDir()) return last;
  // Qt names ~/Downloads whether or not it exists, and the dialog given a folder that
  // does not exist opens in the working directory instead.
  const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  return !downloads.isEmpty() && QFileInfo(downloads).isDir() ? downloads : QDir::homePath();
}

void rememberSaveFolder(const QString& chosenPath) {
  const QString folder = QFileInfo(chosenPath).absolutePath();
  if (folder.isEmpty()) return;
  settingsStore().setValue(kKey, fromQ(folder));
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
  if (!path.isEmpty()) rememberSaveFolder(path);
  return path;
}

}  // namespace kvx::qt
