/*
 * Turns libcurl's view of a transfer into what an error can carry: a short kind chosen from the
 * result code, and an address rebuilt from its scheme, host, port and path. The address is
 * assembled from parts, so whatever is not asked for stays out of it.
 */
#include "adapters/curl/curl_failures.h"

namespace kvx::curl {

std::string shownAddress(CURLU* url) {
  auto part = [url](CURLUPart which) {
    char* text = nullptr;
    std::string out;
    if (curl_url_get(url, which, &text, 0) == CURLUE_OK && text) out = text;
    // The text is libcurl's allocation and has been copied into `out` by now; a part the address
    // lacks yields an empty string.
    curl_free(text);
    return out;
  };
  std::string shown = part(CURLUPART_SCHEME) + "://" + part(CURLUPART_HOST);
  // Flags of 0 do not fill in a scheme's default port, so ":" appears only when the address names
  // a port itself.
  if (const auto port = part(CURLUPART_PORT); !port.empty()) shown += ":" + port;
  return shown + part(CURLUPART_PATH);
}

const char* kindOf(CURLcode code, bool redirected) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      // After a redirect the refused scheme is that of the new location, not of the request.
      return redirected ? "redirect" : "protocol";
    case CURLE_URL_MALFORMAT:
      return redirected ? "redirect" : "url";
    case CURLE_TOO_MANY_REDIRECTS:
      return "redirect";
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return "connect";
    case CURLE_OPERATION_TIMEDOUT:
      return "timeout";
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      return "read";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return "tls";
    default:
      return "protocol";
  }
}

}  // namespace kvx::curl
