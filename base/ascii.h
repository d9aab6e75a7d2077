#pragma once
// The ASCII case rule of protocol texts (header names, schemes, media type parameters),
// the same in every locale.
// Floor base/, below every other: includes nothing of the program outside base/.

#include <algorithm>
#include <string_view>

namespace kvx {

constexpr char asciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return asciiLower(x) == asciiLower(y);
         });
}

}  // namespace kvx
