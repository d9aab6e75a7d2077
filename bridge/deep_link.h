#pragma once
// Links that open the application from another program: kvx://open/PATH?QUERY#FRAGMENT
// stands for START_ORIGIN/PATH?QUERY#FRAGMENT. Nothing else is opened: another host than
// "open", a user name or port, a character that an address may not hold as it is, or a
// result of another origin is refused. Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace kvx {

inline constexpr std::string_view kDeepLinkScheme = "kvx";

// True when `text` is meant as one of these links (it starts with "kvx:", in any case),
// whether or not it is a good one.
bool isDeepLink(std::string_view text);

struct DeepLink {
  std::optional<std::string> address;  // the application's address to open
  std::string refusal;                 // why not, when there is no address
  std::string path;                    // the path alone, for the log (no query: tokens)
};

DeepLink resolveDeepLink(std::string_view link, const std::string& startAddress);

}  // namespace kvx
