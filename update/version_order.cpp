/*
 * Reads dotted versions into lists of numbers and orders those lists, so that 1.10 comes after
 * 1.9.
 */
#include "update/version_order.h"

#include <algorithm>
#include <charconv>

namespace kvx {

namespace {
constexpr std::size_t kMaxParts = 4;
constexpr std::size_t kMaxDigits = 9;
}  // namespace

std::optional<std::vector<unsigned long>> parseVersion(std::string_view text) {
  std::vector<unsigned long> parts;
  while (true) {
    const auto dot = text.find('.');
    const auto part = text.substr(0, dot);
    // The empty part rules out "", "1." and "1..2". Nine digits reach at most 999999999, which
    // fits even a 32-bit unsigned long, so the conversion below cannot overflow.
    if (part.empty() || part.size() > kMaxDigits ||
        !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    unsigned long value = 0;
    std::from_chars(part.data(), part.data() + part.size(), value);
    parts.push_back(value);
    if (parts.size() > kMaxParts) return std::nullopt;
    if (dot == std::string_view::npos) return parts;
    text.remove_prefix(dot + 1);
  }
}

int compareVersions(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b) {
  // "1.2" and "1.2.0" compare as equal: the shorter list reads as 0 at index 2.
  for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const unsigned long left = i < a.size() ? a[i] : 0;
    const unsigned long right = i < b.size() ? b[i] : 0;
    if (left != right) return left < right ? -1 : 1;
  }
  return 0;
}

}  // namespace kvx
