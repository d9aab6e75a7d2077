#pragma once
// The page of every window: the engine's script dialogs (alert, confirm, prompt) carry the
// program's name as their title instead of "Javascript Alert - <address>", and its
// beforeunload question is the program's leave dialog. A dialog of a
// frame of another origin than the application's names that origin; from the second dialog
// of a page load on, the user may stop the page's dialogs until its next load. A dialog
// blocks nothing but its page: the tray menu and closing the window go on working, and the
// dialog goes with the window. UI thread only.

#include <QPointer>
#include <QString>
#include <QWebEnginePage>
#include <functional>

#include "policy/page_dialogs.h"

class QDialog;

namespace kvx::qt {

class ScriptDialogPage : public QWebEnginePage {
  Q_OBJECT

 public:
  ScriptDialogPage(QWebEngineProfile* profile, QWidget* view);
  ~ScriptDialogPage() override;

  // The origin ("scheme://host:port") whose frames speak as the program itself.
  void setApplicationOrigin(const QString& origin) { applicationOrigin_ = origin; }

  // Deletes `page` now or, while a dialog of it is open (the engine's call waits below it),
  // closes the dialog and deletes the page once that call has returned.
  static void release(QWebEnginePage* page);

  // Whether a script dialog of `page` is open: its engine then waits for the answer and
  // cannot ask the page anything else (beforeunload) until it has one.
  static bool showsDialog(const QWebEnginePage* page);

  // Called with the user's answer to each leave question (true: Leave), before the engine
  // hears it.
  std::function<void(bool left)> onLeaveAnswered;

 protected:
  void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
  bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
  bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                        QString* result) override;

 private:
  enum class Kind { Alert, Confirm, Prompt };
  // One dialog; false when cancelled, stopped before, or the page went away meanwhile.
  bool ask(Kind kind, const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
           QString* result);
  QString heading(const QUrl& securityOrigin) const;

  QWidget* view_;
  QString applicationOrigin_;
  DialogAllowance allowance_;  // this page load's
  QPointer<QDialog> open_;
};

}  // namespace kvx::qt
