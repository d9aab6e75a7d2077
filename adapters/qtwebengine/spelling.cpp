/*
 * Sets up spell-checking for a profile and hands the engine's suggestions for a right-clicked word
 * to a script in the page. The dictionary folder travels through an environment variable:
 * prepareDictionaries sets it and enableSpellCheck reads it back to list what is there, so the
 * first must run before the second. addSpellingSuggestions works per view, and its script and
 * later calls share one script world.
 */
#include "adapters/qtwebengine/spelling.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QMenu>
#include <QPointer>
#include <QWebEngineContextMenuRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include "adapters/qt/string_utils.h"
#include "adapters/qt/toolkit_settings.h"
#include "spelling_menu_js.h"

namespace kvx::qt {

namespace {

constexpr const char* kDictionariesVariable = "QTWEBENGINE_DICTIONARIES_PATH";
constexpr const char* kFallbackDictionary = "en-US";
constexpr int kMaxSuggestions = 6;

// The folder prepareDictionaries settled on.
QString dictionaryFolder() { return qEnvironmentVariable(kDictionariesVariable); }

}  // namespace

void prepareDictionaries(const QString& folder) {
  // A value set beforehand wins, even an empty one.
  if (!qEnvironmentVariableIsSet(kDictionariesVariable))
    qputenv(kDictionariesVariable, folder.toLocal8Bit());
}

// Tries the whole name, then the language alone, where the first match in list order wins.
// "de_AT.UTF-8" becomes "de-AT"; with only "de-DE" available, the language "de" picks that.
QString dictionaryFor(const QString& locale, const QStringList& available) {
  QString wanted = locale;
  wanted.replace(QLatin1Char('_'), QLatin1Char('-'));
  wanted = wanted.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
  const QString language = wanted.section(QLatin1Char('-'), 0, 0);
  if (available.contains(wanted, Qt::CaseInsensitive)) {
    // Returns the list's own spelling, since the match ignores case and the name must fit the
    // file.
    for (const QString& name : available)
      if (name.compare(wanted, Qt::CaseInsensitive) == 0) return name;
  }
  for (const QString& name : available)
    if (name.section(QLatin1Char('-'), 0, 0).compare(language, Qt::CaseInsensitive) == 0)
      return name;
  // Returned even when `available` lacks it, so the result is never empty.
  return QString::fromLatin1(kFallbackDictionary);
}

void enableSpellCheck(QWebEngineProfile* profile) {
  QStringList available;
  // Five characters are ".bdic": "en-US.bdic" gives "en-US".
  for (const QString& file : QDir(dictionaryFolder()).entryList({QStringLiteral("*.bdic")}))
    available << file.chopped(5);
  profile->setSpellCheckLanguages({dictionaryFor(QLocale::system().name(), available)});
  profile->setSpellCheckEnabled(true);
}

void addSpellingSuggestions(QWebEngineView* view) {
  QWebEngineScript script;
  script.setName(QStringLiteral("kvx-spelling"));
  script.setSourceCode(toQ(embedded::spelling_menu_js));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  // Must be the world runJavaScript names below: globals of one world are not visible in another.
  script.setWorldId(QWebEngineScript::ApplicationWorld);
  script.setRunsOnSubFrames(false);
  view->page()->scripts().insert(script);

  // The engine asks only where the page let the right-click through (the context menu
  // script does so in text fields).
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  // Becomes null if the page is deleted before the view, which the handler checks.
  QPointer<QWebEnginePage> page(view->page());
  QObject::connect(
      view, &QWidget::customContextMenuRequested, view, [view, page](const QPoint& at) {
        const QWebEngineContextMenuRequest* request = view->lastContextMenuRequest();
        if (!request || !page) return;
        if (request->misspelledWord().isEmpty() || !request->isContentEditable()) {
          if constexpr (debugWindow) {
            auto* menu = view->createStandardContextMenu();
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(view->mapToGlobal(at));
          }
          return;
        }
        // JSON quotes and escapes the words, so one holding a quote cannot break the call. No
        // suggestions gives "[]", and the script is still called.
        QJsonArray words;
        for (const QString& word : request->spellCheckerSuggestions().mid(0, kMaxSuggestions))
          words.append(word);
        const QString call =
            QStringLiteral("window.kvxSpellingSuggestions(%1);")
                .arg(QString::fromUtf8(QJsonDocument(words).toJson(QJsonDocument::Compact)));
        page->runJavaScript(call, QWebEngineScript::ApplicationWorld);
      });
}

}  // namespace kvx::qt
