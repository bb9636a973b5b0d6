#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "GuiDoubles.h"
#include "GuiTesting.h"
#include "TempDir.h"

class QDialog;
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
  // The file fields named at construction each hold a full path in the test's
  // folder but show `names`: an empty name is no file, whatever the path.
  void storeShortNames(const QStringList& names);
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
  // The rows of a controlTexts test: a button's name and the text it shows.
  static void addButtonTextRows(std::initializer_list<std::pair<const char*, const char*>> rows);
  // The body of a controlTexts test: the button named by the row's "name"
  // shows the row's "text".
  static void compareButtonText(QWidget* dialog);
  static QWidget* widget(QWidget* dialog, const QString& name);

  // Clicks PROCESS and expects it refused: only `message`, as a KEX warning,
  // the focus on `focus`, and nothing saved.
  void checkRefused(QWidget* dialog, const QString& message, const QString& focus);
  using Opener = std::function<std::unique_ptr<QDialog>()>;
  // `open` makes the dialog after the runs are counted and `fill` sets its
  // controls; then PROCESS is refused as checkRefused expects, and no run started.
  void checkRefusedBeforeRun(const Opener& open, const std::function<void(QWidget*)>& fill,
                             const QString& message, const QString& focus);
  // The body of an aRangeFailureRunsNothing test: the row's "typed" in its
  // "control" is refused with its "message" before any run, so `output` is
  // never written.
  void checkRangeRefused(const Opener& open, const char* output = "out.wav");
  // The body of an overlapsBelowOneAreRefusedBeforeTheRun test: the row's
  // "overlap" typed into the Overlap list is refused with `message` alone,
  // nothing is saved and none of `outputs` is written.
  void checkOverlapRefused(QWidget* dialog, const QString& message,
                           const QStringList& outputs = {"out.wav"});
  // PROCESS refuses to write over `input`: one message saying so, and the
  // file keeps its bytes.
  void checkOverwriteRefused(QWidget* dialog, const char* input = "in.wav");
  // PROCESS fails with `message` alone, and nothing is saved or played.
  void checkRunFails(QWidget* dialog, const QString& message);
  // A run that throws something other than a BaseError shows the dialog's own
  // wording of the catch-all, `text`, as checkRunFails expects.
  void checkCatchAllText(QWidget* dialog, const QString& text);
  // How a normalizing run is made to fail once its temp file exists.
  enum class RunFailure {
    OutputFolderMissing,  // the stored output lies in a folder that does not exist
    TempCannotBeWritten,  // files may not grow past a few kB, as on a full disk
  };
  // PROCESS with Normalize on fails as `failure` makes it: one message that
  // contains `text`, nothing saved, and no temp file left in the system's
  // temporary directory (the test's folder).
  void checkFailedRunLeavesNoTemp(QWidget* dialog, RunFailure failure, const QString& text);
  // The rows of an aFailedNormalizingRunLeavesNoTempFile test: each
  // RunFailure with the text its message contains; and its body, which takes
  // them from the row.
  static void addRunFailureRows();
  void checkFailedRunLeavesNoTemp(QWidget* dialog);
  // A kex-temp.wav, the temp setting's default name, left in the system's
  // temporary directory (the test's folder) by something else; and, after a
  // normalizing run, the proof that the run neither used nor deleted it: it
  // keeps its bytes and no temp file of the run's is left beside it.
  void leaveATempFileBehind();
  void checkTheLeftTempFileIsKept();
  // The run saved the section: exactly `keys`, in this order.
  void checkSaved(const QStringList& keys);
  // DONE closes the dialog as cancelled, whatever was changed, saving nothing.
  void checkDoneSavesNothing(QDialog* dialog);

  struct FileField {
    const char* key;  // the field, with its Choose<key> and Play<key> buttons
    const char* title;
    ChooserKind kind;
    QString chosen;  // empty: the chooser is cancelled
  };
  // Each Choose<key> in turn opens its chooser, and its field shows the file's name.
  void checkChoosers(QWidget* dialog, const std::vector<FileField>& fields);
  // Then each Play<key> in turn plays the full path chosen.
  void checkChoosersAndPlayers(QWidget* dialog, const std::vector<FileField>& fields);

  // The list called `name`: its current text, whether it takes typing, its entries.
  static void checkList(QWidget* dialog, const char* name, const QString& current, bool editable,
                        const ListEntries& expected);
  // Window, Bands and Overlap as the analysis dialogs first show them.
  static void checkAnalysisLists(QWidget* dialog);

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
