/*
 * Checks how resolveDeepLink turns a kvx: link into an address of the application, given the
 * application's start address. Accepted links yield an address and an empty refusal; the others
 * yield no address and the reason. The last check looks at the path that is returned beside them.
 */
#include "bridge/deep_link.h"

#include <gtest/gtest.h>

#include <string>

using kvx::resolveDeepLink;

namespace {

TEST(DeepLinkTest, OpensPagesOfTheApplicationOnlyAndSaysWhyNot) {
  const std::string start = "https://app.test:8443/kvx/start?x=1";
  const struct Case {
    std::string link;
    std::string address;  // empty: refused
    std::string refusal = "";
  } cases[] = {
      {"kvx://open/notes/7?tab=files#top", "https://app.test:8443/notes/7?tab=files#top"},
      {"KVX://OPEN/a%20b", "https://app.test:8443/a%20b"},
      {"kvx://open", "https://app.test:8443/"},
      {"kvx://open?q=1", "https://app.test:8443/?q=1"},
      // A path that looks like another host is still a path of the application.
      {"kvx://open//evil.test/x", "https://app.test:8443//evil.test/x"},
      {"kvx://evil.test/x", "", "only kvx://open/ links are opened"},
      {"kvx://user@open/x", "", "only kvx://open/ links are opened"},
      {"kvx://open:80/x", "", "only kvx://open/ links are opened"},
      {"kvx:open/x", "", "only kvx://open/ links are opened"},
      {"kvx://open/a\\..\\b", "", "the link holds characters an address may not hold"},
      {"kvx://open/a b", "", "the link holds characters an address may not hold"},
      {"kvx://open/a\nb", "", "the link holds characters an address may not hold"},
      {"kvx://open/\xc3\xa9", "", "the link holds characters an address may not hold"},
      {"kvx://open/" + std::string(9000, 'a'), "", "the link is too long"},
      {"https://app.test:8443/x", "", "not a kvx: link"},
  };
  for (const auto& c : cases) {
    const auto link = resolveDeepLink(c.link, start);
    // value_or folds a missing address into the empty string that the table uses for refused
    // links. The cut to 60 characters keeps the 9000-character row from flooding a failure
    // message.
    EXPECT_EQ(link.address.value_or(""), c.address) << c.link.substr(0, 60);
    EXPECT_EQ(link.refusal, c.refusal) << c.link.substr(0, 60);
  }
  // The path comes without the query, so the value after the question mark is not part of it.
  EXPECT_EQ(resolveDeepLink("kvx://open/p/q?secret=1", start).path, "/p/q");
}

}  // namespace
