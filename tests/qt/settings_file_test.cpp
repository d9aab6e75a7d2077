// The settings file under the store interface: the same file, keys and values as the
// earlier versions wrote, so that the files of existing users keep working.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "adapters/qt/settings_store.h"
#include "policy/permissions.h"
#include "policy/placement.h"
#include "policy/zoom.h"

using namespace kvx;

namespace {

// The settings file in a data folder of its own for one test.
class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    wasSet_ = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    saved_ = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", home_.path().toUtf8());
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    ASSERT_TRUE(QDir().mkpath(folder));
    ini_ = folder + QStringLiteral("/settings.ini");
  }
  void TearDown() override {
    if (wasSet_)
      qputenv("XDG_DATA_HOME", saved_);
    else
      qunsetenv("XDG_DATA_HOME");
  }
  QString text() const {
    QFile file(ini_);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }
  void write(const char* text) {
    QFile file(ini_);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }

  QTemporaryDir home_;
  bool wasSet_ = false;
  QByteArray saved_;
  QString ini_;
};

TEST_F(SettingsFileTest, OriginsAreEscapedOnceAndTheTwiceEscapedKeysOfOldAreRewritten) {
  // As an earlier version wrote it.
  write(
      "[permissions]\n"
      "http%253A%252F%252F127.0.0.1%253A8732\\microphone=allow\n"
      "http%253A%252F%252F127.0.0.1%253A8732\\camera=deny\n");
  PermissionAnswers answers(qt::settingsStore());
  const std::string app = "https://kvx.example.com:443";
  const std::string local = "http://127.0.0.1:8732";
  EXPECT_EQ(answers.answer(local, PagePermission::Microphone), true);
  EXPECT_EQ(answers.answer(local, PagePermission::Camera), false);
  EXPECT_EQ(answers.answer(local, PagePermission::Location), std::nullopt);
  answers.keep(app, PagePermission::Location, true);
  const QString after = text();
  EXPECT_FALSE(after.contains(QStringLiteral("%25"))) << after.toStdString();
  EXPECT_TRUE(after.contains(QStringLiteral("http%3A\\127.0.0.1%3A8732\\microphone=allow")))
      << after.toStdString();
  EXPECT_TRUE(after.contains(QStringLiteral("https%3A\\kvx.example.com%3A443\\location=allow")))
      << after.toStdString();
  // Rewritten once, the answers read as before; "Reset permissions" still forgets them all.
  EXPECT_EQ(answers.answer(local, PagePermission::Microphone), true);
  EXPECT_EQ(answers.answer(local, PagePermission::Camera), false);
  answers.forget();
  EXPECT_EQ(answers.answer(local, PagePermission::Microphone), std::nullopt);
  EXPECT_EQ(answers.answer(app, PagePermission::Location), std::nullopt);
}

TEST_F(SettingsFileTest, ValuesAreWrittenAndReadAsEarlierVersionsDid) {
  // The lines as the settings file held them when each was written as a number, a flag or a
  // text of the toolkit.
  write(
      "[page]\nzoom=1.1\n\n"
      "[saveDialog]\nfolder=\"/tmp/a, b=c;d\"\nother=@@at\n\n"
      "[updates]\nlastCheck=1767225600\n\n"
      "[window]\nheight=600\nmaximized=true\nwidth=800\nx=-40\ny=30\n");
  SettingsStore& store = qt::settingsStore();
  EXPECT_DOUBLE_EQ(keptZoomLevel(store), 1.1);
  const auto kept = keptPlacement(store);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, (KeptPlacement{{-40, 30, 800, 600}, true}));
  EXPECT_EQ(store.value("saveDialog/folder"), "/tmp/a, b=c;d");
  EXPECT_EQ(store.value("saveDialog/other"), "@at");
  EXPECT_EQ(store.value("updates/lastCheck"), "1767225600");
  EXPECT_EQ(store.value("updates/none"), std::nullopt);

  ASSERT_TRUE(QFile::remove(ini_));
  keepZoomLevel(store, 1.1);
  keepPlacement(store, {{-40, 30, 800, 600}, true});
  store.setValue("saveDialog/folder", "/tmp/a, b=c;d");
  store.setValue("saveDialog/other", "@at");
  store.setValue("updates/lastCheck", "1767225600");
  EXPECT_EQ(text().toStdString(),
            "[page]\nzoom=1.1\n\n"
            "[saveDialog]\nfolder=\"/tmp/a, b=c;d\"\nother=@@at\n\n"
            "[updates]\nlastCheck=1767225600\n\n"
            "[window]\nheight=600\nmaximized=true\nwidth=800\nx=-40\ny=30\n");
  store.remove("window");
  store.remove("saveDialog/other");
  EXPECT_EQ(text().toStdString(),
            "[page]\nzoom=1.1\n\n"
            "[saveDialog]\nfolder=\"/tmp/a, b=c;d\"\n\n"
            "[updates]\nlastCheck=1767225600\n");
}

}  // namespace
