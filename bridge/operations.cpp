/*
 * Lets a page call native code by name with a JSON list of arguments. decodeArguments parses the
 * text into a list; invokeOperation looks the name up in a fixed table, has completeArguments add
 * the defaults, and calls the entry's function, which passes the values on to the window, tray,
 * desktop or downloads service. Unknown names and wrong argument counts throw before a service is
 * touched.
 */
#include "bridge/operations.h"

#include <stdexcept>
#include <string>

#include "base/text.h"
#include "bridge/services.h"

namespace kvx {

namespace {
using Args = std::span<const Json>;
}

const std::vector<Operation>& offeredOperations() {
  // The table is built on the first call and never changed, so pointers into it stay valid while
  // the program runs. A parameter written with {} has no fallback and must be given. The functions
  // index v without a size check because completeArguments has already filled every slot.
  static const std::vector<Operation> table = {
      {"set_window_icon",
       {{"icon_name", {}}},
       [](Services& s, Args v) { s.window.setWindowIcon(requireText(v[0], "icon_name")); }},
      {"show_notification",
       {{"title", {}}, {"message", {}}},
       [](Services& s, Args v) {
         s.tray.showNotification(requireText(v[0], "title"), requireText(v[1], "message"));
       }},
      {"update_tray_badge", {}, [](Services& s, Args) { s.tray.updateTrayBadge(); }},
      {"reset_tray_badge", {}, [](Services& s, Args) { s.tray.resetTrayBadge(); }},
      {"handleMenuAction",
       {{"action", {}}, {"selected_text", Json("")}},
       [](Services& s, Args v) { s.desktop.handleMenuAction(v[0], v[1]); }},
      {"saveImage",
       {{"image_url", {}}},
       [](Services& s, Args v) { s.downloads.saveImage(requireText(v[0], "image_url")); }},
      {"removeDownloadLater",
       {{"download_id", {}}, {"delay", Json(2.5)}},
       [](Services& s, Args v) {
         s.downloads.removeDownloadLater(requireText(v[0], "download_id"),
                                         requireNumber(v[1], "delay"));
       }},
      {"saveObject",
       {{"url", {}}},
       [](Services& s, Args v) { s.downloads.saveObject(requireText(v[0], "url")); }},
      {"savePostDownload",
       {{"payload_json", {}}},
       [](Services& s, Args v) { s.downloads.savePostDownload(v[0]); }},
      {"openExternal",
       {{"url", {}}},
       [](Services& s, Args v) { s.desktop.openExternal(optionalText(v[0], "url")); }},
      {"copy",
       {{"selected_text", {}}},
       [](Services& s, Args v) {
         s.desktop.copy(optionalText(v[0], "selected_text").value_or(""));
       }},
      {"paste", {}, [](Services& s, Args) { s.desktop.paste(); }},
      {"resizeWindow",
       {{"width", {}}, {"height", {}}},
       [](Services& s, Args v) {
         s.window.resizeWindow(requireNumber(v[0], "width"), requireNumber(v[1], "height"));
       }},
      {"toggleFullscreen", {}, [](Services& s, Args) { s.window.toggleFullscreen(); }},
      {"minimize", {}, [](Services& s, Args) { s.window.minimize(); }},
      {"toggleFrameless", {}, [](Services& s, Args) { s.window.toggleFrameless(); }},
      {"closeApp", {}, [](Services& s, Args) { s.tray.closeApp(); }},
      {"minimizeToTray", {}, [](Services& s, Args) { s.tray.minimizeToTray(); }},
      {"restore_app", {}, [](Services& s, Args) { s.tray.restoreApp(); }},
      {"create_window",
       {{"frameless", {}}},
       [](Services& s, Args v) { s.window.createWindow(requireFlag(v[0], "frameless")); }},
      {"cancelDownload",
       {{"key", {}}},
       [](Services& s, Args v) { s.downloads.cancelDownload(requireText(v[0], "key")); }},
      {"showDownloadInFolder",
       {{"key", {}}},
       [](Services& s, Args v) { s.downloads.showDownloadInFolder(requireText(v[0], "key")); }},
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
  // Callers may pass JSON that never went through decodeArguments. An object would otherwise slip
  // through, its member values taken as positional arguments.
  if (!arguments.is_array()) throw std::invalid_argument("the arguments must be a list");
  const auto& params = op.parameters;
  // Extra arguments are an error rather than ignored: three for removeDownloadLater give "takes at
  // most 2 argument(s), 3 given".
  if (arguments.size() > params.size())
    throw std::invalid_argument(std::string(op.name) + " takes at most " +
                                std::to_string(params.size()) + " argument(s), " +
                                std::to_string(arguments.size()) + " given");
  std::vector<Json> filled(arguments.begin(), arguments.end());
  // Starts after the given arguments, so an explicit null stays null and is not replaced by the
  // default. For removeDownloadLater, ["id-0"] becomes ["id-0", 2.5], while [] throws for
  // download_id, which has no fallback.
  for (std::size_t i = filled.size(); i < params.size(); ++i) {
    if (!params[i].fallback)
      throw std::invalid_argument(std::string(op.name) + ": missing argument '" +
                                  std::string(params[i].name) + "'");
    filled.push_back(*params[i].fallback);
  }
  return filled;
}

void invokeOperation(Services& services, std::string_view name, const Json& arguments) {
  const Operation* op = findOperation(name);
  if (!op) throw std::invalid_argument("unknown operation '" + std::string(name) + "'");
  // The completed vector is a temporary that lives until invoke returns, and the span only views
  // it, so an operation that goes on later needs its own copies of the values.
  op->invoke(services, completeArguments(*op, arguments));
}

}  // namespace kvx
