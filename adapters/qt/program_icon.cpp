#include "adapters/qt/program_icon.h"

#include <QApplication>
#include <QIcon>

#include "adapters/qt/string_utils.h"

namespace kvx::qt {

namespace {
constexpr const char* kThemeName = "kvx";  // the Icon= of the desktop entry
}

QIcon programIcon(const std::string& fallbackFile) {
  const QIcon fallback(toQ(fallbackFile));
  return QIcon::fromTheme(QString::fromLatin1(kThemeName), fallback);
}

void useProgramIcon(const std::string& fallbackFile) {
#ifndef _WIN32
  // Without it every window shows the toolkit's generic icon.
  QApplication::setWindowIcon(programIcon(fallbackFile));
#else
  (void)fallbackFile;
#endif
}

}  // namespace kvx::qt
