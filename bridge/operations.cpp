#include "bridge/operations.h"

#include <stdexcept>
#include <string>

#include "base/text.h"
#include "bridge/api.h"

namespace kvx {

namespace {
using Args = std::span<const Json>;
}

const std::vector<Operation>& offeredOperations() {
  static const std::vector<Operation> table = {
      {"set_window_icon",
       {{"icon_name", {}}},
       [](Api& a, Args v) { a.set_window_icon(requireText(v[0], "icon_name")); }},
      {"show_notification",
       {{"title", {}}, {"message", {}}},
       [](Api& a, Args v) {
         a.show_notification(requireText(v[0], "title"), requireText(v[1], "message"));
       }},
      {"update_tray_badge", {}, [](Api& a, Args) { a.update_tray_badge(); }},
      {"reset_tray_badge", {}, [](Api& a, Args) { a.reset_tray_badge(); }},
      {"handleMenuAction",
       {{"action", {}}, {"selected_text", Json("")}},
       [](Api& a, Args v) { a.handleMenuAction(v[0], v[1]); }},
      {"saveImage",
       {{"image_url", {}}},
       [](Api& a, Args v) { a.downloads.saveImage(requireText(v[0], "image_url")); }},
      {"removeDownloadLater",
       {{"download_id", {}}, {"delay", Json(2.5)}},
       [](Api& a, Args v) {
         a.downloads.removeDownloadLater(requireText(v[0], "download_id"),
                                         requireNumber(v[1], "delay"));
       }},
      {"saveObject",
       {{"url", {}}},
       [](Api& a, Args v) { a.downloads.saveObject(requireText(v[0], "url")); }},
      {"savePostDownload",
       {{"payload_json", {}}},
       [](Api& a, Args v) { a.downloads.savePostDownload(v[0]); }},
      {"openExternal",
       {{"url", {}}},
       [](Api& a, Args v) { a.openExternal(optionalText(v[0], "url")); }},
      {"copy",
       {{"selected_text", {}}},
       [](Api& a, Args v) { a.copy(optionalText(v[0], "selected_text").value_or("")); }},
      {"paste", {}, [](Api& a, Args) { a.paste(); }},
      {"resizeWindow",
       {{"width", {}}, {"height", {}}},
       [](Api& a, Args v) {
         a.resizeWindow(requireNumber(v[0], "width"), requireNumber(v[1], "height"));
       }},
      {"toggleFullscreen", {}, [](Api& a, Args) { a.toggleFullscreen(); }},
      {"minimize", {}, [](Api& a, Args) { a.minimize(); }},
      {"toggleFrameless", {}, [](Api& a, Args) { a.toggleFrameless(); }},
      {"closeApp", {}, [](Api& a, Args) { a.closeApp(); }},
      {"minimizeToTray", {}, [](Api& a, Args) { a.minimizeToTray(); }},
      {"restore_app", {}, [](Api& a, Args) { a.restore_app(); }},
      {"create_window",
       {{"frameless", {}}},
       [](Api& a, Args v) { a.create_window(requireFlag(v[0], "frameless")); }},
      {"cancelDownload",
       {{"key", {}}},
       [](Api& a, Args v) { a.downloads.cancelDownload(requireText(v[0], "key")); }},
      {"showDownloadInFolder",
       {{"key", {}}},
       [](Api& a, Args v) { a.downloads.showDownloadInFolder(requireText(v[0], "key")); }},
  };
  return table;
}

const Operation* findOperation(std::string_view name) {
  for (const auto& candidate : offeredOperations())
    if (candidate.name == name) return &candidate;
  return nullptr;
}

Json decodeArguments(std::string_view argsJson) {
  auto arguments = parseOutsideJson(argsJson, "the arguments text");
  if (!arguments.is_array()) throw std::invalid_argument("the arguments must be a list");
  return arguments;
}

std::vector<Json> completeArguments(const Operation& op, const Json& arguments) {
  if (!arguments.is_array()) throw std::invalid_argument("the arguments must be a list");
  const auto& params = op.parameters;
  if (arguments.size() > params.size())
    throw std::invalid_argument(std::string(op.name) + " takes at most " +
                                std::to_string(params.size()) + " argument(s), " +
                                std::to_string(arguments.size()) + " given");
  std::vector<Json> filled(arguments.begin(), arguments.end());
  for (std::size_t i = filled.size(); i < params.size(); ++i) {
    if (!params[i].fallback)
      throw std::invalid_argument(std::string(op.name) + ": missing argument '" +
                                  std::string(params[i].name) + "'");
    filled.push_back(*params[i].fallback);
  }
  return filled;
}

void invokeOperation(Api& api, std::string_view name, const Json& arguments) {
  const Operation* op = findOperation(name);
  if (!op) throw std::invalid_argument("unknown operation '" + std::string(name) + "'");
  op->invoke(api, completeArguments(*op, arguments));
}

}  // namespace kvx
