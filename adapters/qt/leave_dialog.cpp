#include "adapters/qt/leave_dialog.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "adapters/qt/string_utils.h"
#include "adapters/qt/test_hooks.h"
#include "app/settings.h"

namespace kvx::qt {

namespace {
constexpr const char* kLeaveQuestion = "Leave this page? Changes that you made may not be saved.";
}

QString engineLeaveQuestion() {
  // The engine's own wording (Qt 6.4 and 6.8), translated as the engine translates it.
  return QCoreApplication::translate(
      "QWebEnginePage",
      "Are you sure you want to leave this page? Changes that you made may not be saved.");
}

bool askLeaveOnUi(QWidget* parent) {
  const QString question = QString::fromUtf8(kLeaveQuestion);
#ifdef KVX_TEST_HOOKS
  if (auto answer = testLeaveDialogAnswer(fromQ(question))) return *answer;
#endif
  // The window may go while the box waits: its parent then deletes it, never twice.
  QPointer<QMessageBox> box =
      new QMessageBox(QMessageBox::Question, QString::fromUtf8(kWindowTitle), question,
                      QMessageBox::NoButton, parent);
  box->setTextFormat(Qt::PlainText);
  QPushButton* leave = box->addButton(QStringLiteral("Leave"), QMessageBox::DestructiveRole);
  QPushButton* stay = box->addButton(QStringLiteral("Stay"), QMessageBox::RejectRole);
  box->setDefaultButton(stay);
  box->setEscapeButton(stay);
  box->exec();
  const bool left = box && box->clickedButton() == leave;
  delete box.data();
  return left;
}

}  // namespace kvx::qt
