#pragma once
// Spell-check in text fields, in the system locale's language (English (US) when there is
// no dictionary for it), with the engine's own checker and the dictionaries that the
// build converted into qtwebengine_dictionaries/ of the resource directory. A right-click
// on a marked word adds the engine's suggestions to the context menu script's menu (or
// shows them alone where the page has none); a click replaces the word. UI thread only.

#include <QString>
#include <QStringList>

class QWebEngineProfile;
class QWebEngineView;

namespace kvx::qt {

// Before the first profile exists: tells the engine that the dictionaries are in `folder`,
// unless QTWEBENGINE_DICTIONARIES_PATH says where they are already.
void prepareDictionaries(const QString& folder);

// Turns spell-checking on for every page of `profile`.
void enableSpellCheck(QWebEngineProfile* profile);

// The dictionary for `locale` (a name like "ru_RU") among `available` (names like
// "en-US"): the same language and region, else the same language, else "en-US".
QString dictionaryFor(const QString& locale, const QStringList& available);

// Offers the suggestions for a right-clicked misspelt word in `view`'s pages.
void addSpellingSuggestions(QWebEngineView* view);

}  // namespace kvx::qt
