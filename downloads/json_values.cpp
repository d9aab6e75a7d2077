/*
 * Tells whether a JSON value amounts to nothing given, by a test chosen for its type.
 */
#include "downloads/json_values.h"

namespace kvx {

bool isBlank(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return value.get_ref<const std::string&>().empty();
    case Json::value_t::boolean:
      return !value.get<bool>();
    case Json::value_t::array:
    case Json::value_t::object:
      return value.empty();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return value.get<double>() == 0.0;
    // Null lands here, as would binary or discarded values, which count as blank whatever they
    // hold.
    default:
      return true;
  }
}

}  // namespace kvx
