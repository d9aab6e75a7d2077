#pragma once
// Start at login through an XDG autostart entry: kvx.desktop in the autostart folder of
// the user's configuration ($XDG_CONFIG_HOME/autostart, by default ~/.config/autostart).

#include <QString>
#include <optional>

#include "platform/login_start.h"

namespace kvx::qt {

class XdgAutostart : public LoginStart {
 public:
  // `program`: the absolute path of the program the entry starts. `folder`: where the
  // entry goes; empty for the user's autostart folder.
  explicit XdgAutostart(QString program, QString folder = {});

  bool enabled() override;
  // Throws PlatformError when the folder or the file cannot be written or removed, or the
  // path cannot be written in an entry (a line break in it).
  void setEnabled(bool enabled) override;

  QString entryPath() const;

 private:
  QString program_;
  QString folder_;
};

// The Exec value that starts `program` with no arguments, quoted and escaped as desktop
// entries need; no value when a desktop entry cannot name it.
std::optional<QString> desktopExec(const QString& program);

}  // namespace kvx::qt
