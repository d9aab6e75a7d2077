// The rules behind the zoom keys and the choice of spelling dictionary.
#include <gtest/gtest.h>

#include "adapters/qtwebengine/page_zoom.h"
#include "adapters/qtwebengine/spelling.h"

namespace kvx::qt {
namespace {

TEST(PageZoom, StepsAsBrowsersAndStaysInBounds) {
  struct Case {
    qreal from;
    int direction;
    qreal to;
  };
  const Case cases[] = {
      {1.0, 1, 1.1},
      {1.1, 1, 1.25},
      {1.25, -1, 1.1},
      {1.0, -1, 0.9},
      {0.33, -1, 0.25},
      {0.25, -1, 0.25},
      {5.0, 1, 5.0},
      {4.0, 1, 5.0},
      {2.5, 0, 1.0},
      {0.25, 0, 1.0},
      // A level between the steps (an engine's own) goes to the next step either way.
      {1.2, 1, 1.25},
      {1.2, -1, 1.1},
  };
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(nextZoomLevel(c.from, c.direction), c.to) << c.from << " step " << c.direction;
}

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
