/*
 * Answers the updater's questions about this machine: whether policy allows updates, where their
 * files go, when the last check was, and how an installer is started. The folder is worked out
 * once in the constructor, so updateFolder needs no UI thread, while the two methods for the last
 * check reach the settings store through runOnUi.
 */
#include "adapters/qt/qt_updates.h"

#include <QDir>

#include "adapters/qt/dispatcher.h"
#include "adapters/qt/settings_store.h"
#include "adapters/qt/single_instance.h"
#include "adapters/qt/string_utils.h"
#include "policy/kept_values.h"
#include "update/policy_file.h"

#ifdef _WIN32
#include "adapters/win32/updates_windows.h"
#endif

namespace kvx::qt {

namespace {
constexpr const char* kLastCheckKey = "updates/lastCheck";
}

QtUpdateHost::QtUpdateHost(Log& log, std::string policyFile)
    : log_(log), policyFile_(std::move(policyFile)) {
  const QString folder = QDir(dataFolder()).filePath(QStringLiteral("updates"));
  QDir().mkpath(folder);
  folder_ = fromQ(folder);
}

bool QtUpdateHost::updatesAllowed() {
#ifdef _WIN32
  return win32::policyAllowsUpdates();
#else
  return policyFileAllowsUpdates(policyFile_, log_);
#endif
}

bool QtUpdateHost::installsUpdates() {
#ifdef _WIN32
  return true;
#else
  return false;
#endif
}

std::string QtUpdateHost::updateFolder() { return folder_; }

std::optional<std::int64_t> QtUpdateHost::lastCheck() {
  return runOnUi([] { return keptNumber(settingsStore().value(kLastCheckKey)); });
}

void QtUpdateHost::setLastCheck(std::int64_t secondsSince1970) {
  runOnUi([secondsSince1970] {
    // Kept as decimal text, which lastCheck() turns back into a number through keptNumber.
    settingsStore().setValue(kLastCheckKey, std::to_string(secondsSince1970));
  });
}

void QtUpdateHost::startInstaller(const std::string& path) {
#ifdef _WIN32
  win32::startUpdateInstaller(path, win32::programFolder());
#else
  // Goes with installsUpdates(), which answers false in the same builds.
  throw PlatformError("the package manager installs " + path);
#endif
}

}  // namespace kvx::qt
