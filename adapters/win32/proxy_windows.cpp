#include "adapters/win32/proxy_windows.h"

#include "base/windows_api.h"  // before winhttp.h, which needs its types

#include <winhttp.h>

#include <memory>
#include <vector>

#include "adapters/win32/wide_text.h"
#include "base/ascii.h"
#include "base/utf8_path.h"
#include "base/url.h"

namespace kvx::win32 {

namespace {

std::vector<std::string> entries(const std::string& list) {
  std::vector<std::string> out;
  std::string current;
  for (char c : list) {
    if (c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!current.empty()) out.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

std::string lower(std::string text) {
  for (char& c : text) c = asciiLower(c);
  return text;
}

// '*' matches any run of characters.
bool wildcardMatch(const std::string& pattern, const std::string& text) {
  std::size_t p = 0, t = 0, star = std::string::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::string narrow(const wchar_t* text) {
  return text ? utf8FromPath(std::filesystem::path(text)) : std::string();
}

struct GlobalText {
  LPWSTR text = nullptr;
  ~GlobalText() {
    if (text) GlobalFree(text);
  }
};

struct Session {
  HINTERNET handle;
  ~Session() {
    if (handle) WinHttpCloseHandle(handle);
  }
};

}  // namespace

std::string proxyFromList(const std::string& list, const std::string& scheme) {
  std::string plain;
  for (const std::string& entry : entries(list)) {
    const auto equals = entry.find('=');
    if (equals == std::string::npos) {
      if (plain.empty()) plain = entry;
      continue;
    }
    const std::string kind = lower(entry.substr(0, equals));
    const std::string where = entry.substr(equals + 1);
    if (where.empty()) continue;
    if (kind == lower(scheme)) return "http://" + where;
    if (kind == "socks" && plain.empty()) plain = "socks4a://" + where;
  }
  if (plain.empty() || plain.find("://") != std::string::npos) return plain;
  return "http://" + plain;
}

bool bypassed(const std::string& bypassList, const std::string& host) {
  const std::string name = lower(host);
  for (const std::string& entry : entries(bypassList)) {
    const std::string pattern = lower(entry);
    if (pattern == "<local>") {
      if (name.find('.') == std::string::npos) return true;
    } else if (wildcardMatch(pattern, name)) {
      return true;
    }
  }
  return false;
}

std::string WinHttpProxyResolver::proxyFor(const std::string& url) {
  const UriParts parts = splitUri(url);
  const std::string scheme = lower(std::string(parts.scheme));
  std::string host(parts.authority);
  if (const auto at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
  if (!host.empty() && host.front() == '[') {
    host = host.substr(1, host.find(']') - 1);
  } else if (const auto colon = host.rfind(':'); colon != std::string::npos) {
    host.erase(colon);
  }

  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG settings{};
  if (!WinHttpGetIEProxyConfigForCurrentUser(&settings)) return {};
  GlobalText proxyList{settings.lpszProxy};
  GlobalText bypassList{settings.lpszProxyBypass};
  GlobalText script{settings.lpszAutoConfigUrl};

  if (settings.fAutoDetect || settings.lpszAutoConfigUrl) {
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (settings.lpszAutoConfigUrl) {
      options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
      options.lpszAutoConfigUrl = settings.lpszAutoConfigUrl;
    } else {
      options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
      options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    options.fAutoLogonIfChallenged = TRUE;
    Session session{WinHttpOpen(L"KVX", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                WINHTTP_NO_PROXY_BYPASS, 0)};
    WINHTTP_PROXY_INFO info{};
    if (session.handle && WinHttpGetProxyForUrl(session.handle, widen(url).c_str(), &options, &info)) {
      GlobalText chosen{info.lpszProxy};
      GlobalText exceptions{info.lpszProxyBypass};
      if (info.dwAccessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY || !info.lpszProxy) return {};
      if (bypassed(narrow(info.lpszProxyBypass), host)) return {};
      return proxyFromList(narrow(info.lpszProxy), scheme);
    }
    // No script could be had: the list below, as WinHTTP's own clients do.
  }
  if (!settings.lpszProxy || bypassed(narrow(settings.lpszProxyBypass), host)) return {};
  return proxyFromList(narrow(settings.lpszProxy), scheme);
}

}  // namespace kvx::win32
