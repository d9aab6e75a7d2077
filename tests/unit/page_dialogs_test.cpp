// What a page's script dialogs say above their message and how many a page load may show,
// and the titles of the windows that pages open.

#include "policy/page_dialogs.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kvx::DialogAllowance;

const std::string kApplication = "https://kvx.example.com:443";

TEST(ScriptDialogTest, AFrameOfAnotherOriginIsNamedAndNeverSpeaksAsTheProgram) {
  const std::string page = kApplication;
  const std::string foreign = "https://ads.example.net:443";
  struct Case {
    const char* frame;
    std::string pageOrigin;
    std::string heading;
  } cases[] = {
      {"https://kvx.example.com/", page, ""},
      {"https://ads.example.net/", page, "An embedded page at https://ads.example.net says"},
      // The same host on another port or scheme is another origin.
      {"https://kvx.example.com:8443/", page,
       "An embedded page at https://kvx.example.com:8443 says"},
      {"http://kvx.example.com/", page, "An embedded page at http://kvx.example.com says"},
      // A page of another origin in the window (a sign-in page) says who it is.
      {"https://ads.example.net/", foreign, "https://ads.example.net says"},
      // A frame of no host of its own (sandboxed, data:).
      {"", page, "An embedded page at an unknown origin says"},
      {"data:text/html,<p>x", page, "An embedded page at an unknown origin says"},
      // The port its scheme implies is not shown, written or not; a name in capitals is
      // the same site.
      {"https://ADS.example.net:443/x", page, "An embedded page at https://ads.example.net says"},
      {"http://ads.example.net:80/", page, "An embedded page at http://ads.example.net says"},
      {"http://ads.example.net:8080/", page, "An embedded page at http://ads.example.net:8080 says"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kvx::scriptDialogHeading(c.frame, c.pageOrigin, kApplication), c.heading) << c.frame;
}

TEST(ScriptDialogTest, FromTheSecondDialogOfALoadTheUserMayStopTheRestUntilTheNextLoad) {
  DialogAllowance allowance;
  ASSERT_TRUE(allowance.mayShow());
  EXPECT_FALSE(allowance.offersStop()) << "the first dialog offers no stop";
  ASSERT_TRUE(allowance.mayShow());
  EXPECT_TRUE(allowance.offersStop());
  allowance.stop();
  EXPECT_FALSE(allowance.mayShow());
  EXPECT_FALSE(allowance.mayShow()) << "stopped for the rest of the load";
  allowance.pageLoaded();
  ASSERT_TRUE(allowance.mayShow());
  EXPECT_FALSE(allowance.offersStop()) << "a new load counts from one again";
}

TEST(PagePolicyTest, WindowsThatPagesOpenAreTitledByTheirPage) {
  struct Case {
    const char* page;
    const char* title;
  } cases[] = {
      {"Report 3", "Report 3 \u2014 KVX"},
      {"  two\nlines ", "two lines \u2014 KVX"},
      {"", "KVX"},
      {" \t\r\n ", "KVX"},
      // Unicode's spaces fold as the ASCII ones do; other letters stay as they are.
      {"\u00A0Plan\u2003\u3000B\u00A0", "Plan B \u2014 KVX"},
      {"Zoë – 日本", "Zoë – 日本 \u2014 KVX"},
  };
  for (const auto& c : cases) EXPECT_EQ(kvx::windowTitleForPage(c.page, "KVX"), c.title) << c.page;
}

}  // namespace
