/*
 * Answers whether updates may run: yes without a policy file, no when its text does not parse as
 * an object, and otherwise as its "updates" member says.
 */
#include "update/policy_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/json.h"
#include "base/utf8_path.h"

namespace kvx {

namespace {
constexpr std::size_t kMaxPolicyBytes = 64 * 1024;
}

bool policyFileAllowsUpdates(const std::string& path, Log& log) {
  std::error_code error;
  const auto where = pathFromUtf8(path);
  if (!std::filesystem::exists(where, error)) return true;
  std::ifstream in(where, std::ios::binary);
  std::string text;
  if (in) {
    text.assign(std::istreambuf_iterator<char>(in), {});
    // A file that will not open also leaves the text empty, so both cases reach the parser as text
    // that is no JSON document.
    if (text.size() > kMaxPolicyBytes) text.clear();
  }
  try {
    const Json policy = parseOutsideJson(text, "the policy file " + path);
    if (!policy.is_object()) throw JsonTextError(JsonTextError::Kind::syntax, "not an object");
    const auto updates = policy.find("updates");
    // Only a boolean false turns updates off: {} and {"updates": "no"} both allow them.
    return updates == policy.end() || !updates->is_boolean() || updates->get<bool>();
  } catch (const JsonTextError&) {
    log.line("Update check: the policy file " + path +
             " cannot be read as a JSON object; updates stay off");
    return false;
  }
}

}  // namespace kvx
