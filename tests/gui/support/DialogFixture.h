#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

#include "GuiDoubles.h"
#include "TempDir.h"

class QWidget;

// What every dialog test class starts from: fresh doubles and an empty folder
// for each test, the stored section written as a previous run would have left
// it, and a cleanup that fails a test which left a window or a modal watcher
// behind. A test class derives from it and adds its own test slots.
class DialogFixture : public QObject {
  Q_OBJECT

 protected:
  enum class SystemTemp {
    Kept,
    // TMPDIR names each test's folder, so that the temp file of the 32-bit
    // normalization lands there; put back before the folder goes.
    InTestFolder,
  };
  // `fileKeys`: the file fields storeFiles() fills, in the order of its arguments.
  DialogFixture(const QString& section, QStringList fileKeys, SystemTemp temp = SystemTemp::Kept);

  // A path in the test's folder, and whether a file is there.
  QString file(const char* name) const;
  bool exists(const char* name) const;
  // A file field: the short name (none for an empty path) and the full path.
  void storeFile(const char* key, const QString& path);
  // The file fields named at construction, one path each.
  template <typename... Paths>
  void storeFiles(const Paths&... paths) {
    storeFileList({QString(paths)...});
  }
  // An int is stored as an integer, anything else as text.
  void store(const char* key, const QVariant& value);
  // Counts the engine's progress windows: a run that started made one.
  void countRuns(int& runs);
  // Each run's progress window is a new P made from `args`.
  template <typename P, typename... Args>
  void useProgress(Args... args) {
    doubles_->services.progressFactory = [args...](QWidget*) {
      return std::make_unique<P>(args...);
    };
  }
  // The body of a controlTexts test: the button named by the row's "name"
  // shows the row's "text".
  static void compareButtonText(QWidget* dialog);
  static QWidget* widget(QWidget* dialog, const QString& name);

  std::unique_ptr<GuiDoubles> doubles_;
  std::unique_ptr<TempDir> dir_;

 private slots:
  void initTestCase();
  void init();
  void cleanup();

 private:
  void storeFileList(const QStringList& paths);

  const QString section_;
  const QStringList fileKeys_;
  const SystemTemp temp_;
  QByteArray systemTemp_;
};
