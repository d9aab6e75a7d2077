/*
 * Joins the certificates libcurl trusts by default and those of an extra file into one PEM text.
 * The extra file is read first, and a failure there ends the call with an error. A system bundle
 * that cannot be found or read only leaves its part empty.
 */
#include "adapters/curl/ca_bundle.h"

#include <curl/curl.h>

#include <fstream>
#include <sstream>

namespace kvx::curl {
namespace {

std::string readFile(const std::string& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  ok = static_cast<bool>(in) || in.eof();
  return text.str();
}

std::string systemCaBundlePath() {
  std::string path;
#if LIBCURL_VERSION_NUM >= 0x075400
  if (CURL* probe = curl_easy_init()) {
    char* info = nullptr;
    // The path belongs to the probe handle, so it is copied before the cleanup.
    if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &info) == CURLE_OK && info) path = info;
    curl_easy_cleanup(probe);
  }
#endif
  return path;
}

}  // namespace

std::shared_ptr<const std::string> caBundleWith(const std::string& extraCaBundle,
                                                std::string& error) {
  bool ok = false;
  std::string extra = readFile(extraCaBundle, ok);
  if (!ok || extra.empty()) {
    error = "cannot read the CA bundle \"" + extraCaBundle + "\"";
    return nullptr;
  }
  std::string combined;
  if (const auto system = systemCaBundlePath(); !system.empty()) {
    bool systemOk = false;
    combined = readFile(system, systemOk);
    if (!systemOk) combined.clear();
  }
  // The line break keeps the extra file's first line apart from a system bundle that ends without
  // one.
  combined += "\n";
  combined += extra;
  return std::make_shared<const std::string>(std::move(combined));
}

}  // namespace kvx::curl
