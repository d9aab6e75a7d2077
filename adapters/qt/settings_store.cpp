/*
 * Opens settings.ini in the AppDataLocation folder as a new INI-format QSettings on each call.
 */
#include "adapters/qt/settings_store.h"

#include <QStandardPaths>

namespace kvx::qt {

QSettings settingsStore() {
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  return QSettings(dir + QStringLiteral("/settings.ini"), QSettings::IniFormat);
}

}  // namespace kvx::qt
