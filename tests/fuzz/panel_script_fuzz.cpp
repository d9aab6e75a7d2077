// The panel script for entries whose names and statuses come from the input (split at
// line breaks: name, status, name, status, ...; the first bytes give the figures).
// The markup stands in one string literal: it parses back, holds no raw line break and
// no "</script", and the texts add no tag of their own.

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "downloads/download_status.h"
#include "downloads/form_body.h"
#include "downloads/panel_script.h"
#include "fuzz_check.h"

namespace {

constexpr std::string_view kLiteralStart = "p.innerHTML = ";
constexpr std::string_view kTail = ";\n})();\n";

std::string markupOf(const std::string& script) {
  using kvx::fuzz::check;
  auto start = script.find(kLiteralStart);
  check(start != std::string::npos, "the build script sets the markup");
  start += kLiteralStart.size();
  check(script.size() >= start + kTail.size() &&
            script.compare(script.size() - kTail.size(), kTail.size(), kTail) == 0,
        "the build script ends with its tail");
  const std::string literal = script.substr(start, script.size() - kTail.size() - start);
  check(literal.find_first_of("\r\n") == std::string::npos, "the literal holds no raw line break");
  check(literal.find("\xE2\x80\xA8") == std::string::npos &&
            literal.find("\xE2\x80\xA9") == std::string::npos,
        "the literal holds no raw line or paragraph separator");
  std::string lower(literal);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  check(lower.find("</script") == std::string::npos, "the literal holds no \"</script\"");
  kvx::Json parsed;
  try {
    parsed = kvx::Json::parse(literal);
  } catch (const kvx::Json::exception&) {
    check(false, "the literal parses as one string");
  }
  check(parsed.is_string(), "the literal is a string");
  return parsed.get<std::string>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kvx;
  if (size < 8) return 0;
  std::int32_t percent;
  float loaded, total;
  std::memcpy(&percent, data, 4);
  std::uint16_t a, b;
  std::memcpy(&a, data + 4, 2);
  std::memcpy(&b, data + 6, 2);
  loaded = a / 16.0f;
  total = (b & 1) ? 0.0f : b / 16.0f;
  const std::string texts(reinterpret_cast<const char*>(data + 8), size - 8);

  PanelEntries entries, plain;
  std::size_t at = 0;
  while (at <= texts.size() && entries.size() < 8) {
    auto nameEnd = std::min(texts.find('\n', at), texts.size());
    auto statusEnd = std::min(texts.find('\n', nameEnd + 1), texts.size());
    DownloadEntry entry{texts.substr(at, nameEnd - at),
                        percent,
                        loaded,
                        total,
                        nameEnd < texts.size() ? texts.substr(nameEnd + 1, statusEnd - nameEnd - 1)
                                               : std::string("Starting..."),
                        {},
                        false,
                        {}};
    DownloadEntry neutral = entry;
    neutral.name = "n";
    // The statuses with a look of their own keep it; any other text reads as "s".
    const bool ownLook = statusLook(entry.status).kind == StatusKind::Notice;
    neutral.status = entry.status.empty() || ownLook ? entry.status : "s";
    entries.emplace_back("id" + std::to_string(entries.size()), entry);
    plain.emplace_back("id" + std::to_string(plain.size()), neutral);
    at = statusEnd + 1;
  }
  const auto markup = markupOf(panelScript(entries));
  const auto neutral = markupOf(panelScript(plain));
  fuzz::check(std::count(markup.begin(), markup.end(), '<') ==
                  std::count(neutral.begin(), neutral.end(), '<'),
              "names and statuses add no tag");
  for (const auto& [id, entry] : entries)
    if (isValidUtf8(entry.name) && entry.name.find_first_of("&<>\"'") == std::string::npos)
      fuzz::check(markup.find(entry.name) != std::string::npos, "the name stands in the markup");
  return 0;
}
