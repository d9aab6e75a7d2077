/*
 * Turns starting at login on or off by writing or removing one desktop entry in an autostart
 * folder. The file is the only record of the setting: enabled() asks whether it exists.
 * desktopExec() quotes the program's path for the Exec line, and a path it cannot express stops
 * setEnabled() before the folder or file is touched.
 */
#include "adapters/qt/autostart_linux.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "adapters/qt/string_utils.h"
#include "platform/platform.h"

namespace kvx::qt {

namespace {
constexpr const char* kEntryName = "kvx.desktop";
}  // namespace

std::optional<QString> desktopExec(const QString& program) {
  // Quoted as one argument: ", `, $ and \ take a backslash inside the quotes; then the
  // value's own escapes double every backslash, and % is doubled so it is no field code.
  QString quoted = QStringLiteral("\"");
  for (const QChar c : program) {
    // A line break in the path would end the Exec line, so control characters are refused.
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) return std::nullopt;
    // The literal stands for two backslashes: "$" is written as \\$, which reads back as \$ and,
    // inside the quotes, as "$". A single backslash becomes four in the same way.
    if (c == u'"' || c == u'`' || c == u'$')
      quoted += QStringLiteral("\\\\") + c;
    else if (c == u'\\')
      quoted += QStringLiteral("\\\\\\\\");
    else if (c == u'%')
      quoted += QStringLiteral("%%");
    else
      quoted += c;
  }
  return quoted + u'"';
}

XdgAutostart::XdgAutostart(QString program, QString folder)
    : program_(std::move(program)), folder_(std::move(folder)) {
  if (folder_.isEmpty())
    folder_ = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
              QStringLiteral("/autostart");
}

QString XdgAutostart::entryPath() const {
  return QDir(folder_).filePath(QString::fromLatin1(kEntryName));
}

bool XdgAutostart::enabled() { return QFileInfo::exists(entryPath()); }

void XdgAutostart::setEnabled(bool enabled) {
  const QString path = entryPath();
  if (!enabled) {
    // An entry that is already gone counts as removed, so turning the setting off twice succeeds.
    if (QFile::exists(path) && !QFile::remove(path))
      throw PlatformError("cannot remove the autostart entry " + fromQ(path));
    return;
  }
  const auto exec = desktopExec(program_);
  if (!exec)
    throw PlatformError("the program's path cannot be named in an autostart entry: " +
                        fromQ(program_));
  if (!QDir().mkpath(folder_))
    throw PlatformError("cannot make the autostart folder " + fromQ(folder_));
  // One arg() call does not search the text it inserts, so percent signs in the path are left as
  // desktopExec() wrote them.
  const QString entry = QStringLiteral(
                            "[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=KVX\n"
                            "Icon=kvx\n"
                            "Exec=%1\n"
                            "Terminal=false\n"
                            "X-GNOME-Autostart-enabled=true\n")
                            .arg(*exec);
  // QSaveFile replaces the entry only at commit(), so a failed write leaves an earlier entry as it
  // was.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(entry.toUtf8()) < 0 || !file.commit())
    throw PlatformError("cannot write the autostart entry " + fromQ(path) + ": " +
                        fromQ(file.errorString()));
}

}  // namespace kvx::qt
