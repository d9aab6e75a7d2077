#include "adapters/qt/program_icon.h"

#include <QApplication>
#include <QIcon>

#include "adapters/qt/string_utils.h"
#include "app/resources.h"
#include "tray/tray_icon.h"

namespace kvx::qt {

namespace {
constexpr const char* kThemeName = "kvx";  // the Icon= of the desktop entry
}

QIcon programIcon() {
  const QIcon fallback(toQ(resource_path(kPlainTrayImage)));
  return QIcon::fromTheme(QString::fromLatin1(kThemeName), fallback);
}

void useProgramIcon() {
#ifndef _WIN32
  // Without it every window shows the toolkit's generic icon.
  QApplication::setWindowIcon(programIcon());
#endif
}

}  // namespace kvx::qt
