#pragma once

#include <QDialog>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/ParameterSchema.h"
#include "framework/Preview.h"
#include "framework/RunOptions.h"
#include "ui/ControlExchange.h"
#include "ui/FileChooser.h"
#include "ui/SectionValues.h"
#include "ui/Services.h"

class CompareView;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QTimer;
class QToolButton;
class SpinEdit;
class WaveformView;

// Chooser titles that several dialogs share.
inline constexpr char kChooseInputTitle[] = "Choose File for Input";
inline constexpr char kChooseOutputTitle[] = "Choose File for Output";
inline constexpr char kChooseAnOutputTitle[] = "Choose an Output File";

// The two wordings of the catch-all error; each dialog keeps its own.
inline constexpr char kAnUnhandledError[] = "KEX has experienced an unhandled error.";
inline constexpr char kAUnhandledError[] = "KEX has experienced a unhandled error.";

// The button that puts the run's command line on the clipboard.
inline constexpr char kCopyAsCommandText[] = "Copy as Command";

// What every effect dialog shares: file rows (chooser button, the short name in
// a read-only edit, a play button), the preferences button, Play When Done,
// PROCESS and DONE, and the run itself.
//
// PROCESS takes the values from the controls (range prompts), checks the file
// names in the dialog's order, then runs the effect in one protected region: a
// BaseError shows its text, anything else the dialog's catch-all text, and
// either ends the run with nothing saved. A run that returns — finished or
// cancelled — saves the whole section and plays the output when Play When Done
// is on. DONE (and Escape) close without saving. Copy as Command takes the
// values as PROCESS does and puts `kex …` on the clipboard: the command line
// the run would record in its output.
//
// Preview runs the effect on a stretch of the reference input in the
// background and plays the result; A/B (or the B key) switches the sound
// between the input and the preview at the same place. A new Preview, PROCESS
// or closing the dialog cancels a preview under way.
class EffectDialog : public QDialog {
  Q_OBJECT

 public:
  ~EffectDialog() override;

  // The stretch dragged on the first input's waveform, in seconds.
  std::optional<std::pair<double, double>> inputSelection() const;
  // True while a preview is computed in the background.
  bool previewRunning() const;
  // The stretch a preview runs on: the one selected on the waveform of the
  // reference input (or of another input), else the first kPreviewSeconds.
  PreviewStretch previewStretch(const std::string& reference) const;

 signals:
  // A preview ended: playing, failed (its message shown) or cancelled.
  void previewEnded();

 protected:
  struct FileField {
    const Parameter* name;  // the short name shown ("Input1")
    const Parameter* path;  // the full path behind it ("Input1Full")
    QString title;          // the chooser's title
    ChooserKind kind;
    QPushButton* choose;
    QLineEdit* edit;
    QToolButton* play;
    WaveformView* wave;  // under the edit once the file exists; a click plays from there
  };
  // A required file: its short name must not be empty.
  struct RequiredFile {
    const FileField* field;
    const char* message;  // "Please enter a filename for Input 1."
  };

  EffectDialog(Services& services, const char* caption, const char* section, Schema schema,
               const char* catchAllText, QWidget* parent);

  // A file row in `grid` at `row`: columns 0 (button), 1 (edit), 2 (play).
  const FileField& addFileField(QGridLayout* grid, int row, const QString& buttonText,
                                const Parameter& name, const Parameter& path, const char* title,
                                ChooserKind kind);
  QToolButton* makePreferencesButton();
  // "&Play When Done", for kPlayWhenDone; the dialog binds it in its order.
  QCheckBox* makePlayWhenDone();
  QPushButton* processButton() const { return process_; }
  // "Compare", beside PROCESS: enabled once an output exists.
  QPushButton* compareButton() const { return compare_; }
  QPushButton* copyCommandButton() const { return copyCommand_; }
  QPushButton* doneButton() const { return done_; }
  // Preview and the A/B switch, for dialogs that lay out their own last row.
  QPushButton* previewButton() const { return preview_; }
  QPushButton* abButton() const { return ab_; }

  // The pieces the dialogs build their rows from.
  static QLabel* label(const char* text, QWidget* parent);
  static SpinEdit* spin(int characters, QWidget* parent);
  // Checkable, and never the button Enter presses.
  static QPushButton* toggle(const char* text, QWidget* parent);
  // A list that also takes typed text, `characters` wide.
  static QComboBox* typedCombo(int characters, QWidget* parent);
  // "Gain Adjust: [gain] dB", then the normalize toggle and the preferences
  // button on the right.
  QHBoxLayout* gainRow(SpinEdit* gain, QAbstractButton* normalize, QToolButton* preferences);
  // Play When Done (when there is one) on the left, PROCESS and DONE on the right.
  QHBoxLayout* actionsRow(QCheckBox* play);
  // One row of the dialog: a layout or a widget.
  struct Row {
    Row(QLayout* l) : layout(l) {}
    Row(QWidget* w) : widget(w) {}
    QLayout* layout = nullptr;
    QWidget* widget = nullptr;
  };
  // The rows top to bottom; the dialog keeps the size they need.
  void setRows(std::initializer_list<Row> rows);
  // Tab and Shift+Tab go through `order`, the first after the last.
  void tabThrough(std::initializer_list<QWidget*> order);

