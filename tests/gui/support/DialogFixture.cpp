/*
 * Shared base for the dialog tests. Before each test it creates new GUI test doubles and a
 * temporary folder, and its helpers seed the dialog's settings section before the dialog opens.
 * Its checks press PROCESS and read back the doubles' messages, settings writes, player starts and
 * files. Every seeding helper clears the recorded writes after storing, so any writes seen later
 * are the dialog's own; checkSaved and the refusal checks rely on that. With
 * SystemTemp::InTestFolder, TMPDIR points into the test's folder during the test and is restored
 * afterward, so temp files from a run can be listed.
 */
#include "DialogFixture.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>

#include "FileSizeLimit.h"
#include "GuiTesting.h"
#include "ScriptedProgress.h"
#include "WavBuilder.h"

// The order of fileKeys is the order storeFileList and storeShortNames expect their paths in.
DialogFixture::DialogFixture(const QString& section, QStringList fileKeys, SystemTemp temp)
    : section_(section), fileKeys_(std::move(fileKeys)), temp_(temp) {}

QString DialogFixture::file(const char* name) const {
  return QString::fromStdString(dir_->file(name));
}

bool DialogFixture::exists(const char* name) const {
  return std::filesystem::exists(dir_->file(name));
}

// The short key gets only the file name and the Full key the whole path; for example, ".../in.wav"
// stores "in.wav" and the full path. An empty path stores empty values for both.
void DialogFixture::storeFile(const char* key, const QString& path) {
  doubles_->settings.WriteProfileString(section_, QString::fromLatin1(key),
                                        path.isEmpty() ? QString() : QFileInfo(path).fileName());
  doubles_->settings.WriteProfileString(section_, QString::fromLatin1(key) + "Full", path);
  doubles_->settings.writes.clear();
}

void DialogFixture::storeFileList(const QStringList& paths) {
  // A count mismatch is a broken test, so qFatal aborts the whole run instead of failing one case.
  if (paths.size() != fileKeys_.size()) qFatal("storeFiles: one path for each file field");
  for (qsizetype i = 0; i < paths.size(); ++i)
    storeFile(fileKeys_[i].toLatin1().constData(), paths[i]);
}

// Every Full key points at f.wav in the test folder while the short key takes the given name, so
// rows can test an empty short name alone.
void DialogFixture::storeShortNames(const QStringList& names) {
  if (names.size() != fileKeys_.size()) qFatal("storeShortNames: one name for each file field");
  for (qsizetype i = 0; i < names.size(); ++i) {
    const QString key = fileKeys_[i];
    doubles_->settings.WriteProfileString(section_, key + "Full",
                                          QString::fromStdString(dir_->file("f.wav")));
    doubles_->settings.WriteProfileString(section_, key, names[i]);
  }
  doubles_->settings.writes.clear();
}

void DialogFixture::store(const char* key, const QVariant& value) {
  // Int values go through WriteProfileInt, as Norm and Play need; everything else is stored as
  // text.
  if (value.typeId() == QMetaType::Int)
    doubles_->settings.WriteProfileInt(section_, QString::fromLatin1(key), value.toInt());
  else
    doubles_->settings.WriteProfileString(section_, QString::fromLatin1(key), value.toString());
  doubles_->settings.writes.clear();
}

// Each run asks the factory for one progress, so runs counts the runs started. The factory holds
// runs by reference, so the counter must outlive every run the dialog may start.
void DialogFixture::countRuns(int& runs) {
  doubles_->services.progressFactory = [&runs](QWidget*) {
    ++runs;
    return std::make_unique<ScriptedProgress>();
  };
}

