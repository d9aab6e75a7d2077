/*
 * Turns the argument list into one CommandLine and builds the texts for help and the update
 * channel; nothing here prints or exits. The parser walks the arguments once, left to right,
 * gathering an action and a link. The first argument it cannot accept ends the walk with an error
 * result.
 */
#include "startup/command_line.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "bridge/deep_link.h"

namespace kvx {

namespace {

// The toolkit's window-system options that a desktop session may give (a session
// manager restarts a program with -session): they take a value and belong to the toolkit.
constexpr std::array<std::string_view, 6> kToolkitOptions = {
    "platform", "platformtheme", "session", "style", "display", "qwindowgeometry"};

// Strips one or two dashes, so "-style" and "--style" both match, while "-style=x" does not, as
// the whole rest is compared. `arg` must not be empty, since a prefix is removed unconditionally.
bool isToolkitOption(std::string_view arg) {
  arg.remove_prefix(arg.starts_with("--") ? 2 : 1);
  return std::find(kToolkitOptions.begin(), kToolkitOptions.end(), arg) != kToolkitOptions.end();
}

// Starts from a fresh CommandLine, so an action or link gathered earlier is dropped: "--help
// --bogus" is an error.
CommandLine usageError(std::string text) {
  CommandLine line;
  line.action = CommandLine::Action::Error;
  line.error = std::move(text);
  return line;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--version") {
      // Replaces only Run, so help wins over version in either order.
      if (line.action == CommandLine::Action::Run) line.action = CommandLine::Action::Version;
    } else if (arg == "--help" || arg == "-h") {
      line.action = CommandLine::Action::Help;
    } else if (arg.size() > 1 && arg[0] == '-' && isToolkitOption(arg)) {
      if (i + 1 == args.size())
        return usageError("option " + arg + " needs a value");
      // Skips the value unread: in "-style --help" the second word asks for no help.
      ++i;
    } else if (isDeepLink(arg)) {
      // An empty link means none so far; repeating the same link is refused too.
      if (!line.link.empty())
        return usageError("only one kvx: link can be opened at a time");
      line.link = arg;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return usageError("unknown option " + arg + " (see --help)");
    } else {
      return usageError("unexpected argument " + arg + " (see --help)");
    }
  }
  return line;
}

std::string helpText(const std::string& program) {
  return "Usage: " + program +
         " [--version | --help | kvx://open/PATH]\n"
         "Opens the KVX window, or brings the running one to the front.\n"
         "A kvx://open/PATH link opens that page of the application in it.\n"
         "\n"
         "  --version   print the versions of the program and its web engine and the\n"
         "              update channel, then end\n"
         "  -h, --help  print this text, then end\n";
}

std::string updateChannelLine(const std::string& feedUrl) {
  return "Update channel: " + (feedUrl.empty() ? std::string("updates off") : feedUrl) + "\n";
}

}  // namespace kvx
