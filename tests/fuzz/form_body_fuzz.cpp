// The form body of an archive's "fields" (input: their JSON text), and the form-style
// reading of a query (input: the query).

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "downloads/form_body.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kvx;
  const std::string input(reinterpret_cast<const char*>(data), size);
  if (auto value = firstFormValue(input, "name"))
    fuzz::check(isValidUtf8(*value), "a decoded query value is UTF-8");
  // Any bytes may come in, so both sides are compared after the same repair to UTF-8.
  fuzz::check(formDecode(formEncode(toValidUtf8(input))) == toValidUtf8(input),
              "encoded text decodes to itself");

  Json fields;
  try {
    // Refused input ends the run normally, as long as the message is not the JSON library's own.
    fields = parseOutsideJson(input, "the fields");
  } catch (const JsonTextError& e) {
    fuzz::checkOwnMessage(e.what());
    return 0;
  }
  std::string body;
  try {
    body = formBody(&fields);
  } catch (const std::invalid_argument& e) {
    fuzz::checkOwnMessage(e.what());
    return 0;
  }
  for (unsigned char c : body)
    fuzz::check(std::isalnum(c) || std::string_view("-._~+%=&").find(static_cast<char>(c)) !=
                                       std::string_view::npos,
                "the body holds only form characters");
  // JSON that is a list, number or text is accepted too, but must give an empty body.
  if (!fields.is_object()) {
    fuzz::check(body.empty(), "only an object gives fields");
    return 0;
  }
  // Walks the body and the members in step. For {"a":"1","b":"2"} the body is "a=1&b=2", 7 long,
  // and start goes 0, 4, 8.
  std::size_t start = 0;
  for (const auto& [name, value] : fields.items()) {
    // Fails when the body runs out before the members do; it also keeps substr below within its
    // range.
    fuzz::check(start <= body.size(), "one field per member");
    auto end = std::min(body.find('&', start), body.size());
    auto field = std::string_view(body).substr(start, end - start);
    auto eq = field.find('=');
    fuzz::check(eq != std::string_view::npos, "each field has a \"=\"");
    fuzz::check(formDecode(field.substr(0, eq)) == name, "the field name reads back");
    // Values of other types only need a field with the right name.
    if (value.is_string())
      fuzz::check(formDecode(field.substr(eq + 1)) == value.get<std::string>(),
                  "a text value reads back");
    start = end + 1;
  }
  // The last field ends at body.size(), so start stops one past it. An object without members
  // never moves start, hence the second condition.
  fuzz::check(start == body.size() + 1 || fields.empty(), "no field beyond the members");
  return 0;
}
