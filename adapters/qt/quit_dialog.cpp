/*
 * Puts the quit question in a modal box and reports the choice; in builds with test hooks a
 * prepared answer replaces the box.
 */
#include "adapters/qt/quit_dialog.h"

#include <QMessageBox>
#include <QPushButton>

#include "adapters/qt/string_utils.h"
#include "adapters/qt/test_hooks.h"
#include "app/settings.h"

namespace kvx::qt {

bool askQuitOnUi(QWidget* parent, const QString& question) {
#ifdef KVX_TEST_HOOKS
  if (auto answer = testQuitDialogAnswer(fromQ(question))) return *answer;
#endif
  QMessageBox box(QMessageBox::Question, QString::fromUtf8(kWindowTitle), question,
                  QMessageBox::NoButton, parent);
  QPushButton* quit = box.addButton(QStringLiteral("Quit"), QMessageBox::DestructiveRole);
  QPushButton* keep = box.addButton(QStringLiteral("Keep downloading"), QMessageBox::RejectRole);
  box.setDefaultButton(keep);
  // Escape or closing the box counts as keeping on, so only Quit itself returns true.
  box.setEscapeButton(keep);
  box.exec();
  return box.clickedButton() == quit;
}

}  // namespace kvx::qt
