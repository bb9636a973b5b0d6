#pragma once

#include <QString>
#include <optional>
#include <utility>

class QFileDialog;
class QWidget;

// Open: every container KEX reads. Save: the containers it writes, picked by
// the name's extension.
inline constexpr char kOpenSoundFilter[] =
    "Sound Files (*.wav *.flac *.aif *.aiff *.aifc *.caf *.w64 *.ogg *.oga *.opus *.mp3)";
inline constexpr char kSaveSoundFilter[] = "Sound Files (*.wav *.flac *.aif *.aiff *.caf *.w64)";
inline constexpr char kWavFilter[] = "WAV Files (*.WAV)";
inline constexpr char kAllFilesFilter[] = "All Files (*.*)";
inline constexpr char kDefaultSuffix[] = "wav";

// The platform's open and save dialogs. A chosen path comes back whole; nullopt
// when the user cancelled. The desktop shows a QFileDialog, tests a double that
// returns scripted paths.
class FileChoosers {
 public:
  virtual ~FileChoosers() = default;
  // Open: the file must exist.
  virtual std::optional<QString> chooseOpen(QWidget* owner, const QString& title,
                                            const QString& startPath) = 0;
  // Save: "wav" appended to a name typed without a suffix; an existing file is
  // replaced only after the user confirms.
  virtual std::optional<QString> chooseSave(QWidget* owner, const QString& title,
                                            const QString& startPath) = 0;
  // Save, for a file that is always WAV: the WAV filter selected.
  virtual std::optional<QString> chooseSaveWav(QWidget* owner, const QString& title,
                                               const QString& startPath) {
    return chooseSave(owner, title, startPath);
  }
};

class QtFileChoosers final : public FileChoosers {
 public:
  std::optional<QString> chooseOpen(QWidget* owner, const QString& title,
                                    const QString& startPath) override;
  std::optional<QString> chooseSave(QWidget* owner, const QString& title,
                                    const QString& startPath) override;
  std::optional<QString> chooseSaveWav(QWidget* owner, const QString& title,
                                       const QString& startPath) override;
};

enum class ChooserKind { Open, Save };

// Sets a file dialog up as every chooser of the application: the title, the
// sound, WAV and All Files filters (sound files selected), the default suffix, the existence
// or overwrite checks, and the start path's folder and name.
void configureFileDialog(QFileDialog& dialog, ChooserKind kind, const QString& title,
                         const QString& startPath);

// One use of a chooser on a file field, which holds a short name (the file's
// name, shown) and a full path (given to the engine). A cancelled choice
// leaves both as they were.
class FileChooser {
 public:
  FileChooser(QString shortName, QString fullPath)
      : shortName(std::move(shortName)), fullPath(std::move(fullPath)) {}

  void ChooseOpen(FileChoosers& choosers, QWidget* owner, const QString& title);
  void ChooseSave(FileChoosers& choosers, QWidget* owner, const QString& title);

  QString shortName;
  QString fullPath;

 private:
  void take(const std::optional<QString>& chosen);
};
