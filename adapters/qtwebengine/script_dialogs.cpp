#include "adapters/qtwebengine/script_dialogs.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QVBoxLayout>
#include <QWebEngineLoadingInfo>

#include "adapters/qt/leave_dialog.h"
#include "adapters/qt/string_utils.h"
#include "adapters/qt/test_hooks.h"
#include "adapters/qtwebengine/bridge_transport.h"
#include "adapters/qtwebengine/page_print.h"
#include "app/settings.h"
#include "policy/page_dialogs.h"

namespace kvx::qt {

namespace {
constexpr const char* kStopDialogs = "Don't let this page show more dialogs";
constexpr int kAborted = -3;  // net::ERR_ABORTED: a load that never replaced the page

QString programName() { return QString::fromUtf8(kWindowTitle); }

}  // namespace

ScriptDialogPage::ScriptDialogPage(QWebEngineProfile* profile, QWidget* view)
    : QWebEnginePage(profile, view), view_(view) {
  // A page load is a new document: a navigation that ends without one (a download, an
  // answer without content) does not give the page its dialogs back.
  auto loading = std::make_shared<bool>(false);
  auto fresh = [this] { allowance_.pageLoaded(); };
  connect(this, &QWebEnginePage::loadingChanged, this,
          [loading, fresh](const QWebEngineLoadingInfo& info) {
            switch (info.status()) {
              case QWebEngineLoadingInfo::LoadStartedStatus:
                *loading = true;
                return;
              case QWebEngineLoadingInfo::LoadSucceededStatus:
                if (*loading) fresh();
                break;
              case QWebEngineLoadingInfo::LoadFailedStatus:
                if (*loading && info.errorCode() != kAborted) fresh();
                break;
              default:
                break;
            }
            *loading = false;
          });
  connect(this, &QWebEnginePage::urlChanged, this, [loading, fresh] {
    if (*loading) fresh();
  });
}

ScriptDialogPage::~ScriptDialogPage() {
  // The window went while a dialog of its page was open: the dialog goes with it.
  if (open_) open_->reject();
}

void ScriptDialogPage::release(QWebEnginePage* page) {
  auto* dialogs = qobject_cast<ScriptDialogPage*>(page);
  if (!dialogs || !dialogs->open_) {
    delete page;
    return;
  }
  dialogs->open_->reject();
  // Taken when the loop of the dialog has ended, or at the end of the program's loop.
  dialogs->deleteLater();
}

bool ScriptDialogPage::showsDialog(const QWebEnginePage* page) {
  const auto* dialogs = qobject_cast<const ScriptDialogPage*>(page);
  return dialogs && !dialogs->open_.isNull();
}

QString ScriptDialogPage::heading(const QUrl& securityOrigin) const {
  return toQ(kvx::scriptDialogHeading(fromQ(securityOrigin), fromQ(BridgeTransport::originOf(url())),
                                      fromQ(applicationOrigin_)));
}

bool ScriptDialogPage::ask(Kind kind, const QUrl& securityOrigin, const QString& msg,
                           const QString& defaultValue, QString* result) {
  if (!allowance_.mayShow()) return false;
  const bool offerStop = allowance_.offersStop();
  const QString head = heading(securityOrigin);
#ifdef KVX_TEST_HOOKS
  {
    const char* kinds[] = {"alert", "confirm", "prompt"};
    if (auto answer = testScriptDialogAnswer(kinds[static_cast<int>(kind)], fromQ(head),
                                             fromQ(msg), offerStop)) {
      std::string line = *answer;
      if (offerStop && line.rfind("stop", 0) == 0) {
        allowance_.stop();
        line = line.size() > 4 ? line.substr(5) : std::string("ok");
      }
      const bool ok = line.rfind("ok", 0) == 0;
      if (ok && result) *result = line.size() > 3 ? toQ(line.substr(3)) : defaultValue;
      return ok;
    }
  }
#endif
  // Not modal: the engine waits for the answer, the rest of the program does not.
  auto* dialog = new QDialog(view_);
  dialog->setWindowTitle(programName());
  dialog->setAttribute(Qt::WA_DeleteOnClose, false);
  auto* layout = new QVBoxLayout(dialog);
  if (!head.isEmpty()) {
    auto* label = new QLabel(head, dialog);
    label->setTextFormat(Qt::PlainText);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    layout->addWidget(label);
  }
  // Shown as plain text, never as markup.
  auto* text = new QLabel(msg, dialog);
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(text);
  QLineEdit* edit = nullptr;
  if (kind == Kind::Prompt) {
    edit = new QLineEdit(defaultValue, dialog);
    layout->addWidget(edit);
  }
  QCheckBox* stop = nullptr;
  if (offerStop) {
    stop = new QCheckBox(QString::fromUtf8(kStopDialogs), dialog);
    layout->addWidget(stop);
  }
  auto* buttons = new QDialogButtonBox(
      kind == Kind::Alert ? QDialogButtonBox::Ok : QDialogButtonBox::Ok | QDialogButtonBox::Cancel,
      dialog);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);

  QEventLoop loop;
  connect(dialog, &QDialog::finished, &loop, &QEventLoop::quit);
  connect(dialog, &QObject::destroyed, &loop, &QEventLoop::quit);
  QPointer<ScriptDialogPage> self(this);
  QPointer<QDialog> shown(dialog);
  open_ = dialog;
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
  loop.exec();
  // The page, its view and the dialog with them may be gone by now.
  if (!self) {
    delete shown.data();
    return false;
  }
  open_ = nullptr;
  if (!shown) return false;
  const bool ok = shown->result() == QDialog::Accepted;
  if (stop && stop->isChecked()) allowance_.stop();
  if (ok && result && edit) *result = edit->text();
  delete shown.data();
  return ok;
}

void ScriptDialogPage::javaScriptAlert(const QUrl& securityOrigin, const QString& msg) {
  ask(Kind::Alert, securityOrigin, msg, {}, nullptr);
}

bool ScriptDialogPage::javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) {
  // The engine asks its beforeunload question through this hook, in its own words.
  if (msg == engineLeaveQuestion()) {
    const bool left = askLeaveOnUi(view_);
    if (onLeaveAnswered) onLeaveAnswered(left);
    return left;
  }
  return ask(Kind::Confirm, securityOrigin, msg, {}, nullptr);
}

bool ScriptDialogPage::javaScriptPrompt(const QUrl& securityOrigin, const QString& msg,
                                        const QString& defaultValue, QString* result) {
  if (printFromScript(this, msg)) return false;
  return ask(Kind::Prompt, securityOrigin, msg, defaultValue, result);
}

}  // namespace kvx::qt
