#pragma once
// What the fuzz targets share: a property check that stops the run with a message, and
// the properties that hold for more than one target.

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/json.h"
#include "downloads/form_body.h"

namespace kvx::fuzz {

inline void check(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", property);
  std::abort();
}

// A name that the save dialog may be pre-filled with: one component of the folder it
// shows, in UTF-8, without control characters.
inline void checkBareName(std::string_view name, bool windowsRules) {
  check(!name.empty(), "the pre-filled name is not empty");
  check(name.find_first_of("/\\") == std::string_view::npos,
        "the pre-filled name has no separator");
  check(name.find_first_not_of('.') != std::string_view::npos,
        "the pre-filled name is not only dots");
  check(isValidUtf8(name), "the pre-filled name is UTF-8");
  for (std::size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    check(c >= 0x20 && c != 0x7F, "the pre-filled name has no C0 control or DEL");
    if (c == 0xC2 && i + 1 < name.size()) {
      auto next = static_cast<unsigned char>(name[i + 1]);
      check(next < 0x80 || next > 0x9F, "the pre-filled name has no C1 control");
    }
  }
  for (const char* bidi :
       {"\xE2\x80\xAA", "\xE2\x80\xAB", "\xE2\x80\xAC", "\xE2\x80\xAD", "\xE2\x80\xAE",
        "\xE2\x81\xA6", "\xE2\x81\xA7", "\xE2\x81\xA8", "\xE2\x81\xA9"})
    check(name.find(bidi) == std::string_view::npos, "the pre-filled name has no bidi control");
  check(name.size() <= 255, "the pre-filled name fits a file name");
  if (windowsRules) {
    check(name.back() != '.' && name.back() != ' ', "no trailing dot or space on Windows");
    check(name.find_first_of("<>:\"|?*") == std::string_view::npos,
          "no character that Windows forbids");
  }
}

// An error message made from page input is one of ours: the JSON library's own texts
// quote what they read.
inline void checkOwnMessage(std::string_view message) {
  check(message.find("json.exception") == std::string_view::npos,
        "no message of the JSON library reaches the page");
  check(message.find('\n') == std::string_view::npos, "the message is one line");
}

inline int depthOf(const Json& value) {
  int deepest = 0;
  if (value.is_structured())
    for (const auto& item : value) deepest = std::max(deepest, depthOf(item));
  return value.is_structured() ? deepest + 1 : 0;
}

}  // namespace kvx::fuzz
