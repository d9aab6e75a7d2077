#pragma once
// The one place where core and Qt types meet.

#include <QString>
#include <string>
#include <string_view>

namespace kvx::qt {

inline QString toQ(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
inline std::string fromQ(const QString& s) { return s.toStdString(); }

}  // namespace kvx::qt
