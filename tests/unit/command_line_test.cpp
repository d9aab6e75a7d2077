/*
 * Runs parseCommandLine over whole argument lists and compares the action, the error text and the
 * link it returns with a table of expected results. The rows cover the program's own options,
 * options that belong to the toolkit, kvx: links and arguments that fit none of these. A second,
 * separate test checks the text that updateChannelLine builds with and without an address.
 */
#include "startup/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using kvx::CommandLine;
using kvx::parseCommandLine;

namespace {

// Help wins over version in either order, and a bad option after a good one still turns the result
// into an error: --version followed by -x gives Error, not Version. Option names are matched with
// their dashes, so -version is unknown although --version is known.
TEST(CommandLineTest, OwnOptionsToolkitOptionsAndEverythingElse) {
  using Action = CommandLine::Action;
  const struct Case {
    std::vector<std::string> args;
    Action action;
    std::string error;
    // Defaults to empty so that just the rows with a kvx: link need a fourth value; the other rows
    // thereby also check that no link is reported.
    std::string link = "";
  } cases[] = {
      {{}, Action::Run, ""},
      {{"--version"}, Action::Version, ""},
      {{"--help"}, Action::Help, ""},
      {{"-h"}, Action::Help, ""},
      {{"--version", "--help"}, Action::Help, ""},
      {{"--help", "--version"}, Action::Help, ""},
      // The toolkit's own, with their values, as a session manager restarts a program.
      {{"-session", "1234", "-platform", "xcb"}, Action::Run, ""},
      {{"--style=fusion"}, Action::Error, "unknown option --style=fusion (see --help)"},
      {{"-platform"}, Action::Error, "option -platform needs a value"},
      {{"--bogus"}, Action::Error, "unknown option --bogus (see --help)"},
      {{"-version"}, Action::Error, "unknown option -version (see --help)"},
      {{"--version", "-x"}, Action::Error, "unknown option -x (see --help)"},
      {{"https://example.com"},
       Action::Error,
       "unexpected argument https://example.com (see --help)"},
      {{"-"}, Action::Error, "unexpected argument - (see --help)"},
      // The desktop's handler of kvx: passes the link; it is checked when it is opened.
      {{"kvx://open/notes?id=7"}, Action::Run, "", "kvx://open/notes?id=7"},
      {{"-session", "1", "KVX:whatever"}, Action::Run, "", "KVX:whatever"},
      {{"kvx://open/a", "kvx://open/b"},
       Action::Error,
       "only one kvx: link can be opened at a time"},
  };
  for (const auto& c : cases) {
    const auto line = parseCommandLine(c.args);
    EXPECT_EQ(line.action, c.action) << testing::PrintToString(c.args);
    EXPECT_EQ(line.error, c.error) << testing::PrintToString(c.args);
    EXPECT_EQ(line.link, c.link) << testing::PrintToString(c.args);
    // An error has to fit on one line, whatever argument it quotes.
    EXPECT_EQ(line.error.find('\n'), std::string::npos);
  }
}

TEST(CommandLine, VersionNamesTheUpdateChannel) {
  // An empty address stands for updates being off, and the line ends with its own newline in both
  // cases.
  EXPECT_EQ(kvx::updateChannelLine(""), "Update channel: updates off\n");
  EXPECT_EQ(kvx::updateChannelLine("https://u.example.com/feed.json"),
            "Update channel: https://u.example.com/feed.json\n");
}

}  // namespace
