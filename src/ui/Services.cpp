/*
 * Makes the progress of a pass, and converts paths and core message texts between Qt strings and
 * the byte forms the file and core code use.
 */
#include "ui/Services.h"

#include <QFile>

#include "ui/ProgressDialog.h"

std::unique_ptr<Progress> Services::makeProgress(QWidget* owner) {
  if (progressFactory) return progressFactory(owner);
  return std::make_unique<ProgressDialog>(owner, messages);
}

std::string nativePath(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

QString pathFromNative(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

QString messageText(const char* text) {
  return QString::fromLocal8Bit(text);
}
