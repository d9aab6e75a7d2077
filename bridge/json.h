#pragma once
#include <nlohmann/json.hpp>

namespace kvx {
// Page arguments and payloads; objects keep their member order.
using Json = nlohmann::ordered_json;
}  // namespace kvx
