/*
 * Reads and writes text settings through a QSettings object that lives for a single call, so
 * nothing is cached between calls and a change is synced to the file before the call returns.
 */
#include "adapters/qt/settings_store.h"

#include <QSettings>
#include <QStandardPaths>

#include "adapters/qt/string_utils.h"

namespace kvx::qt {

namespace {

QSettings settingsFile() {
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  // QSettings can be neither copied nor moved; returning the temporary directly relies on C++17's
  // guaranteed elision, so a named local would not compile.
  return QSettings(dir + QStringLiteral("/settings.ini"), QSettings::IniFormat);
}

}  // namespace

std::optional<std::string> QtSettingsStore::value(const std::string& key) {
  const QVariant value = settingsFile().value(toQ(key));
  // A key stored with empty text is still valid and gives an empty string, so callers can tell it
  // from an absent key.
  if (!value.isValid()) return std::nullopt;
  return fromQ(value.toString());
}

void QtSettingsStore::setValue(const std::string& key, const std::string& value) {
  QSettings settings = settingsFile();
  settings.setValue(toQ(key), toQ(value));
  settings.sync();
}

void QtSettingsStore::remove(const std::string& key) {
  QSettings settings = settingsFile();
  settings.remove(toQ(key));
  settings.sync();
}

SettingsStore& settingsStore() {
  static QtSettingsStore store;
  return store;
}

}  // namespace kvx::qt
