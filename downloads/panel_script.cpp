#include "downloads/panel_script.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

#include "base/text.h"
#include "downloads/download_status.h"

namespace kvx {

namespace {

// Anything up to this many MB counts as no size at all.
constexpr double kNoTotalBelow = 0.0001;

constexpr std::string_view kWaitingWithoutStatus = "Preparing...";
constexpr std::string_view kNoPercent = "...";

// The fixed markup, in the order in which an item uses it.
enum Piece : std::size_t {
  kHeader,
  kItemOpen,
  kTrackOpen,
  kDeterminateOpen,
  kDeterminateClose,
  kIndeterminateOpen,
  kReceivedWidth,
  kWaitingWidth,
  kIndeterminateClose,
  kFiguresOpen,
  kFiguresMiddle,
  kFiguresClose,
  kItemClose,
  kStoppableItemOpen,
  kStillClose,
  kStopOpen,
  kStopClose,
  kShowOpen,
  kShowClose,
  kPieceCount
};

constexpr std::array<std::string_view, kPieceCount> kPieces = {
    R"(<div style="font-weight:700; font-size:13px; margin-bottom:10px;">Downloads</div>)",
    R"(<div style="margin-bottom:10px;"><div style="font-weight:600; font-size:13px; margin-bottom:4px;">)",
    R"(</div><div style="height:6px; background:rgba(255,255,255,.12); border-radius:999px; overflow:hidden; position:relative;">)",
    R"(<div style="height:100%; width:)",
    R"(%; background:#7bd88f; border-radius:999px;"></div>)",
    R"(<div style="position:absolute; inset:0 auto 0 0; )",
    "width:35%;",
    "width:25%;",
    R"( background:linear-gradient(90deg,#7bd88f,#9ae6a3); border-radius:999px; animation: kvxDownloadIndeterminate 1.2s ease-in-out infinite;"></div>)",
    R"(</div><div style="display:flex; justify-content:space-between; gap:8px; margin-top:4px; font-size:11px; color:rgba(255,255,255,.72);"><span>)",
    "</span><span>",
    "</span></div>",
    "</div>",
    R"(<div style="margin-bottom:10px; position:relative; padding-right:28px;"><div style="font-weight:600; font-size:13px; margin-bottom:4px;">)",
    R"(; border-radius:999px;"></div>)",
    R"(<button type="button" aria-label="Cancel download" title="Cancel" style="position:absolute; top:-2px; right:0; width:22px; height:22px; padding:0; border:0; border-radius:999px; background:rgba(255,255,255,.14); color:#fff; font-size:15px; line-height:22px; cursor:pointer;" data-kvx-cancel=")",
    "\">\u00d7</button>",
    R"(<button type="button" style="margin-top:6px; padding:3px 10px; border:0; border-radius:999px; background:rgba(255,255,255,.16); color:#fff; font-size:11px; font-family:inherit; cursor:pointer;" data-kvx-show=")",
    "\">Show in folder</button>",
};

constexpr std::string_view kBuildScriptHead = R"JS((function () {
  var d = document;
  if (!d.getElementById("kvx-download-manager-style")) {
    var s = d.createElement("style");
    s.id = "kvx-download-manager-style";
    s.textContent = "@keyframes kvxDownloadIndeterminate { 0% { transform: translateX(-120%); } 100% { transform: translateX(320%); } }";
    d.head.appendChild(s);
  }
  var p = d.getElementById("kvx-download-manager");
  if (!p) {
    p = d.createElement("div");
    p.id = "kvx-download-manager";
    var st = p.style;
    st.setProperty("position", "fixed");
    st.setProperty("right", "20px");
    st.setProperty("bottom", "20px");
    st.setProperty("width", "320px");
    st.setProperty("max-height", "50vh");
    st.setProperty("overflow-y", "auto");
    st.setProperty("padding", "14px");
    st.setProperty("background", "rgba(20,20,20,0.92)");
    st.setProperty("color", "#fff");
    st.setProperty("border-radius", "14px");
    st.setProperty("box-shadow", "0 14px 40px rgba(0,0,0,.35)");
    st.setProperty("z-index", "999999");
    st.setProperty("font-family", "Segoe UI, sans-serif");
    d.body.appendChild(p);
  }
  if (!p.kvxControls) {
    p.kvxControls = true;
    p.addEventListener("click", function (e) {
      var b = e.target instanceof Element ? e.target.closest("button") : null;
      var api = window.kvx && window.kvx.api;
      if (!b || !api) return;
      var key = b.getAttribute("data-kvx-cancel");
      if (key) {
        b.disabled = true;
        api.cancelDownload(key).catch(function () {});
        return;
      }
      key = b.getAttribute("data-kvx-show");
      if (key) api.showDownloadInFolder(key).catch(function () {});
    });
  }
  p.innerHTML = )JS";
constexpr std::string_view kBuildScriptTail = ";\n})();\n";

constexpr std::string_view kRemovalScript = R"JS((function () {
  var p = document.getElementById("kvx-download-manager");
  if (p) p.remove();
})();
)JS";

// Room for the longest fixed-point double with one decimal (DBL_MAX has 309 digits).
constexpr std::size_t kNumberRoom = 330;

// Numbers, "%", "..." and " MB" read the same inside a JSON string, so they go in as they are.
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

