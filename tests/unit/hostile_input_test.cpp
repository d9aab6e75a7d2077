// Input that a hostile page can hand over: deeply nested JSON, numbers out of range, and
// suggested names that would steer the save dialog out of the folder it shows.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "base/text.h"
#include "base/url.h"
#include "bridge/operations.h"
#include "bridge/page_bridge.h"
#include "bridge/services.h"
#include "downloads/download_lifecycle.h"
#include "downloads/file_names.h"
#include "downloads/panel_script.h"
#include "support/fake_platform.h"

using namespace kvx;
using kvx::test::FakePlatform;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// Opens and closes the same number of lists: nestedLists(2) gives [[1]].
std::string nestedLists(std::size_t depth, std::string_view inner = "1") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// Encodes without padding: one byte left over gives two characters, two give three. For "a" (0x61)
// the six-bit groups are 24 and 16, which gives "YQ".
std::string base64Url(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::size_t i = 0;
  // Adding to i, not subtracting from size(), keeps texts shorter than two bytes from wrapping the
  // unsigned value round.
  for (; i + 2 < bytes.size(); i += 3) {
    // Without the cast, a byte from 0x80 up could be negative where char is signed, and its sign
    // bits would spoil the other groups.
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                 static_cast<unsigned char>(bytes[i + 1]) << 8 |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(v >> s) & 63]);
  }
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    if (i + 1 < bytes.size()) out.push_back(kAlphabet[(v >> 6) & 63]);
  }
  return out;
}

// Turns the outcome into a text that can be compared. Exceptions not derived from std::exception
// pass through.
std::string errorOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

// Objects and lists count alike: 63 lists around an object pass, 64 around one do not. Byte
// positions start at 1: in {"secret":tru} the closing brace, at byte 14, stands where the e should
// be. A row of opening braces fails at byte 2 for want of a key, before its depth matters, and an
// empty text fails at byte 1.
TEST(OutsideJsonTest, DepthLimitAndTheProjectsOwnTexts) {
  struct Case {
    std::string text;
    std::string error;  // empty: parses
  } cases[] = {
      {nestedLists(64), ""},
      {std::string(63, '[') + "{\"a\":1}" + std::string(63, ']'), ""},
      {nestedLists(65), "the payload nests deeper than 64 levels"},
      {std::string(64, '[') + "{\"a\":1}" + std::string(64, ']'),
       "the payload nests deeper than 64 levels"},
      {R"({"a":)" + nestedLists(70000) + "}", "the payload nests deeper than 64 levels"},
      // refused while reading, before the text turns out to be cut off
      {std::string(100000, '['), "the payload nests deeper than 64 levels"},
      {std::string(100000, '{'), "the payload is not valid JSON (at byte 2)"},
      {R"({"q":1e400})", "the payload is not valid JSON (a number is out of range)"},
      {R"([-1e999999])", "the payload is not valid JSON (a number is out of range)"},
      {R"({"secret":tru})", "the payload is not valid JSON (at byte 14)"},
      {"\"\xFF\"", "the payload is not valid JSON (at byte 2)"},
      {"", "the payload is not valid JSON (at byte 1)"},
  };
  for (const auto& c : cases) {
    auto error = errorOf([&] { parseOutsideJson(c.text, "the payload"); });
    // Only the first 80 characters go into the failure message, as some cases are 100000 long.
    EXPECT_EQ(error, c.error.empty() ? "no error" : c.error) << c.text.substr(0, 80);
  }
  // Exactly 64 levels survive a copy and a dump.
  auto value = parseOutsideJson(nestedLists(64), "x");
  EXPECT_EQ(Json(value).dump(), nestedLists(64));
}

