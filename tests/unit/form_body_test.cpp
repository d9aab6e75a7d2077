/*
 * Checks both directions of form encoding: formBody turns the members of a JSON object into one
 * a=b&c=d text, and formDecode and firstFormValue read such text. The directions differ in
 * strictness: encoding refuses fields it cannot express with std::invalid_argument, while decoding
 * keeps broken escapes as they stand and puts U+FFFD for bytes that are not UTF-8.
 */
#include "downloads/form_body.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "base/json.h"

using namespace kvx;

namespace {

// formBody takes a pointer, with null for no fields, so the parsed value needs a local that
// outlives the call.
std::string bodyOf(const std::string& fieldsJson) {
  auto fields = Json::parse(fieldsJson);
  return formBody(&fields);
}

TEST(FormBodyTest, EncodesPairsInMemberOrder) {
  EXPECT_EQ(bodyOf(R"({"a b": "x&y", "é": "~*", "n": 5, "e": ""})"),
            "a+b=x%26y&%C3%A9=~%2A&n=5&e=");
  EXPECT_EQ(bodyOf(R"({"z": -12, "a": 0, "big": 18446744073709551615})"),
            "z=-12&a=0&big=18446744073709551615");
  EXPECT_EQ(bodyOf(R"({"u": "AZaz09-._~", "s": "/?#[]@!$'()+,;=%"})"),
            "u=AZaz09-._~&s=%2F%3F%23%5B%5D%40%21%24%27%28%29%2B%2C%3B%3D%25");
  EXPECT_EQ(bodyOf(R"({"nl": "a\nb\u0000c"})"), "nl=a%0Ab%00c");
}

TEST(FormBodyTest, DuplicateMemberGivesOnePairWithItsLastValueAtItsFirstPlace) {
  EXPECT_EQ(bodyOf(R"({"a": "1", "b": "2", "a": "3"})"), "a=3&b=2");
}

TEST(FormBodyTest, KindsOfFields) {
  EXPECT_EQ(formBody(nullptr), "");
  // Empty containers and empty text count as no fields; null, 0 and false do not, and are refused.
  for (const char* none : {"{}", "[]", "\"\""}) EXPECT_EQ(bodyOf(none), "") << none;
  for (const char* refused : {"null", "0", "3", "true", "false", "[1]", "\"a=b\""})
    EXPECT_THROW(bodyOf(refused), std::invalid_argument) << refused;
}

TEST(FormBodyTest, TextWithoutUtf8FormIsRefused) {
  Json fields = Json::object();
  fields["ok"] = "fine";
  fields["bad"] = "\xED\xA0\x80";  // a lone surrogate in its three-byte form
  EXPECT_THROW(formBody(&fields), std::invalid_argument);
  Json badName = Json::object();
  badName["\xED\xA0\x80"] = "v";
  EXPECT_THROW(formBody(&badName), std::invalid_argument);
}

TEST(FormDecodeTest, PlusPercentAndReplacement) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a+b", "a b"},
      {"%2B", "+"},
      {"%41%4a%4A", "AJJ"},
      {"%", "%"},
      {"%4", "%4"},
      {"%zz1", "%zz1"},
      {"%C3%A9", "\xC3\xA9"},
      {"%C3", "\xEF\xBF\xBD"},
      {"%C0%80", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"%F0%9F%98", "\xEF\xBF\xBD"},
      {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"%E2%82x", "\xEF\xBF\xBDx"},
  };
  // One U+FFFD replaces a cut-off sequence as a whole (F0 9F 98), but the bytes of an ill-formed
  // one are replaced singly: C0 80 gives two, ED A0 80 three.
  for (const auto& c : cases) EXPECT_EQ(formDecode(c.in), c.out) << c.in;
}

TEST(FormDecodeTest, FirstValueSkipsFieldsWithoutValue) {
  // The empty first name= is passed over, so b is taken.
  EXPECT_EQ(firstFormValue("name=&x=1&name=b&name=c", "name"), "b");
  EXPECT_EQ(firstFormValue("name&name==", "name"), "=");
  EXPECT_EQ(firstFormValue("a=1&&name+x=2", "name x"), "2");
  EXPECT_EQ(firstFormValue("a=1;name=2", "name"), std::nullopt);
  EXPECT_EQ(firstFormValue("", "name"), std::nullopt);
}

}  // namespace
