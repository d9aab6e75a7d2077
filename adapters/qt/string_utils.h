#pragma once
// The one place where core and Qt types meet.

#include <QString>
#include <QUrl>
#include <string>
#include <string_view>

namespace kvx::qt {

inline QString toQ(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
inline std::string fromQ(const QString& s) { return s.toStdString(); }
// An address as the core reads it: fully encoded, hosts in punycode.
inline std::string fromQ(const QUrl& url) { return url.toString(QUrl::FullyEncoded).toStdString(); }

}  // namespace kvx::qt
