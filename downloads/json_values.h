#pragma once
// How the downloads read the JSON values that the page hands them. Any thread.

#include "base/json.h"

namespace kvx {

// True for null, false, a number 0, empty text, an empty list and an empty object.
bool isBlank(const Json& value);

}  // namespace kvx