  // Call once the controls are built and bound: loads the section, lets the
  // dialog prepare its lists and spins, shows the values and applies the
  // enable rules.
  void initialise();
  virtual void prepareControls() {}
  // Values that live outside the section (never stored), taken and range-checked
  // before the section's; false stops PROCESS.
  virtual bool takeUnstoredValues() { return true; }
  // A dialog that keeps no settings starts from its table's defaults and saves nothing.
  virtual bool keepsSettings() const { return true; }
  // Enables and disables by the members, which have just been taken.
  virtual void applyEnableRules() = 0;
  // Takes the values; if they pass, applies the enable rules. Connected to the
  // controls that change what is enabled.
  void updateEnableStates();
  // The files PROCESS requires, in the order they are checked.
  virtual std::vector<RequiredFile> requiredFiles() const = 0;
  // The dialog's own checks after the file names; false stops PROCESS with
  // nothing run or saved (the dialog has shown why).
  virtual bool checkBeforeRun() { return true; }
  // The run: engine, normalization. Throws BaseError for what the user should read.
  virtual void run() = 0;
  // The words of the run PROCESS would start (its effect's commandWords of
  // currentParams()); throws BaseError where PROCESS would refuse. Empty, and
  // nothing copied, for a dialog without a command.
  virtual std::vector<std::string> runCommandWords() const { return {}; }

  // A file the compare view shows: its row's name, its full path, and whether
  // the run writes it.
  struct CompareFile {
    QString name;
    QString path;
    bool output;
  };
  // The files of the rows in use (named, enabled, on disk), in the rows' order.
  virtual std::vector<CompareFile> compareFiles() const;
  // What the compare view shows of the files beyond their waveforms: by
  // default each file's long-term spectrum. A dialog adds its effect's layers.
  virtual void addCompareLayers(CompareView& view);

  // What Preview runs: the reference input (the stretch is cut from it and A/B
  // plays it), the effect's delay in frames at the reference's rate, and the
  // job itself, which runs on another thread and so owns copies of its values.
  struct PreviewPlan {
    std::string reference;
    int64_t delayFrames = 0;
    std::function<Preview(const PreviewRequest&, Progress&)> run;
  };
  // The preview of the values just taken, as PROCESS would run them; throws
  // BaseError where the run would refuse. No job: nothing to preview.
  virtual PreviewPlan previewPlan() const { return {}; }

  // The temp file of the 32-bit normalization, read afresh: the shared setting,
  // a relative path taken relative to the system's temporary directory.
  QString tempPath() const;
  // The full path of a file member, as the file API wants it.
  std::string pathOf(const Parameter& path) const;
  // The run's progress window; what the run notices is kept for the message
  // shown once it is over.
  std::unique_ptr<Progress> makeProgress();
  // The outputs' depth and level target and the rate policy, as Preferences
  // hold them.
  RunOptions runOptions() const;
  // Runs `work` (a run beside PROCESS) as PROCESS runs the effect: DONE and
  // Escape wait for it, a BaseError shows its text and anything else the
  // catch-all text. False after such an error. Nothing is saved or played.
  bool runGuarded(const std::function<void()>& work);

  Services& services_;
  SectionValues values_;
  ControlExchange exchange_;

 private:
  // Takes the values and checks the required files, as PROCESS starts; false
  // when a check stopped it (the dialog has said why).
  bool takeRunValues();
  void process();
  void copyAsCommand();
  void choose(const FileField& field);
  void playFile(const QString& fullPath);
  // Shows the field's file in its waveform (read afresh when `reread`), or
  // hides the waveform when there is no such file.
  void showWaveform(const FileField& field, bool reread);
  void playFrom(const FileField& field, double seconds);
  void followPlayPosition();
  void stopFollowing();
  void openPreferences();
  void reject() override;
  void showCompare();
  // Compare is enabled when an output is on disk.
  void updateCompare();
  void startPreview();
  // Sets every preview under way to cancel; joins the ones that have ended.
  void cancelPreviews();
  void joinEndedPreviews();
  void previewFinished(int generation, const std::optional<Preview>& result, const QString& error);
  // Plays the input (A) or the preview (B) from where the other one is.
  void switchAB(bool toPreview);
  // The settings a full run's level factors belong to: every stored value but
  // Play When Done and the outputs, the inputs' sizes and times, the level
  // preferences.
  QString levelKey() const;

  const char* catchAllText_;
  bool hasPlayWhenDone_;
  std::vector<std::unique_ptr<FileField>> fields_;
  QPushButton* process_;
  QPushButton* done_;
  QPushButton* compare_;
  QPointer<CompareView> compareView_;
  QPushButton* copyCommand_;
  bool running_ = false;
  // The row whose file a waveform click is playing, and the poll of its position.
  const FileField* playing_ = nullptr;
  QTimer* playPoll_;
  QPushButton* preview_;
  QPushButton* ab_;
  struct PreviewTask;
  std::vector<std::unique_ptr<PreviewTask>> previewTasks_;
  int previewGeneration_ = 0;
  // The preview playing or last played, with the files behind it.
  std::optional<Preview> lastPreview_;
  std::string previewReference_;
  PreviewStretch previewStretch_;
  double previewDelaySeconds_ = 0.0;
  // The level factors full runs reported, by levelKey(); the ones of the run under way.
  std::map<QString, std::vector<double>> levelGains_;
  std::vector<double> runGains_;
  bool runCancelled_ = false;
  // The notices of the run going on, shown together when it ends.
  std::vector<std::string> notices_;
};
