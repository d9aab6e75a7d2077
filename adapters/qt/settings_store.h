#pragma once
// The program's own settings file, settings.ini in its data folder (the folder that also
// holds the cookies, page storage and kvx.log): the store of every setting the program
// keeps across runs, each under a group of its own ("saveDialog/folder", ...). Each call
// opens the file anew, so the data folder of the moment counts; the file's own escaping
// turns an origin's "//" into one group separator, which loses nothing.

#include "platform/settings_store.h"

namespace kvx::qt {

class QtSettingsStore : public SettingsStore {
 public:
  std::optional<std::string> value(const std::string& key) override;
  void setValue(const std::string& key, const std::string& value) override;
  void remove(const std::string& key) override;
};

// The one store of the program. Needs the application name, and works before the
// QApplication exists.
SettingsStore& settingsStore();

}  // namespace kvx::qt
