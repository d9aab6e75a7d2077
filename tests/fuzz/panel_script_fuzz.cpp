// The panel script for entries whose names and statuses come from the input (split at
// line breaks: name, status, name, status, ...; the first bytes give the figures and the
// state).
// The script is the page script called with one JSON array: ASCII only, no raw line
// break, no "<"; it parses back to the names as they are, and the texts change nothing
// but themselves: an item has the bar, colour and control that a harmless text would give
// it in the same state, whatever state the text names.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/json.h"
#include "downloads/form_body.h"
#include "downloads/panel_script.h"
#include "fuzz_check.h"
#include "panel_js.h"

namespace {

kvx::Json itemsOf(const std::string& script) {
  using kvx::fuzz::check;
  const std::string_view head = kvx::embedded::panel_js;
  constexpr std::string_view kTail = ");\n";
  check(script.size() >= head.size() + 1 + kTail.size() && script.starts_with(head) &&
            script[head.size()] == '(' && script.ends_with(kTail),
        "the script calls the page script");
  const std::string data = script.substr(head.size() + 1, script.size() - head.size() - 4);
  check(std::all_of(data.begin(), data.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\n'; }),
        "the data is ASCII on one line");
  check(data.find('<') == std::string::npos, "the data holds no \"<\"");
  kvx::Json parsed;
  try {
    parsed = kvx::Json::parse(data);
  } catch (const kvx::Json::exception&) {
    check(false, "the data parses");
  }
  check(parsed.is_array(), "the data is an array");
  return parsed;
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

  const auto state = static_cast<DownloadState>((b >> 2) % 6);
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
                        state,
                        "k" + std::to_string(entries.size()),
                        (b & 2) != 0,
                        {}};
    DownloadEntry neutral = entry;
    neutral.name = "n";
    neutral.status = entry.status.empty() ? entry.status : "s";
    entries.emplace_back("id" + std::to_string(entries.size()), entry);
    plain.emplace_back("id" + std::to_string(plain.size()), neutral);
    at = statusEnd + 1;
  }
  const auto items = itemsOf(panelScript(entries));
  const auto neutral = itemsOf(panelScript(plain));
  fuzz::check(items.size() == entries.size(), "one item per entry");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    auto item = items[i], other = neutral[i];
    fuzz::check(item["key"] == entries[i].second.key, "the item carries its entry's key");
    if (isValidUtf8(entries[i].second.name))
      fuzz::check(item["name"] == entries[i].second.name, "the name reads back as it is");
    for (auto* look : {&item, &other}) {
      look->erase("name");
      look->at("figures").erase(0);  // the status, or the figures of both alike
    }
    fuzz::check(item == other, "the texts change nothing but themselves");
  }
  return 0;
}
