#include "DialogFixture.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QTest>
#include <QWidget>
#include <filesystem>
#include <utility>

#include "GuiTesting.h"
#include "ScriptedProgress.h"

DialogFixture::DialogFixture(const QString& section, QStringList fileKeys, SystemTemp temp)
    : section_(section), fileKeys_(std::move(fileKeys)), temp_(temp) {}

QString DialogFixture::file(const char* name) const {
  return QString::fromStdString(dir_->file(name));
}

bool DialogFixture::exists(const char* name) const {
  return std::filesystem::exists(dir_->file(name));
}

void DialogFixture::storeFile(const char* key, const QString& path) {
  doubles_->settings.WriteProfileString(section_, QString::fromLatin1(key),
                                        path.isEmpty() ? QString() : QFileInfo(path).fileName());
  doubles_->settings.WriteProfileString(section_, QString::fromLatin1(key) + "Full", path);
  doubles_->settings.writes.clear();
}

void DialogFixture::storeFileList(const QStringList& paths) {
  if (paths.size() != fileKeys_.size()) qFatal("storeFiles: one path for each file field");
  for (qsizetype i = 0; i < paths.size(); ++i)
    storeFile(fileKeys_[i].toLatin1().constData(), paths[i]);
}

void DialogFixture::store(const char* key, const QVariant& value) {
  if (value.typeId() == QMetaType::Int)
    doubles_->settings.WriteProfileInt(section_, QString::fromLatin1(key), value.toInt());
  else
    doubles_->settings.WriteProfileString(section_, QString::fromLatin1(key), value.toString());
  doubles_->settings.writes.clear();
}

void DialogFixture::countRuns(int& runs) {
  doubles_->services.progressFactory = [&runs](QWidget*) {
    ++runs;
    return std::make_unique<ScriptedProgress>();
  };
}

void DialogFixture::compareButtonText(QWidget* dialog) {
  QFETCH(QString, name);
  QFETCH(QString, text);
  auto* button = child<QAbstractButton>(dialog, name);
  QVERIFY(button);
  QCOMPARE(button->text(), text);
}

QWidget* DialogFixture::widget(QWidget* dialog, const QString& name) {
  return dialog->findChild<QWidget*>(name);
}

void DialogFixture::initTestCase() {
  systemTemp_ = qgetenv("TMPDIR");
}

void DialogFixture::init() {
  doubles_ = std::make_unique<GuiDoubles>();
  dir_ = std::make_unique<TempDir>();
  if (temp_ == SystemTemp::InTestFolder) qputenv("TMPDIR", QByteArray::fromStdString(dir_->path()));
}

void DialogFixture::cleanup() {
  // The system's temporary directory back before this test's goes.
  if (temp_ == SystemTemp::InTestFolder) {
    if (systemTemp_.isEmpty())
      qunsetenv("TMPDIR");
    else
      qputenv("TMPDIR", systemTemp_);
  }
  doubles_.reset();
  dir_.reset();
  checkNothingLeftOpen();
}