void DialogFixture::addButtonTextRows(
    std::initializer_list<std::pair<const char*, const char*>> rows) {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("text");
  // Each row is named after the button's object name, so a failure names the button.
  for (const auto& [name, text] : rows)
    QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(text);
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

// Returns early when the text comparison fails, because boxes[0] would not exist if no box had
// been shown. The focus must then rest on the refused control.
void DialogFixture::checkRefused(QWidget* dialog, const QString& message, const QString& focus) {
  process(dialog);
  QCOMPARE(doubles_->messages.texts(), QStringList{message});
  if (QTest::currentTestFailed()) return;
  QCOMPARE(doubles_->messages.boxes[0].caption, QStringLiteral("KEX"));
  QCOMPARE(doubles_->messages.boxes[0].icon, MessageIcon::Exclamation);
  QCOMPARE(dialog->focusWidget(), widget(dialog, focus));
  QVERIFY(doubles_->settings.writes.empty());
}

void DialogFixture::checkRefusedBeforeRun(const Opener& open,
                                          const std::function<void(QWidget*)>& fill,
                                          const QString& message, const QString& focus) {
  int runs = 0;
  // The counting factory is installed before open(), so the dialog is built with it.
  countRuns(runs);
  const auto dialog = open();
  fill(dialog.get());
  checkRefused(dialog.get(), message, focus);
  if (QTest::currentTestFailed()) return;
  QCOMPARE(runs, 0);
}

void DialogFixture::checkRangeRefused(const Opener& open, const char* output) {
  QFETCH(QString, control);
  QFETCH(QString, typed);
  QFETCH(QString, message);
  checkRefusedBeforeRun(
      open, [&](QWidget* dialog) { setText(dialog, control, typed); }, message, control);
  if (QTest::currentTestFailed()) return;
  // A refused run must leave no output file behind.
  QVERIFY(!exists(output));
}

void DialogFixture::checkOverlapRefused(QWidget* dialog, const QString& message,
                                        const QStringList& outputs) {
  QFETCH(QString, overlap);
  child<QComboBox>(dialog, QStringLiteral("Overlap"))->setEditText(overlap);
  process(dialog);
  QCOMPARE(doubles_->messages.texts(), QStringList{message});
  QVERIFY(doubles_->settings.writes.empty());
  // None of the listed outputs may exist after the refused run.
  for (const QString& output : outputs) QVERIFY2(!exists(qPrintable(output)), qPrintable(output));
}

void DialogFixture::checkOverwriteRefused(QWidget* dialog, const char* input) {
  const std::string before = fileBytes(dir_->file(input));
  process(dialog);
  QCOMPARE(doubles_->messages.boxes.size(), 1u);
  QVERIFY(doubles_->messages.boxes[0].text.startsWith(QStringLiteral("Refusing to write")));
  // The input's bytes must be exactly as they were before the refused run.
  QCOMPARE(fileBytes(dir_->file(input)), before);
}

void DialogFixture::checkRunFails(QWidget* dialog, const QString& message) {
  process(dialog);
  QCOMPARE(doubles_->messages.texts(), QStringList{message});
  QVERIFY(doubles_->settings.writes.empty());
  QVERIFY(doubles_->player.started.isEmpty());
}

void DialogFixture::checkCatchAllText(QWidget* dialog, const QString& text) {
  // The run goes through ThrowingProgress, so the dialog's catch-all message is what gets shown.
  useProgress<ThrowingProgress>();
  checkRunFails(dialog, text);
}

void DialogFixture::addRunFailureRows() {
  QTest::addColumn<RunFailure>("failure");
  QTest::addColumn<QString>("text");
  QTest::newRow("output folder missing")
      << RunFailure::OutputFolderMissing << QStringLiteral("missing/out.wav");
  QTest::newRow("temp file cannot be written")
      << RunFailure::TempCannotBeWritten << QStringLiteral("Failed to write to");
}

void DialogFixture::checkFailedRunLeavesNoTemp(QWidget* dialog) {
  QFETCH(RunFailure, failure);
  QFETCH(QString, text);
  checkFailedRunLeavesNoTemp(dialog, failure, text);
}

void DialogFixture::checkFailedRunLeavesNoTemp(QWidget* dialog, RunFailure failure,
                                               const QString& text) {
  // Temp files can only be listed here when TMPDIR points at the test folder.
  QVERIFY(temp_ == SystemTemp::InTestFolder);
  {
    // The limit lives only in this block, so it applies to the run and is lifted before the
    // checks.
    std::optional<FileSizeLimit> limit;
    if (failure == RunFailure::TempCannotBeWritten) {
      // The output's folder is there, so what fails is the temp file.
      QDir().mkpath(file("missing"));
      limit.emplace(16384);
    }
    process(dialog);
  }
  QCOMPARE(doubles_->messages.boxes.size(), 1u);
  QVERIFY2(doubles_->messages.boxes[0].text.contains(text),
           qPrintable(doubles_->messages.boxes[0].text));
  QVERIFY(doubles_->settings.writes.empty());
  // Any file whose name starts with kex-temp counts as a leftover.
  const QStringList temps = QDir(QString::fromStdString(dir_->path()))
                                .entryList({QStringLiteral("kex-temp*")}, QDir::Files);
  QVERIFY2(temps.isEmpty(), qPrintable(temps.join(u' ')));
}

namespace {
// Bytes no run writes, so they can be recognised afterward.
constexpr char kLeftTempBytes[] = "not the run's";
}

void DialogFixture::leaveATempFileBehind() {
  std::ofstream(dir_->file("kex-temp.wav"), std::ios::binary) << kLeftTempBytes;
}

void DialogFixture::checkTheLeftTempFileIsKept() {
  // The leftover must keep its bytes and be the only kex-temp file, so the run used another name
  // and cleaned up after itself.
  QCOMPARE(fileBytes(dir_->file("kex-temp.wav")), std::string(kLeftTempBytes));
  const QStringList temps = QDir(QString::fromStdString(dir_->path()))
                                .entryList({QStringLiteral("kex-temp*")}, QDir::Files);
  QCOMPARE(temps, QStringList{QStringLiteral("kex-temp.wav")});
}

void DialogFixture::checkSaved(const QStringList& keys) {
  QStringList saved;
  // Every write must be in this section; the keys are kept in write order, so a repeated or
  // reordered write fails the comparison.
  for (const auto& [section, key] : doubles_->settings.writes) {
    QCOMPARE(section, section_);
    saved << key;
  }
  QCOMPARE(saved, keys);
}

void DialogFixture::checkDoneSavesNothing(QDialog* dialog) {
  click(dialog, "Done");
  QVERIFY(!dialog->isVisible());
  // Done closes the dialog as Rejected and saves nothing.
  QCOMPARE(dialog->result(), int(QDialog::Rejected));
  QVERIFY(doubles_->settings.writes.empty());
}

void DialogFixture::checkChoosers(QWidget* dialog, const std::vector<FileField>& fields) {
  doubles_->choosers.results.clear();
  // The chooser double hands results out one per call, so they are queued in field order before
  // any click.
  for (const FileField& field : fields) doubles_->choosers.results.push_back(field.chosen);
  for (const FileField& field : fields) click(dialog, "Choose" + QString::fromLatin1(field.key));
  const auto& calls = doubles_->choosers.calls;
  QCOMPARE(calls.size(), fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    QCOMPARE(calls[i].title, QString::fromLatin1(fields[i].title));
    QCOMPARE(calls[i].kind, fields[i].kind);
    auto* edit = child<QLineEdit>(dialog, QString::fromLatin1(fields[i].key));
    QVERIFY2(edit, fields[i].key);
    // After choosing, each field shows only the file name of what was chosen.
    QCOMPARE(edit->text(),
             fields[i].chosen.isEmpty() ? QString() : QFileInfo(fields[i].chosen).fileName());
  }
}

void DialogFixture::checkChoosersAndPlayers(QWidget* dialog, const std::vector<FileField>& fields) {
  checkChoosers(dialog, fields);
  // The play check would rest on fields that failed to fill, so it is skipped.
  if (QTest::currentTestFailed()) return;
  QStringList chosen;
  for (const FileField& field : fields) {
    click(dialog, "Play" + QString::fromLatin1(field.key));
    chosen << field.chosen;
  }
  // Each play button must start its own field's full chosen path, in field order.
  QCOMPARE(doubles_->player.started, chosen);
}

void DialogFixture::checkList(QWidget* dialog, const char* name, const QString& current,
                              bool editable, const ListEntries& expected) {
  auto* list = child<QComboBox>(dialog, QString::fromLatin1(name));
  QVERIFY2(list, name);
  QCOMPARE(list->currentText(), current);
  QVERIFY2(list->isEditable() == editable, name);
  QCOMPARE(entriesWithData(list), expected);
}

// The analysis defaults are HAMMING, 512 bands and overlap 4; only Overlap can be typed into.
void DialogFixture::checkAnalysisLists(QWidget* dialog) {
  checkList(dialog, "Window", QStringLiteral("HAMMING"), false, windowEntries());
  checkList(dialog, "Bands", QStringLiteral("512"), false, powersOfTwo(8, 16384));
  checkList(dialog, "Overlap", QStringLiteral("4"), true, powersOfTwo(1, 256));
}

void DialogFixture::initTestCase() {
  // Runs once before all tests and keeps the caller's TMPDIR so that cleanup can put it back.
  systemTemp_ = qgetenv("TMPDIR");
}

void DialogFixture::init() {
  doubles_ = std::make_unique<GuiDoubles>();
  dir_ = std::make_unique<TempDir>();
  // Each test gets new doubles and a new folder, so nothing carries over from one test to the
  // next.
  if (temp_ == SystemTemp::InTestFolder) qputenv("TMPDIR", QByteArray::fromStdString(dir_->path()));
}

void DialogFixture::cleanup() {
  // The system's temporary directory back before this test's goes.
  if (temp_ == SystemTemp::InTestFolder) {
    // qgetenv gives an empty value when TMPDIR was unset, so in that case it is removed rather
    // than set to empty.
    if (systemTemp_.isEmpty())
      qunsetenv("TMPDIR");
    else
      qputenv("TMPDIR", systemTemp_);
  }
  // The doubles go first and the folder second, and checkNothingLeftOpen runs only after both are
  // gone.
  doubles_.reset();
  dir_.reset();
  checkNothingLeftOpen();
}
