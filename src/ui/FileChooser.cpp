/*
 * Turns the chooser interface into Qt file dialogs and lets a file field take a chosen path.
 * configureFileDialog sets a dialog up, and runFileDialog builds one on the stack, configures it,
 * runs it modally and returns the first selected path or nullopt. The three QtFileChoosers methods
 * differ only in the kind and in whether the WAV filter is preselected. FileChooser passes its
 * full path to a FileChoosers as the start path, and take keeps only a non-empty result.
 */
#include "ui/FileChooser.h"

#include <QFileDialog>
#include <QFileInfo>

void configureFileDialog(QFileDialog& dialog, ChooserKind kind, const QString& title,
                         const QString& startPath) {
  dialog.setWindowTitle(title);
  // Open and save list different extensions; the same string is selected below, so it must match a
  // filter passed to setNameFilters exactly.
  const QString sounds =
      QString::fromLatin1(kind == ChooserKind::Open ? kOpenSoundFilter : kSaveSoundFilter);
  dialog.setNameFilters(
      {sounds, QString::fromLatin1(kWavFilter), QString::fromLatin1(kAllFilesFilter)});
  dialog.selectNameFilter(sounds);
  dialog.setDefaultSuffix(QString::fromLatin1(kDefaultSuffix));
  if (kind == ChooserKind::Open) {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
  } else {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Turning this option off keeps the dialog's own overwrite question on for saves.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  }
  if (!startPath.isEmpty()) {
    const QFileInfo start(startPath);
    // A folder that no longer exists is skipped and the dialog keeps its default directory, but
    // the name is still preselected: "/gone/a.wav" still shows "a.wav".
    if (start.dir().exists()) dialog.setDirectory(start.absolutePath());
    dialog.selectFile(start.fileName());
  }
}

namespace {

std::optional<QString> runFileDialog(QWidget* owner, ChooserKind kind, const QString& title,
                                     const QString& startPath, bool wavOnly = false) {
  QFileDialog dialog(owner);
  configureFileDialog(dialog, kind, title, startPath);
  // This runs after configuring, so it replaces the sound filter chosen there.
  if (wavOnly) dialog.selectNameFilter(QString::fromLatin1(kWavFilter));
  // A cancel and an empty selection both give nullopt.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().constFirst();
}

}  // namespace

std::optional<QString> QtFileChoosers::chooseOpen(QWidget* owner, const QString& title,
                                                  const QString& startPath) {
  return runFileDialog(owner, ChooserKind::Open, title, startPath);
}

std::optional<QString> QtFileChoosers::chooseSave(QWidget* owner, const QString& title,
                                                  const QString& startPath) {
  return runFileDialog(owner, ChooserKind::Save, title, startPath);
}

std::optional<QString> QtFileChoosers::chooseSaveWav(QWidget* owner, const QString& title,
                                                     const QString& startPath) {
  return runFileDialog(owner, ChooserKind::Save, title, startPath, true);
}

void FileChooser::ChooseOpen(FileChoosers& choosers, QWidget* owner, const QString& title) {
  take(choosers.chooseOpen(owner, title, fullPath));
}

void FileChooser::ChooseSave(FileChoosers& choosers, QWidget* owner, const QString& title) {
  take(choosers.chooseSave(owner, title, fullPath));
}

void FileChooser::take(const std::optional<QString>& chosen) {
  // Both nullopt and an empty string leave the field as it was, so a chooser can never clear it.
  if (!chosen || chosen->isEmpty()) return;
  fullPath = *chosen;
  // Keeps the name only: "/a/b/take.wav" gives "take.wav".
  shortName = QFileInfo(*chosen).fileName();
}
