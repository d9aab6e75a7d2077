#pragma once
// The page of every window: the engine's script dialogs (alert, confirm, prompt) carry the
// program's name as their title instead of "Javascript Alert - <address>", and its
// beforeunload question is the program's leave dialog. UI thread only.

#include <QWebEnginePage>
#include <functional>

namespace kvx::qt {

class ScriptDialogPage : public QWebEnginePage {
  Q_OBJECT

 public:
  ScriptDialogPage(QWebEngineProfile* profile, QWidget* view);

  // Called with the user's answer to each leave question (true: Leave), before the engine
  // hears it.
  std::function<void(bool left)> onLeaveAnswered;

 protected:
  void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
  bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
  bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                        QString* result) override;

 private:
  QWidget* view_;
};

}  // namespace kvx::qt
