/*
 * Shows message boxes as application-modal QMessageBoxes run with exec, which returns only once
 * the user has answered.
 */
#include "ui/MessageBoxes.h"

#include <QMessageBox>

void QtMessageBoxes::show(QWidget* owner, const QString& caption, const QString& text,
                          MessageIcon icon) {
  // Only Exclamation maps to an icon; None shows no icon.
  QMessageBox box(icon == MessageIcon::Exclamation ? QMessageBox::Warning : QMessageBox::NoIcon,
                  caption, text, QMessageBox::Ok, owner);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

bool QtMessageBoxes::askYesNo(QWidget* owner, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Yes | QMessageBox::No, owner);
  box.setWindowModality(Qt::ApplicationModal);
  // Any result other than Yes gives false.
  return box.exec() == QMessageBox::Yes;
}
