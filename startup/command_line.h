#pragma once
// The program's command line: --version and --help, which print and end before any
// window or running instance is reached, the toolkit's own window-system options, which
// pass through to it, and one kvx: link to open (the desktop's handler of the scheme
// passes it). Anything else is an error.

#include <string>
#include <vector>

namespace kvx {

struct CommandLine {
  enum class Action { Run, Version, Help, Error };
  Action action = Action::Run;
  std::string error;  // one line, for Action::Error
  std::string link;   // a kvx: link given, as it was given (checked when it is opened)
};

// `args` without the program's name.
CommandLine parseCommandLine(const std::vector<std::string>& args);

// The text of --help, `program` being the name it was started by.
std::string helpText(const std::string& program);

// The line of --version that names the update channel: its address, or "updates off"
// when `feedUrl` is empty.
std::string updateChannelLine(const std::string& feedUrl);

// Exit status of a command line that is not understood.
inline constexpr int kUsageStatus = 2;

}  // namespace kvx
