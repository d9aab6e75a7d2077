#pragma once
// The log line of a failed download: on one line, and with no credential in it. Any thread.

#include <string>
#include <string_view>
#include <vector>

namespace kvx {

// The text with every line break replaced by a space.
std::string oneLine(std::string text);

// The text with every quotation of one of `secrets` replaced by "[hidden]": as given, and
// with any of its bytes percent-encoded (a space also as "+"). The longer secrets are
// looked for first.
std::string redacted(std::string text, std::vector<std::string> secrets);

}  // namespace kvx
