#pragma once
// The system's proxies for the program's own HTTP client, through Qt's reading of them
// (libproxy on Linux: the environment, the desktop's settings, PAC; the Windows build uses
// adapters/win32's WinHTTP reading, which its tests run), and the program's login dialog,
// which proxies and sites that ask for HTTP authentication get.

#include <QString>
#include <optional>

#include "platform/proxy.h"

class QWidget;

namespace kvx::qt {

class QtProxyResolver : public ProxyResolver {
 public:
  std::string proxyFor(const std::string& url) override;
};

// The words of the question for `proxy`'s login; `again` after a refusal.
QString proxyLoginQuestion(const std::string& proxy, bool again);

// Asks `question` in a modal dialog of the program ("KVX") with a user name and a password
// field, over `parent` when there is one. No value when the user declines. UI thread.
std::optional<Login> askLogin(const QString& question, QWidget* parent = nullptr);

// askLogin for the program's own downloads, from their threads.
class QtProxyLoginDialog : public ProxyLoginDialog {
 public:
  std::optional<Login> ask(const std::string& proxy, bool again) override;
};

}  // namespace kvx::qt
