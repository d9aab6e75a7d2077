#include "downloads/panel_script.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "base/json.h"
#include "panel_js.h"

namespace kvx {

namespace {

// Anything up to this many MB counts as no size at all.
constexpr double kNoTotalBelow = 0.0001;

constexpr std::string_view kWaitingWithoutStatus = "Preparing...";
constexpr std::string_view kNoPercent = "...";

constexpr std::string_view kRemovalScript = R"JS((function () {
  var p = document.getElementById("kvx-download-manager");
  if (p) p.remove();
})();
)JS";

// Room for the longest fixed-point double with one decimal (DBL_MAX has 309 digits).
constexpr std::size_t kNumberRoom = 330;

void appendOneDecimal(std::string& out, double value) {
  char buffer[kNumberRoom];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
  out.append(buffer, result.ptr);
}

void appendInteger(std::string& out, std::int64_t value) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

std::string oneDecimal(double value) {
  std::string out;
  appendOneDecimal(out, value);
  return out;
}

std::string percentText(std::int64_t percent) {
  std::string out;
  appendInteger(out, percent);
  out.push_back('%');
  return out;
}

// What the panel shows for one entry (the item that panel.js draws).
Json panelItem(const DownloadEntry& entry) {
  const bool totalKnown = entry.total_mb > kNoTotalBelow;
  const bool received = !totalKnown && entry.loaded_mb > 0;
  const PanelLook look = panelLook(entry.state);
  const bool notice = look.notice;
  const bool stoppable = entry.stoppable && isRunning(entry.state);

  Json item = Json::object();
  item.get_ref<Json::object_t&>().reserve(7);
  item["key"] = entry.key;
  item["name"] = entry.name;
  if (notice || totalKnown) {
    // A notice stands still in the status's colour: nothing moves while nothing arrives.
    item["bar"] = "fill";
    item["width"] = totalKnown ? std::clamp<std::int64_t>(entry.percent, 0, 100) : 100;
    if (notice) item["colour"] = std::string(look.barColour);
  } else {
    item["bar"] = received ? "received" : "waiting";
  }

  std::string left, right;
  if (notice || (!totalKnown && !received)) {
    left = entry.status.empty() ? std::string(kWaitingWithoutStatus) : entry.status;
  } else if (totalKnown) {
    left = oneDecimal(entry.loaded_mb) + " MB / " + oneDecimal(entry.total_mb) + " MB";
  } else {
    left = oneDecimal(entry.loaded_mb) + " MB";
  }
  if (notice) {
    // The figures that the status stands beside.
    if (totalKnown)
      right = percentText(entry.percent);
    else if (received)
      right = oneDecimal(entry.loaded_mb) + " MB";
  } else {
    right = totalKnown ? percentText(entry.percent) : std::string(kNoPercent);
  }
  item["figures"] = Json::array({std::move(left), std::move(right)});
  if (stoppable)
    item["control"] = "cancel";
  else if (look.showInFolder)
    item["control"] = "show";
  return item;
}

}  // namespace

std::string panelData(const PanelEntries& entries) {
  Json items = Json::array();
  items.get_ref<Json::array_t&>().reserve(entries.size());
  for (const auto& [id, entry] : entries) items.push_back(panelItem(entry));
  // ASCII escapes keep U+2028 and U+2029 out too, which scripts before ES2019 read as line
  // breaks; invalid UTF-8 becomes U+FFFD rather than an exception.
  std::string text = items.dump(-1, ' ', true, Json::error_handler_t::replace);
  // Outside its strings JSON has no "<", so every one can be escaped.
  if (text.find('<') == std::string::npos) return text;
  std::string escaped;
  escaped.reserve(text.size() + 64);
  for (const char c : text) {
    if (c == '<')
      escaped.append("\\u003c");
    else
      escaped.push_back(c);
  }
  return escaped;
}

std::string panelScript(const PanelEntries& entries) {
  if (entries.empty()) return std::string(kRemovalScript);
  const std::string data = panelData(entries);
  std::string script;
  script.reserve(embedded::panel_js.size() + data.size() + 4);
  script.append(embedded::panel_js);
  script.push_back('(');
  script.append(data);
  script.append(");\n");
  return script;
}

std::string_view panelRemovalScript() { return kRemovalScript; }

}  // namespace kvx
