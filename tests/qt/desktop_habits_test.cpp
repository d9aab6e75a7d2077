// The autostart entry that "Start at login" writes, and the kept window placement made fit
// for the screens of now.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>

#include "adapters/qt/autostart_linux.h"
#include "adapters/qt/settings_store.h"
#include "adapters/qt/window_memory.h"
#include "platform/platform.h"

using namespace kvx;
using namespace kvx::qt;

namespace {

TEST(Autostart, ExecNamesThePathAsOneArgumentWhateverItHolds) {
  struct Case {
    QString program;
    std::optional<QString> exec;
  };
  const std::vector<Case> cases{
      {"/usr/bin/kvx", R"("/usr/bin/kvx")"},
      {"/opt/My Apps/kvx", R"("/opt/My Apps/kvx")"},
      // Inside the quotes ", `, $ and \ take a backslash; the value doubles each backslash.
      {R"(/opt/a"b`c$d\e/kvx)", R"("/opt/a\\"b\\`c\\$d\\\\e/kvx")"},
      {"/opt/100%/kvx", R"("/opt/100%%/kvx")"},  // no field code
      {QString::fromUtf8("/home/jörg/Программы/kvx"),
       QString::fromUtf8(R"("/home/jörg/Программы/kvx")")},
      {"/opt/line\nbreak/kvx", std::nullopt},
      {"/opt/tab\there/kvx", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(desktopExec(c.program), c.exec) << c.program.toStdString();
}

TEST(Autostart, WritesTheEntryAndRemovesIt) {
  QTemporaryDir config;
  ASSERT_TRUE(config.isValid());
  const QString folder = config.filePath("deeper/autostart");  // made as needed
  XdgAutostart login("/opt/My Apps/kvx", folder);
  EXPECT_EQ(login.entryPath(), folder + "/kvx.desktop");
  EXPECT_FALSE(login.enabled());
  login.setEnabled(true);
  ASSERT_TRUE(login.enabled());
  QFile file(login.entryPath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
  EXPECT_EQ(lines.value(0), "[Desktop Entry]");
  EXPECT_TRUE(lines.contains("Type=Application"));
  EXPECT_TRUE(lines.contains("Name=KVX"));
  EXPECT_TRUE(lines.contains(R"(Exec="/opt/My Apps/kvx")"));
  file.close();
  login.setEnabled(true);  // again: the same entry
  EXPECT_TRUE(login.enabled());
  login.setEnabled(false);
  EXPECT_FALSE(login.enabled());
  EXPECT_NO_THROW(login.setEnabled(false));

  XdgAutostart unnamed("/opt/line\nbreak/kvx", folder);
  EXPECT_THROW(unnamed.setEnabled(true), PlatformError);
  EXPECT_FALSE(unnamed.enabled());
}

TEST(WindowMemory, KeptPlacementComesBackAndAScreenThatIsGoneMeansThePrimaryOne) {
  QTemporaryDir data;
  ASSERT_TRUE(data.isValid());
  qputenv("XDG_DATA_HOME", data.path().toUtf8());
  EXPECT_FALSE(keptPlacement());  // a first start keeps the standard size

  QScreen* primary = QGuiApplication::primaryScreen();
  ASSERT_NE(primary, nullptr);
  const QRect area = primary->availableGeometry();  // the offscreen screen, at ratio 1
  QWidget window;
  window.setGeometry(area.x() + 40, area.y() + 30, 300, 200);
  keepPlacement(&window);
  const auto kept = keptPlacement();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->client, QRect(area.x() + 40, area.y() + 30, 300, 200));
  EXPECT_FALSE(kept->maximized);

  const Restored here = restoredPlacement(*kept);
  ASSERT_TRUE(here.devicePosition);
  EXPECT_EQ(*here.devicePosition, QPoint(area.x() + 40, area.y() + 30));
  EXPECT_EQ(here.logicalSize, QSize(300, 200));

  // On a screen that is no longer there: the size stays, the place is the primary's.
  const Restored gone = restoredPlacement({QRect(area.right() + 500, 100, 300, 200), true});
  EXPECT_FALSE(gone.devicePosition);
  EXPECT_EQ(gone.logicalSize, QSize(300, 200));
  EXPECT_TRUE(gone.maximized);

  // A damaged file is no placement.
  settingsStore().setValue("window/width", "wide");
  EXPECT_FALSE(keptPlacement());
  qunsetenv("XDG_DATA_HOME");
}

}  // namespace
