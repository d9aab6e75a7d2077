#pragma once
// The logins that the engine asks for while a page loads: a site's that answers with HTTP
// authentication (Basic, Digest), and the proxy's. Each is asked in the program's login
// dialog over the page's window, as a browser does; a declined question cancels the
// request, and the engine shows the server's or the proxy's refusal. The engine keeps
// what was given for the rest of the run, so a question comes again only after a
// refusal. The logins are shared with the program's own downloads: a proxy's is asked once
// for both, and a site's goes with the downloads from that site. UI thread only.

#include "platform/proxy.h"

class QWebEnginePage;
class QWidget;

namespace kvx::qt {

// `proxies`, `proxyLogins` and `siteLogins` may be null (nothing shared) and outlive the
// page.
void answerLogins(QWebEnginePage* page, QWidget* window, ProxyResolver* proxies,
                  ProxyLoginMemory* proxyLogins, SiteLoginMemory* siteLogins);

}  // namespace kvx::qt