TEST(PageArgumentsTest, DecodingGivesTheBridgesOwnErrors) {
  EXPECT_EQ(errorOf([] { decodeArguments("[" + nestedLists(65000, "\"x\"") + "]"); }),
            "the arguments text nests deeper than 64 levels");
  EXPECT_EQ(errorOf([] { decodeArguments("[1e400]"); }),
            "the arguments text is not valid JSON (a number is out of range)");
  // The byte named is the closing bracket, found where the comma calls for another value.
  EXPECT_EQ(errorOf([] { decodeArguments("[\"a\",]"); }),
            "the arguments text is not valid JSON (at byte 6)");
  EXPECT_EQ(errorOf([] { decodeArguments("{}"); }), "the arguments must be a list");
  // Only the outer list counts: the nested list is one argument, however much it holds.
  EXPECT_EQ(decodeArguments(R"(["a",[1,{"b":null}]])").size(), 2u);
}

TEST(PageArgumentsTest, DeeplyNestedCallFailsAndTheNextCallWorks) {
  FakePlatform fake;
  Services services{fake.platform, kStartUrl, "."};
  PageBridge bridge{services};
  // Makes the call wait for its answer, whichever thread gives it. The callback refers to the
  // local promise, which stays alive because get() blocks until the answer is set; a bridge that
  // never answered would hang the test.
  auto call = [&](std::string name, std::string args) {
    std::promise<std::optional<std::string>> result;
    bridge.call(std::move(name), std::move(args),
                [&](std::optional<std::string> error) { result.set_value(std::move(error)); });
    return result.get_future().get();
  };
  EXPECT_EQ(call("copy", "[" + nestedLists(65000) + "]"),
            "the arguments text nests deeper than 64 levels");
  EXPECT_EQ(call("copy", "[1e400]"),
            "the arguments text is not valid JSON (a number is out of range)");
  // No error and the new clipboard text together show that the two refused calls left the bridge
  // working.
  EXPECT_EQ(call("copy", R"(["next"])"), std::nullopt);
  EXPECT_EQ(fake.clipboard.text(), "next");
}

// asked() returns the names the save dialog was prefilled with, in order; an empty list means that
// no dialog opened.
struct HostileDownloadTest : ::testing::Test {
  FakePlatform fake;
  Services services{fake.platform, kStartUrl, "."};
  std::vector<std::string> asked() { return fake.windows.current()->asked; }
};

TEST_F(HostileDownloadTest, PayloadTextNestedTooDeepOrOverflowingFailsBeforeTheDialog) {
  const std::string deep = R"({"url":"http://a/","fields":)" + nestedLists(70000) + "}";
  // Json(deep) is a JSON string holding the text, not a parsed value, so the nesting is met only
  // when savePostDownload reads that text.
  EXPECT_EQ(errorOf([&] { services.downloads.savePostDownload(Json(deep)); }),
            "the archive payload nests deeper than 64 levels");
  const std::string overflow = R"({"url":"http://a/","fields":{"q":1e400}})";
  const auto error = errorOf([&] { services.downloads.savePostDownload(Json(overflow)); });
  EXPECT_EQ(error, "the archive payload is not valid JSON (a number is out of range)");
  // The message must not repeat what the page sent.
  EXPECT_THAT(error, Not(HasSubstr("1e400")));
  // A lone surrogate still gets its second reading; its depth is bounded there too.
  EXPECT_EQ(errorOf([&] {
              // The outer list adds a level to the 65 inside it, so the text is 66 deep.
              services.downloads.savePostDownload(Json("[\"\\ud800\"," + nestedLists(65) + "]"));
            }),
            "the archive payload nests deeper than 64 levels");
  EXPECT_THAT(asked(), IsEmpty());
  EXPECT_THAT(fake.http.requests, IsEmpty());
}

TEST_F(HostileDownloadTest, TokenNestedTooDeepCostsOnlyTheName) {
  // The base64url alphabet has neither a slash nor a dot, so the token stays one path segment and
  // ends at ".sig".
  const std::string url =
      "https://h.test/f/" + base64Url(R"({"name":)" + nestedLists(90000) + "}") + ".sig";
  services.downloads.saveObject(url);  // the dialog is cancelled
  EXPECT_THAT(fake.log.all(),
              ElementsAre("JWT decode error: the link token's text nests deeper than 64 levels"));
  // The dialog still opens, with the fallback name in place of the one that could not be read.
  EXPECT_THAT(asked(), ElementsAre("download.bin"));
}

