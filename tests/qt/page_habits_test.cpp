// The choice of spelling dictionary.
#include <gtest/gtest.h>

#include "adapters/qtwebengine/spelling.h"

namespace kvx::qt {
namespace {

TEST(Spelling, DictionaryForTheLocaleElseItsLanguageElseEnglishUs) {
  const QStringList available{"en-US", "ru-RU", "de-DE"};
  struct Case {
    const char* locale;
    const char* dictionary;
  };
  const Case cases[] = {
      {"ru_RU", "ru-RU"},       {"ru_UA", "ru-RU"}, {"de_AT", "de-DE"}, {"en_GB", "en-US"},
      {"ru_RU.UTF-8", "ru-RU"}, {"fr_FR", "en-US"}, {"C", "en-US"},     {"", "en-US"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(dictionaryFor(QString::fromLatin1(c.locale), available),
              QString::fromLatin1(c.dictionary))
        << c.locale;
  EXPECT_EQ(dictionaryFor("ru_RU", {}), "en-US");
}

}  // namespace
}  // namespace kvx::qt
