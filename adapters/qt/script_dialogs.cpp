#include "adapters/qt/script_dialogs.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>

#include "adapters/qt/leave_dialog.h"
#include "adapters/qt/page_print.h"
#include "app/settings.h"

namespace kvx::qt {

namespace {
QString programName() { return QString::fromUtf8(kWindowTitle); }

// Runs a nested loop, as the engine's own dialogs do. The window may go away meanwhile,
// and its view with it: the box is then deleted by its parent, never twice. The text is
// shown as plain text, never as markup.
bool ask(QWidget* parent, QMessageBox::Icon icon, const QString& text,
         QMessageBox::StandardButtons buttons) {
  QPointer<QMessageBox> box = new QMessageBox(icon, programName(), text, buttons, parent);
  box->setTextFormat(Qt::PlainText);
  const bool ok = box->exec() == QMessageBox::Ok;
  delete box.data();  // null when the parent took it
  return ok;
}
}  // namespace

ScriptDialogPage::ScriptDialogPage(QWebEngineProfile* profile, QWidget* view)
    : QWebEnginePage(profile, view), view_(view) {}

void ScriptDialogPage::javaScriptAlert(const QUrl&, const QString& msg) {
  ask(view_, QMessageBox::Information, msg, QMessageBox::Ok);
}

bool ScriptDialogPage::javaScriptConfirm(const QUrl&, const QString& msg) {
  // The engine asks its beforeunload question through this hook, in its own words.
  if (msg == engineLeaveQuestion()) {
    const bool left = askLeaveOnUi(view_);
    if (onLeaveAnswered) onLeaveAnswered(left);
    return left;
  }
  return ask(view_, QMessageBox::Question, msg, QMessageBox::Ok | QMessageBox::Cancel);
}

bool ScriptDialogPage::javaScriptPrompt(const QUrl&, const QString& msg,
                                        const QString& defaultValue, QString* result) {
  if (printFromScript(this, msg)) return false;
  bool ok = false;
  const QString answer =
      QInputDialog::getText(view_, programName(), msg, QLineEdit::Normal, defaultValue, &ok);
  if (ok && result) *result = answer;
  return ok;
}

}  // namespace kvx::qt