TEST_F(HostileDownloadTest, DialogGetsABareNameAndThePanelTheChosenOne) {
  // The return type has to be written out: a body that only throws would be deduced as void, which
  // does not convert to the handler's type.
  fake.http.handler = [](const HttpRequest&) -> std::unique_ptr<HttpResponse> {
    throw HttpError("connect", "refused");
  };
  const std::string token = base64Url(R"({"name":"/etc/cron.d/job"})");
  // The first case in steps: %2F is decoded to a slash, giving ../../.bashrc, and each slash then
  // becomes an underscore, giving .._.._.bashrc. Two dots alone are no file name, so the fallback
  // takes their place.
  struct Case {
    std::string url;
    const char* suggested;
    const char* prefilled;
  } cases[] = {
      {"https://h.test/get?name=..%2F..%2F.bashrc", "../../.bashrc", ".._.._.bashrc"},
      {"https://h.test/f/" + token, "/etc/cron.d/job", "_etc_cron.d_job"},
      {"https://h.test/get?name=..", "..", "download.bin"},
  };
  for (const auto& c : cases) {
    // The answer out.bin matches none of the suggestions, so an entry with that name must have
    // taken it from the dialog.
    fake.windows.current()->answerDialog("/nonexistent-kvx-dir/out.bin");
    EXPECT_THROW(services.downloads.saveObject(c.url), DownloadFailed)
        << c.url;  // the fake server refuses
    EXPECT_EQ(asked().back(), c.prefilled) << c.url;
    // Entries of earlier cases may still be listed, so the newest, at the back, is the one to
    // check.
    auto entries = services.downloads.registry().snapshot();
    ASSERT_FALSE(entries.empty()) << c.url;
    EXPECT_EQ(entries.back().second.name, "out.bin") << c.url << " suggested " << c.suggested;
  }

  fake.windows.current()->answerDialog(std::nullopt);
  // JSON reads the name as \..\.. and each backslash becomes an underscore, on every platform.
  services.downloads.savePostDownload(Json(R"({"url":"http://a/","name":"\\..\\.."})"));
  EXPECT_EQ(asked().back(), kWindowsFileNames ? "_.._" : "_.._..");  // Windows drops trailing dots
  services.downloads.savePostDownload(Json(R"({"url":"http://a/","name":"..."})"));
  EXPECT_EQ(asked().back(), "download.zip");
}

// Found by fuzzing the panel script: JSON leaves these two raw, and older script engines
// end a string literal at them.
TEST(ScriptLiteralTest, LineAndParagraphSeparatorsAreEscaped) {
  // The third character, an ellipsis, differs from the separators only in its last byte and must
  // stay raw. The literals are split because a hex escape would otherwise swallow the b or c after
  // it.
  EXPECT_EQ(jsonLiteral("a\xE2\x80\xA8"
                        "b\xE2\x80\xA9"
                        "c\xE2\x80\xA6"),
            "\"a\\u2028b\\u2029c\xE2\x80\xA6\"");
  // One separator sits in the name and the other in the fifth field, so both texts have to pass
  // through the escaping.
  DownloadEntry entry{"x\xE2\x80\xA8</script>", 0, 0.0, 0.0, "\xE2\x80\xA9", {}, {}, false, {}};
  auto script = panelScript({{"id", entry}});
  EXPECT_THAT(script, Not(HasSubstr("\xE2\x80\xA8")));
  EXPECT_THAT(script, Not(HasSubstr("\xE2\x80\xA9")));
  // The escaped < also keeps a closing script tag out of the text.
  EXPECT_THAT(script, HasSubstr("x\\u2028\\u003c/script>"));
}

// Found by fuzzing the resolution: a space in the fragment stayed raw, and the next
// redirect from that target could not be read.
TEST(RedirectTargetTest, FragmentIsDroppedSoTheTargetReadsAgain) {
  // Everything from # on is fragment, later slashes and question marks included. That leaves host
  // h with query x, and the empty path becomes a slash.
  auto target = resolveReference("https://a.test/d/x", "https://h?x#b.test/p;q? ");
  EXPECT_EQ(target, "https://h/?x");
  // Dereferencing an empty optional below would be undefined, so the test stops here if resolving
  // failed.
  ASSERT_TRUE(target);
  EXPECT_EQ(resolveReference(*target, "/next#f"), "https://h/next");
  EXPECT_TRUE(sameOrigin(*target, "https://h/other"));
}

// Control characters go before the name is judged: a dot, \x01 and a dot become two dots, and so
// the fallback. Invalid UTF-8 turns into the replacement character.
TEST(DialogFileNameTest, BareNameRules) {
  struct Case {
    const char* suggested;
    const char* posix;
    // Windows rules do more: forbidden characters become underscores, trailing dots and blanks go,
    // and device names get an underscore in front. Trimming comes before the device check, so
    // "aux." becomes "_aux". What follows the first dot, and blanks before it, do not hide a
    // device name; superscript digits count as digits, while COM0 is no device.
    const char* windows;
  } cases[] = {
      {"report.pdf", "report.pdf", "report.pdf"},
      {"../../.bashrc", ".._.._.bashrc", ".._.._.bashrc"},
      {"/etc/cron.d/job", "_etc_cron.d_job", "_etc_cron.d_job"},
      {"C:\\Windows\\x.dll", "C:_Windows_x.dll", "C__Windows_x.dll"},
      {"a\tb\nc\x7F"
       "d\xC2\x85"
       "e.txt",
       "abcde.txt", "abcde.txt"},
      {"\xC3\xA9t\xC3\xA9.txt", "\xC3\xA9t\xC3\xA9.txt", "\xC3\xA9t\xC3\xA9.txt"},
      {"", "download.bin", "download.bin"},
      {"..", "download.bin", "download.bin"},
      {".\x01.", "download.bin", "download.bin"},
      {"/", "_", "_"},
      {".hidden", ".hidden", ".hidden"},
      {"name. . ", "name. . ", "name"},
      {" ", " ", "download.bin"},
      {"CON", "CON", "_CON"},
      {"nul.txt", "nul.txt", "_nul.txt"},
      {"Com1.tar.gz", "Com1.tar.gz", "_Com1.tar.gz"},
      {"lpt9 .log", "lpt9 .log", "_lpt9 .log"},
      {"aux.", "aux.", "_aux"},
      {"COM0", "COM0", "COM0"},
      {"com\xC2\xB9.txt", "com\xC2\xB9.txt", "_com\xC2\xB9.txt"},
      {"LPT\xC2\xB3", "LPT\xC2\xB3", "_LPT\xC2\xB3"},
      {"COM\xC2\xB4", "COM\xC2\xB4", "COM\xC2\xB4"},
      {"CONSOLE.txt", "CONSOLE.txt", "CONSOLE.txt"},
      {"a<b>c:d\"e|f?g*h", "a<b>c:d\"e|f?g*h", "a_b_c_d_e_f_g_h"},
      {"bad\xFF.txt", "bad\xEF\xBF\xBD.txt", "bad\xEF\xBF\xBD.txt"},
  };
  for (const auto& c : cases) {
    // The flag is passed outright, so both sets of rules are tested on any platform.
    EXPECT_EQ(dialogFileName(c.suggested, "download.bin", false), c.posix) << c.suggested;
    EXPECT_EQ(dialogFileName(c.suggested, "download.bin", true), c.windows) << c.suggested;
  }
  // Without the flag the result is the same under either set of rules, so this holds everywhere.
  EXPECT_EQ(dialogFileName("..", "download.zip"), "download.zip");
}

// Joins whole pieces, so a character of several bytes is never split in the input.
std::string repeat(std::string_view piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// At most 255 UTF-8 bytes, and so at most 255 UTF-16 units: what Linux file systems take,
// NTFS too, and the Linux servers behind many Windows shares. A name that disguises its
// kind with a bidirectional control must show what it is.
TEST(DialogFileNameTest, LongNamesAreCutKeepingTheirExtensionAndFormatCharactersGo) {
  // With four bytes kept for ".txt", 251 remain: 125 letters take 250, and a 126th would make 256
  // in all.
  const std::string ya = "\xD1\x8F";              // я: 2 bytes, 1 unit
  // Here 62 signs take 248 bytes and the extension makes 252; one more sign would reach 256.
  const std::string folder = "\xF0\x9F\x93\x82";  // 📂: 4 bytes, 2 units
  // Cutting can create new trouble, so the Windows rules must hold for the cut name: CON, 300
  // blanks and an x is cut to CON and blanks, trimmed to CON, and then marked as a device name. An
  // ending of 300 letters is not kept as an extension but cut itself. With its override character,
  // "reportfdp.exe" would display as "reportexe.pdf"; such characters go before the device check
  // too, as the hidden CON shows.
  struct Case {
    std::string suggested, posix, windows;
  } cases[] = {
      {repeat("a", 300) + ".pdf", repeat("a", 251) + ".pdf", repeat("a", 251) + ".pdf"},
      {repeat(ya, 300) + ".txt", repeat(ya, 125) + ".txt", repeat(ya, 125) + ".txt"},
      {repeat(folder, 200) + ".zip", repeat(folder, 62) + ".zip", repeat(folder, 62) + ".zip"},
      {repeat("a", 300), repeat("a", 255), repeat("a", 255)},
      {"a." + repeat("b", 300), "a." + repeat("b", 253), "a." + repeat("b", 253)},
      {repeat("a", 254) + " b", repeat("a", 254) + " ", repeat("a", 254)},
      {"CON" + repeat(" ", 300) + "x", "CON" + repeat(" ", 252), "_CON"},
      {repeat("a", 255), repeat("a", 255), repeat("a", 255)},
      {"report\xE2\x80\xAE"
       "fdp.exe",
       "reportfdp.exe", "reportfdp.exe"},
      {"\xE2\x80\xAA"
       "a\xE2\x80\xAB"
       "b\xE2\x80\xAC"
       "c\xE2\x80\xAD"
       "d.txt",
       "abcd.txt", "abcd.txt"},
      {"\xE2\x81\xA6"
       "a\xE2\x81\xA7"
       "b\xE2\x81\xA8"
       "c\xE2\x81\xA9"
       "d.txt",
       "abcd.txt", "abcd.txt"},
      {"in\xE2\x80\x8Bvi\xE2\x80\x8Esi\xC2\xAD"
       "ble\xEF\xBB\xBF"
       ".txt\xF3\xA0\x80\x81",
       "invisible.txt", "invisible.txt"},
      {"\xE2\x80\xAE", "download.bin", "download.bin"},
      {"\xE2\x80\xAE"
       "CON",
       "CON", "_CON"},
      // The zero-width joiner holds an emoji sequence together and reorders nothing.
      {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB.png",
       "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB.png",
       "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92\xBB.png"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dialogFileName(c.suggested, "download.bin", false), c.posix) << c.suggested;
    EXPECT_EQ(dialogFileName(c.suggested, "download.bin", true), c.windows) << c.suggested;
    for (bool windows : {false, true}) {
      // Cleaning a cleaned name must change nothing. A cut that left a trailing blank under
      // Windows rules, for example, would show up here, because the second pass would remove it.
      const auto once = dialogFileName(c.suggested, "download.bin", windows);
      EXPECT_EQ(dialogFileName(once, "download.bin", windows), once) << c.suggested;
    }
  }
}

}  // namespace
