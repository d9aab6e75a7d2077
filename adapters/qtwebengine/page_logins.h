#pragma once
// The logins that the engine asks for while a page loads: a site's that answers with HTTP
// authentication (Basic, Digest), and the proxy's. Each is asked in the program's login
// dialog over the page's window, as a browser does; a declined question cancels the
// request, and the engine shows the server's or the proxy's refusal. The engine keeps
// what was given for the rest of the run, so a question comes again only after a
// refusal. Proxy logins are shared with the program's own downloads. UI thread only.

#include "platform/proxy.h"

class QWebEnginePage;
class QWidget;

namespace kvx::qt {

// `proxies` and `memory` may be null (no sharing: every proxy question is asked) and
// outlive the page.
void answerLogins(QWebEnginePage* page, QWidget* window, ProxyResolver* proxies,
                  ProxyLoginMemory* memory);

}  // namespace kvx::qt
