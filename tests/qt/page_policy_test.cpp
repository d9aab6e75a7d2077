// What the page policy decides for each address, and the permission answers kept in the
// settings file.

#include "platform/qt/page_policy.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUrl>

#include "platform/qt/permissions.h"

namespace {

using kvx::qt::NavigationChoice;
using kvx::qt::NewWindowChoice;
using kvx::qt::PagePermission;
using kvx::qt::WindowRole;

const QString kApp = QStringLiteral("https://kvx.example.com:443");

TEST(PagePolicyTest, NewWindowsGoWhereTheirOriginBelongs) {
  struct Case {
    const char* url;
    bool popup;
    NewWindowChoice expected;
  };
  const Case cases[] = {
      {"https://kvx.example.com/kvx/report", false, NewWindowChoice::ProgramWindow},
      {"HTTPS://KVX.example.com:443/kvx", false, NewWindowChoice::ProgramWindow},
      {"https://other.example.com/", false, NewWindowChoice::DefaultBrowser},
      {"http://kvx.example.com/kvx", false, NewWindowChoice::DefaultBrowser},        // scheme
      {"https://kvx.example.com:8443/kvx", false, NewWindowChoice::DefaultBrowser},  // port
      // Look-alikes of the origin as a text prefix are other origins.
      {"https://kvx.example.com.evil.test/kvx", false, NewWindowChoice::DefaultBrowser},
      {"https://kvx.example.com@evil.test/kvx", false, NewWindowChoice::DefaultBrowser},
      {"mailto:someone@example.org", false, NewWindowChoice::DefaultBrowser},
      {"mailto:someone@example.org", true, NewWindowChoice::DefaultBrowser},
      {"https://idp.example.net/authorize?client=kvx", true, NewWindowChoice::Popup},
      {"https://kvx.example.com/kvx/popup", true, NewWindowChoice::Popup},
      {"about:blank", true, NewWindowChoice::Popup},
      {"", true, NewWindowChoice::Popup},
      {"javascript:alert(1)", false, NewWindowChoice::Refused},
      {"javascript:alert(1)", true, NewWindowChoice::Refused},
      {"file:///etc/passwd", false, NewWindowChoice::Refused},
      {"data:text/html,hi", true, NewWindowChoice::Refused},
      {"ms-msdt:/id PCWDiagnostic /skip force", false, NewWindowChoice::Refused},
      {"search-ms:query=x", true, NewWindowChoice::Refused},
      {"", false, NewWindowChoice::Refused},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kvx::qt::chooseNewWindow(QUrl(QString::fromUtf8(c.url)), c.popup, kApp), c.expected)
        << c.url << (c.popup ? " (popup)" : "");
}

TEST(PagePolicyTest, OnlyALinkClickAwayLeavesForTheDefaultBrowser) {
  const QString idp = QStringLiteral("https://idp.example.net:443");
  struct Case {
    const char* url;
    bool click;
    bool mainFrame;
    QString showing;
    WindowRole role;
    NavigationChoice expected;
  };
  const auto P = WindowRole::Program;
  const Case cases[] = {
      {"https://other.example.com/", true, true, kApp, P, NavigationChoice::DefaultBrowser},
      {"https://kvx.example.com.evil.test/", true, true, kApp, P, NavigationChoice::DefaultBrowser},
      {"https://kvx.example.com/kvx/next", true, true, kApp, P, NavigationChoice::Allow},
      // Redirects, form posts and location changes of single sign-on go where they lead.
      {"https://idp.example.net/login", false, true, kApp, P, NavigationChoice::Allow},
      // On the identity provider's page its own links stay; the way back too.
      {"https://idp.example.net/forgot", true, true, idp, P, NavigationChoice::Allow},
      {"https://kvx.example.com/kvx", true, true, idp, P, NavigationChoice::Allow},
      {"https://third.example.org/", true, true, idp, P, NavigationChoice::DefaultBrowser},
      {"https://other.example.com/", true, false, kApp, P, NavigationChoice::Allow},  // frame
      {"https://other.example.com/", true, true, idp, WindowRole::Popup, NavigationChoice::Allow},
      {"mailto:a@example.org", true, true, kApp, P, NavigationChoice::DefaultBrowser},
      {"mailto:a@example.org", false, true, kApp, P, NavigationChoice::Refused},
      {"ms-msdt:/id PCWDiagnostic", true, true, kApp, P, NavigationChoice::Refused},
      {"search-ms:query=x", false, false, kApp, P, NavigationChoice::Refused},
      {"file:///etc/passwd", true, true, kApp, P, NavigationChoice::Refused},
      {"data:text/html,offline", false, true, QString(), P, NavigationChoice::Allow},
      {"about:blank", false, false, kApp, P, NavigationChoice::Allow},
  };
  for (const auto& c : cases)
    EXPECT_EQ(kvx::qt::chooseNavigation(QUrl(QString::fromUtf8(c.url)), c.click, c.mainFrame,
                                        c.showing, kApp, c.role),
              c.expected)
        << c.url << " click " << c.click << " main " << c.mainFrame << " on "
        << c.showing.toStdString();
}

TEST(PermissionMemoryTest, AnswersAreKeptPerOriginAndPermissionUntilForgotten) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  const bool wasSet = qEnvironmentVariableIsSet("XDG_DATA_HOME");
  const QByteArray saved = qgetenv("XDG_DATA_HOME");
  qputenv("XDG_DATA_HOME", home.path().toUtf8());  // the settings file in a folder of its own
  kvx::qt::forgetAnswers();
  const QString other = QStringLiteral("https://kvx.example.com:8443");
  kvx::qt::rememberAnswer(kApp, PagePermission::Microphone, true);
  kvx::qt::rememberAnswer(kApp, PagePermission::Camera, false);
  EXPECT_EQ(kvx::qt::rememberedAnswer(kApp, PagePermission::Microphone), true);
  EXPECT_EQ(kvx::qt::rememberedAnswer(kApp, PagePermission::Camera), false);
  EXPECT_EQ(kvx::qt::rememberedAnswer(kApp, PagePermission::Location), std::nullopt);
  EXPECT_EQ(kvx::qt::rememberedAnswer(other, PagePermission::Microphone), std::nullopt);
  kvx::qt::forgetAnswers();
  EXPECT_EQ(kvx::qt::rememberedAnswer(kApp, PagePermission::Microphone), std::nullopt);
  EXPECT_EQ(kvx::qt::rememberedAnswer(kApp, PagePermission::Camera), std::nullopt);
  if (wasSet)
    qputenv("XDG_DATA_HOME", saved);
  else
    qunsetenv("XDG_DATA_HOME");
}

}  // namespace
