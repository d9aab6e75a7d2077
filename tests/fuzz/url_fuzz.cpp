// The split of an address into its components, its origin, and the resolution of a
// redirect target.
// Input: the base address, a line break, the reference.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/url.h"
#include "fuzz_check.h"

// Uses the input twice: first whole, line break included, as one address to split, then cut at the
// first line break into base and reference. A broken property aborts the run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kvx;
  const std::string input(reinterpret_cast<const char*>(data), size);

  auto parts = splitUri(input);
  std::string joined;
  // The flags, not empty strings, decide on the delimiters: "a?" has an empty query, yet must get
  // its "?" back.
  if (parts.hasScheme) (joined += parts.scheme) += ':';
  if (parts.hasAuthority) (joined += "//") += parts.authority;
  joined += parts.path;
  if (parts.hasQuery) (joined += '?') += parts.query;
  if (parts.hasFragment) (joined += '#') += parts.fragment;
  fuzz::check(joined == input, "the components put together give the address back");
  fuzz::check(!parts.hasScheme || !parts.scheme.empty(), "a scheme is never empty");
  fuzz::check(parts.path.find_first_of("?#") == std::string::npos, "the path ends at ? and #");
  const std::string origin = originOf(input);
  // An empty origin passes, as not every input has one.
  fuzz::check(origin.empty() || (origin.find("://") != std::string::npos &&
                                 origin.substr(0, origin.find("://")) == schemeOf(input)),
              "an origin starts with the address's own scheme");
  fuzz::check(origin.empty() || sameOrigin(input, input), "an address shares its origin");

  auto cut = input.find('\n');
  if (cut == std::string::npos) return 0;
  const std::string base = input.substr(0, cut);
  const std::string reference = input.substr(cut + 1);
  if (base.find('\0') != std::string::npos || reference.find('\0') != std::string::npos) return 0;
  auto target = resolveReference(base, reference);
  if (!target) return 0;
  fuzz::check(splitUri(*target).hasScheme, "a resolved target is absolute");
  // Compares optionals, so a target that is refused as its own base fails here too.
  fuzz::check(resolveReference(*target, *target) == target, "a resolved target resolves to itself");
  // Either answer is acceptable, so the result is dropped and only the call itself is exercised.
  sameOrigin(base, *target);
  return 0;
}
