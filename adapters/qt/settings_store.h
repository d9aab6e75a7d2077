#pragma once
// The program's own settings file, settings.ini in its data folder (the folder that also
// holds the cookies, page storage and kvx.log). Every setting the program keeps across
// runs lives there, each under a group of its own ("saveDialog/folder", ...). UI thread
// only.

#include <QSettings>

namespace kvx::qt {

QSettings settingsStore();

}  // namespace kvx::qt
