/*
 * Reaches the screen, clipboard, browser and file manager through Qt, with each call wrapped in
 * runOnUi. The caller waits there for the lambda's result, which is also why the lambdas may
 * capture their arguments by reference. Failures inside them are thrown as PlatformError.
 */
#include "adapters/qt/qt_desktop.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>

#include "adapters/qt/dispatcher.h"
#include "adapters/qt/string_utils.h"

namespace kvx::qt {

int QtScreen::dpi() {
  return runOnUi([] {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen ? screen->devicePixelRatio() : 1.0;
    const int value = qRound(96.0 * ratio);
    // A ratio of 1.25 gives 120 and 1.5 gives 144; without a primary screen the ratio 1.0 gives
    // 96.
    return value > 0 ? value : 96;
  });
}

void QtClipboard::setText(const std::string& text) {
  runOnUi([&] {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) throw PlatformError("the clipboard cannot be opened");
    clipboard->setText(toQ(text), QClipboard::Clipboard);
  });
}

std::string QtClipboard::text() {
  return runOnUi([] {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) throw PlatformError("the clipboard cannot be opened");
    return fromQ(clipboard->text(QClipboard::Clipboard));
  });
}

void QtBrowser::open(const std::string& url) {
  runOnUi([&] {
    // Strict parsing refuses a malformed address instead of repairing it; an empty one is invalid
    // too.
    const QUrl address(toQ(url), QUrl::StrictMode);
    if (!address.isValid())
      throw PlatformError("not a valid address: " + fromQ(address.errorString()));
    if (!QDesktopServices::openUrl(address))
      throw PlatformError("no application could open the link");
  });
}

void QtBrowser::showFolder(const std::string& path) {
  runOnUi([&] {
    const QFileInfo folder(toQ(path));
    // A path that names a file is refused here as well.
    if (!folder.isDir()) throw PlatformError("the folder " + path + " is not there any more");
    // The local file address is made by the toolkit: nothing of the name reads as a
    // scheme, a query or an option of the file manager.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder.absoluteFilePath())))
      throw PlatformError("no file manager could show " + path);
  });
}

}  // namespace kvx::qt
