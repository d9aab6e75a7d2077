/*
 * Checks how a suggested file name is derived from an address: one rule for images, a longer one
 * for links, and lastPathComponent and decodeBase64Url on their own. A link's name comes from its
 * first non-empty name parameter, else from the token of a /f/ address, else from the last path
 * component; download.bin stands in where the chosen source yields nothing. An unreadable token
 * does not fail the call but leaves one line in the log that was passed in.
 */
#include "downloads/file_names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "downloads/base64url.h"
#include "support/fake_platform.h"

using namespace kvx;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

TEST(ImageNameTest, LastComponentOfTheWholeAddressCutBeforeVersion) {
  struct Case {
    const char* url;
    const char* name;
  } cases[] = {
      {"https://h.test/img/photo.png?v=3", "photo.png"},
      {"https://h.test/img/photo.png?w=200&v=3", "photo.png?w=200&v=3"},
      {"https://h.test/img/photo.png?src=a/b.png", "b.png"},
      {"https://h.test/img/photo.png?x=1?v=2?v=3", "photo.png?x=1"},
      {"https://h.test/img/a%20b.png#top", "a%20b.png#top"},
      {"https://h.test/img\\win.png", "win.png"},
      {"data:image/png;base64,iVBORw0KGgo/AAA+b==", "AAA+b=="},
      {"https://h.test/img/", ""},
      {"photo.png", "photo.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(imageSuggestedName(c.url), c.name) << c.url;
}

// Two leading separators open a network root that takes up two components, so //a/b has no file
// name left and only a third component, like c, counts.
TEST(LastPathComponentTest, NetworkRootNeverCounts) {
  EXPECT_EQ(lastPathComponent("//a/b"), "");
  EXPECT_EQ(lastPathComponent("\\\\a\\b\\c"), "c");
  EXPECT_EQ(lastPathComponent("//a"), "");
  EXPECT_EQ(lastPathComponent("/a/b"), "b");
  EXPECT_EQ(lastPathComponent("plain"), "plain");
}

// '-' is 62 and '_' is 63, so "-_-_" packs to FB FF BF. Refused input gives nullopt, which differs
// from the empty text that empty input decodes to.
TEST(Base64UrlTest, UrlAlphabetWithStrictPadding) {
  EXPECT_EQ(decodeBase64Url(""), "");
  EXPECT_EQ(decodeBase64Url("YQ=="), "a");
  EXPECT_EQ(decodeBase64Url("YWI="), "ab");
  EXPECT_EQ(decodeBase64Url("-_-_"), "\xFB\xFF\xBF");
  for (const char* bad : {"YQ", "Y===", "Y+==", "YQ/=", "YQ=A", "YQ==YQ==", "Y Q="})
    EXPECT_EQ(decodeBase64Url(bad), std::nullopt) << bad;
}

struct LinkCase {
  const char* url;
  const char* name;
  // True where the token cannot be read, which must log exactly one line. A readable token without
  // a usable name gives download.bin too, but silently.
  bool tokenError = false;
};

TEST(LinkNameTest, ResolutionOrderAndEdgeCases) {
  // The tokens come without '=', although decodeBase64Url takes whole groups of four, so padding
  // must be supplied before its strict rules can apply. A ;parameter is cut for http and https,
  // also when written HTTP, but kept for ftp.
  const LinkCase cases[] = {
      // the "name" parameter, form-decoded
      {"https://h.test/x?name=a+b%20c.txt", "a b c.txt"},
      {"https://h.test/x?name=&name=second.txt", "second.txt"},
      {"https://h.test/x?name&name=second.txt", "second.txt"},
      {"https://h.test/x?name=+", " "},
      {"https://h.test/x?na%6De=decoded.txt", "decoded.txt"},
      {"https://h.test/x?name=%FF.txt", "\xEF\xBF\xBD.txt"},
      {"https://h.test/x?name=%E2%82.txt", "\xEF\xBF\xBD.txt"},
      {"https://h.test/x?name=%C3%A9%e2%82%ac", "\xC3\xA9\xE2\x82\xAC"},
      {"https://h.test/x?name=100%.txt&name=no", "100%.txt"},
      {"https://h.test/x?name=%%41", "%A"},
      {"https://h.test/x?a=1;name=semi.txt", "x"},
      {"https://h.test/x#?name=frag.txt", "x"},
      // the parameter wins over a file link, whose token is then not read
      {"https://h.test/f/!!!?name=given.txt", "given.txt"},
      // file links
      {"https://h.test/f/eyJuYW1lIjogItCe0YLRh9GR0YIg4oSWMS5wZGYifQ",
       "\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82 \xE2\x84\x96"
       "1.pdf"},
      {"https://h.test/f/eyJuYW1lIjoieD8-Pi50eHQifQ/", "x?>>.txt"},
      {"https://h.test/f/eyJhbGciOiJIUzI1NiIsIm5hbWUiOiJmaXJzdC5wZGYifQ."
       "eyJuYW1lIjoibWlkZGxlLnBkZiJ9.c2ln",
       "first.pdf"},
      {"https://h.test/f/eyJuYW1lIjoieD8-Pi50eHQifQ;jsessionid=1", "x?>>.txt"},
      {"https://h.test/f/eyJzdWIiOiJ1MSJ9", "download.bin"},
      {"https://h.test/f/eyJuYW1lIjpudWxsfQ", "download.bin"},
      {"https://h.test/f/eyJuYW1lIjowfQ", "download.bin"},
      {"https://h.test/f/eyJuYW1lIjo1fQ", "5"},
      {"https://h.test/f/!!!", "download.bin", true},
      {"https://h.test/f/abc/", "download.bin", true},             // bytes that are not UTF-8
      {"https://h.test/f/WzFd", "download.bin", true},             // a list, not an object
      {"https://h.test/f/eyJuYW1lIjoiYSI", "download.bin", true},  // cut-off JSON
      {"https://h.test/f/abcde", "download.bin", true},            // length 1 modulo 4
      // not file links
      {"https://h.test/F/abc", "abc"},
      {"https://h.test/f//abc", "abc"},
      {"https://h.test/g/f/abc", "abc"},
      {"https://h.test/dir/", "download.bin"},
      {"https://h.test", "download.bin"},
      {"https://h.test/files/a%20b.pdf", "a%20b.pdf"},
      {"https://h.test//a/b", "download.bin"},
      {"https://h.test//a/b/c", "c"},
      {"https://h.test/files/report.pdf;jsessionid=1?x=1", "report.pdf"},
      {"HTTP://h.test/files/report.pdf;v=1", "report.pdf"},
      {"ftp://h.test/files/report.pdf;type=i", "report.pdf;type=i"},
      {"https://h.test/files\\win.txt", "win.txt"},
  };
  for (const auto& c : cases) {
    // A fresh log per case, so that a line left by an earlier address cannot satisfy or spoil this
    // check.
    kvx::test::MemoryLog log;
    EXPECT_EQ(linkSuggestedName(c.url, log), c.name) << c.url;
    if (c.tokenError) {
      EXPECT_THAT(log.all(), ElementsAre(StartsWith("JWT decode error: "))) << c.url;
    } else {
      EXPECT_THAT(log.all(), IsEmpty()) << c.url;
    }
  }
}

}  // namespace