void appendMarkupEscaped(std::string& out, std::string_view text) {
  constexpr std::string_view kSpecial = "&<>\"'";
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t hit = text.find_first_of(kSpecial, start);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(start, hit - start));
    switch (text[hit]) {
      case '&':
        out.append("&amp;");
        break;
      case '<':
        out.append("&lt;");
        break;
      case '>':
        out.append("&gt;");
        break;
      case '"':
        out.append("&quot;");
        break;
      default:
        out.append("&#039;");
        break;
    }
    start = hit + 1;
  }
  if (start < text.size()) out.append(text.substr(start));
}

// The inside of the JSON string literal that holds `text`.
void appendJsonContent(std::string& out, std::string_view text) {
  const std::string literal = jsonLiteral(text);
  out.append(literal, 1, literal.size() - 2);
}

// JSON escaping works character by character, so the literal of the whole markup is the
// concatenation of its escaped parts: the fixed ones are escaped once, and per rendering
// only the names and statuses go through the escaper.
const std::array<std::string, kPieceCount>& jsonPieces() {
  static const auto pieces = [] {
    std::array<std::string, kPieceCount> escaped;
    for (std::size_t i = 0; i < kPieceCount; ++i) appendJsonContent(escaped[i], kPieces[i]);
    return escaped;
  }();
  return pieces;
}

// The percent text of a notice: the figures that the status stands beside.
void appendNoticeFigures(std::string& out, const DownloadEntry& entry, bool totalKnown,
                         bool received) {
  if (totalKnown) {
    appendInteger(out, entry.percent);
    out.push_back('%');
  } else if (received) {
    appendOneDecimal(out, entry.loaded_mb);
    out.append(" MB");
  }
}

// Appends the markup of one item to the inside of the literal; `scratch` is reused.
void appendItem(std::string& out, const DownloadEntry& entry, std::string& scratch) {
  const auto& piece = jsonPieces();
  const bool totalKnown = entry.total_mb > kNoTotalBelow;
  const bool received = !totalKnown && entry.loaded_mb > 0;
  const StatusLook look = statusLook(entry.status);
  const bool notice = look.kind == StatusKind::Notice;
  const bool stoppable = entry.stoppable && look.running;

  out.append(piece[stoppable ? kStoppableItemOpen : kItemOpen]);
  scratch.clear();
  appendMarkupEscaped(scratch, entry.name);
  appendJsonContent(out, scratch);
  out.append(piece[kTrackOpen]);
  if (notice) {
    // Still, in the status's colour: nothing moves while nothing arrives.
    out.append(piece[kDeterminateOpen]);
    appendInteger(out, totalKnown ? std::clamp<std::int64_t>(entry.percent, 0, 100) : 100);
    out.append("%; background:");
    out.append(look.barColour);
    out.append(piece[kStillClose]);
  } else if (totalKnown) {
    out.append(piece[kDeterminateOpen]);
    appendInteger(out, std::clamp<std::int64_t>(entry.percent, 0, 100));
    out.append(piece[kDeterminateClose]);
  } else {
    out.append(piece[kIndeterminateOpen]);
    out.append(piece[received ? kReceivedWidth : kWaitingWidth]);
    out.append(piece[kIndeterminateClose]);
  }

  out.append(piece[kFiguresOpen]);
  if (notice || (!totalKnown && !received)) {
    scratch.clear();
    appendMarkupEscaped(
        scratch, entry.status.empty() ? kWaitingWithoutStatus : std::string_view(entry.status));
    appendJsonContent(out, scratch);
  } else if (totalKnown) {
    appendOneDecimal(out, entry.loaded_mb);
    out.append(" MB / ");
    appendOneDecimal(out, entry.total_mb);
    out.append(" MB");
  } else {
    appendOneDecimal(out, entry.loaded_mb);
    out.append(" MB");
  }
  out.append(piece[kFiguresMiddle]);
  if (notice) {
    appendNoticeFigures(out, entry, totalKnown, received);
  } else if (totalKnown) {
    appendInteger(out, entry.percent);
    out.push_back('%');
  } else {
    out.append(kNoPercent);
  }
  out.append(piece[kFiguresClose]);
  if (stoppable || look.saved) {
    out.append(piece[stoppable ? kStopOpen : kShowOpen]);
    scratch.clear();
    appendMarkupEscaped(scratch, entry.key);
    appendJsonContent(out, scratch);
    out.append(piece[stoppable ? kStopClose : kShowClose]);
  }
  out.append(piece[kItemClose]);
}

}  // namespace

std::string panelScript(const PanelEntries& entries) {
  if (entries.empty()) return std::string(kRemovalScript);
  // An item's fixed markup and figures, with room for a long name.
  constexpr std::size_t kItemRoom = 1000;
  std::string script;
  script.reserve(kBuildScriptHead.size() + jsonPieces()[kHeader].size() +
                 entries.size() * kItemRoom + kBuildScriptTail.size() + 2);
  script.append(kBuildScriptHead);
  script.push_back('"');
  script.append(jsonPieces()[kHeader]);
  std::string scratch;
  scratch.reserve(256);
  for (const auto& [id, entry] : entries) appendItem(script, entry, scratch);
  script.push_back('"');
  script.append(kBuildScriptTail);
  return script;
}

std::string_view panelRemovalScript() { return kRemovalScript; }

}  // namespace kvx
