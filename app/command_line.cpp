#include "app/command_line.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace kvx {

namespace {

// The toolkit's window-system options that a desktop session may give (a session
// manager restarts a program with -session): they take a value and belong to the toolkit.
constexpr std::array<std::string_view, 6> kToolkitOptions = {
    "platform", "platformtheme", "session", "style", "display", "qwindowgeometry"};

// Expects a leading dash, which the caller has checked. One or two dashes are dropped, so -style
// and --style both match; what remains must equal a listed name.
bool isToolkitOption(std::string_view arg) {
  arg.remove_prefix(arg.starts_with("--") ? 2 : 1);
  return std::find(kToolkitOptions.begin(), kToolkitOptions.end(), arg) != kToolkitOptions.end();
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--version") {
      // Help outranks Version in either order: --version replaces only Run, while --help replaces
      // both.
      if (line.action == CommandLine::Action::Run) line.action = CommandLine::Action::Version;
    } else if (arg == "--help" || arg == "-h") {
      line.action = CommandLine::Action::Help;
    } else if (arg.size() > 1 && arg[0] == '-' && isToolkitOption(arg)) {
      if (i + 1 == args.size())
        return {CommandLine::Action::Error, "option " + arg + " needs a value"};
      // Skips the value unread: in "-style --help" the second word is the style's value, not a
      // request for help.
      ++i;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return {CommandLine::Action::Error, "unknown option " + arg + " (see --help)"};
    } else {
      return {CommandLine::Action::Error, "unexpected argument " + arg + " (see --help)"};
    }
  }
  return line;
}

std::string helpText(const std::string& program) {
  return "Usage: " + program +
         " [--version | --help]\n"
         "Opens the KVX window, or brings the running one to the front.\n"
         "\n"
         "  --version   print the versions of the program and its web engine and the\n"
         "              update channel, then end\n"
         "  -h, --help  print this text, then end\n";
}

std::string updateChannelLine(const std::string& feedUrl) {
  return "Update channel: " + (feedUrl.empty() ? std::string("updates off") : feedUrl) + "\n";
}

}  // namespace kvx
