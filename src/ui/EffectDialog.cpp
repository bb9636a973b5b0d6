/*
 * Builds the shared part of every effect dialog: file rows with waveforms, the button rows, and
 * the machinery behind PROCESS, Preview, A/B and Compare. The constructor makes and wires the
 * buttons. A subclass builds its controls with the static helpers, binds them through exchange_,
 * and then calls initialise, which loads the section into the controls. PROCESS goes through
 * takeRunValues, checkBeforeRun and the subclass's run, then saves and rereads the output
 * waveforms. Preview runs its job on its own thread, whose result returns through a queued call
 * that is kept only if its generation number is still current; running_ keeps runs, previews and
 * closing from overlapping.
 */
#include "ui/EffectDialog.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <utility>

#include "base/BaseError.h"
#include "framework/Provenance.h"
#include "framework/TempFile.h"
#include "sound/Resampling.h"
#include "ui/AudioPlayer.h"
#include "ui/CompareView.h"
#include "ui/Icons.h"
#include "ui/MessageBoxes.h"
#include "ui/PlaybackDialog.h"
#include "ui/PreferencesDialog.h"
#include "ui/SettingsStore.h"
#include "ui/SpinEdit.h"
#include "ui/WaveformView.h"

// hasPlayWhenDone_ scans the schema once for kPlayWhenDone's key, so process() reads that member
// only in a dialog whose section holds it; exchange_ is built from values_, which is declared and
// so constructed before it.
EffectDialog::EffectDialog(Services& services, const char* caption, const char* section,
                           Schema schema, const char* catchAllText, QWidget* parent)
    : QDialog(parent),
      services_(services),
      values_(section, schema),
      exchange_(values_, services.messages, this),
      catchAllText_(catchAllText),
      hasPlayWhenDone_(std::any_of(schema.begin(), schema.end(),
                                   [](const Parameter& p) { return p.key == kPlayWhenDone.key; })) {
  setObjectName(QString::fromLatin1(section));
  setWindowTitle(QString::fromLatin1(caption));
  setWindowIcon(applicationIcon());
  process_ = new QPushButton(QStringLiteral("PROCESS"), this);
  process_->setObjectName(QStringLiteral("Process"));
  // PROCESS is the button Enter presses; the buttons below turn autoDefault off so that giving
  // them focus does not hand Enter to them instead.
  process_->setDefault(true);
  done_ = new QPushButton(QStringLiteral("DONE"), this);
  done_->setObjectName(QStringLiteral("Done"));
  compare_ = new QPushButton(QStringLiteral("Compare"), this);
  compare_->setObjectName(QStringLiteral("Compare"));
  compare_->setAutoDefault(false);
  compare_->setToolTip(tr("The inputs and outputs side by side: waveforms and spectra"));
  // It starts disabled; updateCompare enables it once an output file exists, first from initialise
  // through updateEnableStates.
  compare_->setEnabled(false);
  copyCommand_ = new QPushButton(QString::fromLatin1(kCopyAsCommandText), this);
  copyCommand_->setObjectName(QStringLiteral("CopyAsCommand"));
  copyCommand_->setAutoDefault(false);
  connect(copyCommand_, &QPushButton::clicked, this, &EffectDialog::copyAsCommand);
  connect(process_, &QPushButton::clicked, this, &EffectDialog::process);
  // DONE goes through the overridden reject, which does nothing while a run is going.
  connect(done_, &QPushButton::clicked, this, &EffectDialog::reject);
  connect(compare_, &QPushButton::clicked, this, &EffectDialog::showCompare);
  // While a waveform click plays, the position is polled every 50 ms to move that waveform's
  // marker; the player's finished signal ends the following.
  playPoll_ = new QTimer(this);
  playPoll_->setInterval(50);
  connect(playPoll_, &QTimer::timeout, this, &EffectDialog::followPlayPosition);
  connect(&services_.player, &AudioPlayer::finished, this, &EffectDialog::stopFollowing);
  preview_ = new QPushButton(QStringLiteral("Preview"), this);
  preview_->setObjectName(QStringLiteral("Preview"));
  preview_->setAutoDefault(false);
  preview_->setToolTip(tr("Play the effect on the first %1 seconds of the input, or on the "
                          "stretch selected")
                           .arg(kPreviewSeconds));
  ab_ = toggle("A/B", this);
  ab_->setObjectName(QStringLiteral("AB"));
  ab_->setShortcut(QKeySequence(Qt::Key_B));
  ab_->setToolTip(tr("On: the preview (B); off: the input (A), from the same place (key: B)"));
  // A/B stays disabled until a preview has finished; previewFinished enables and checks it.
  ab_->setEnabled(false);
  connect(preview_, &QPushButton::clicked, this, &EffectDialog::startPreview);
  connect(ab_, &QPushButton::clicked, this, &EffectDialog::switchAB);
}

// One preview computed in the background.
struct EffectDialog::PreviewTask {
  // cancel is set by the dialog and read by the job through CancelFlag; ended is set by the worker
  // just before it posts its result, so joinEndedPreviews joins only threads that are about to
  // return.
  std::atomic<bool> cancel{false};
  std::atomic<bool> ended{false};
  std::thread thread;
};

EffectDialog::~EffectDialog() {
  // A sound started from a waveform does not outlive its dialog.
  if (playing_) services_.player.stop();
  // Cancelling first lets every running job stop early; the joins below then wait for each
  // remaining thread, so no worker is still running once the dialog is gone.
  cancelPreviews();
  for (const auto& task : previewTasks_) task->thread.join();
}

const EffectDialog::FileField& EffectDialog::addFileField(QGridLayout* grid, int row,
                                                          const QString& buttonText,
                                                          const Parameter& name,
                                                          const Parameter& path, const char* title,
                                                          ChooserKind kind) {
  // Each row lives in its own heap block so its address stays fixed as fields_ grows: the lambdas
  // below and playing_ hold raw pointers to it.
  auto field = std::make_unique<FileField>();
  field->name = &name;
  field->path = &path;
  // The name parameter's key suffixes the objectNames, e.g. "ChooseInput1", "PlayInput1" and
  // "WaveInput1" for a key "Input1".
  const QString key = QString::fromLatin1(name.key.data(), static_cast<qsizetype>(name.key.size()));
  field->title = QString::fromLatin1(title);
  field->kind = kind;
  field->choose = new QPushButton(buttonText, this);
  field->choose->setObjectName(QStringLiteral("Choose") + key);
  field->edit = new QLineEdit(this);
  field->edit->setReadOnly(true);
  field->edit->setMinimumWidth(field->edit->fontMetrics().averageCharWidth() * 26);
  field->play = new QToolButton(this);
  field->play->setObjectName(QStringLiteral("Play") + key);
  field->play->setIcon(playIcon());
  field->play->setToolTip(tr("Play"));
  field->wave = new WaveformView(this);
  field->wave->setObjectName(QStringLiteral("Wave") + key);
  // Only input waveforms take a drag selection; inputSelection and previewStretch read selections
  // from Open rows alone.
  field->wave->setSelectionEnabled(kind == ChooserKind::Open);
  // Hidden until showWaveform finds the file on disk.
  field->wave->hide();
  // The edit with its waveform below; the buttons stay level with the edit.
  auto* cell = new QVBoxLayout;
  cell->setSpacing(2);
  cell->addWidget(field->edit);
  cell->addWidget(field->wave);
  grid->addWidget(field->choose, row, 0, Qt::AlignTop);
  grid->addLayout(cell, row, 1);
  grid->addWidget(field->play, row, 2, Qt::AlignTop);
  // Only the short name is bound to a control; the full path member is set by choose and never
  // shown.
  exchange_.text(name, field->edit);

  const FileField* raw = field.get();
  // raw stays valid for the connection's life because the row is owned by fields_, which lives as
  // long as the dialog.
  connect(field->choose, &QPushButton::clicked, this, [this, raw] { choose(*raw); });
  connect(field->play, &QToolButton::clicked, this, [this, raw] {
    exchange_.toMembers();  // what it finds is not needed: the full path is not shown
    playFile(values_.text(*raw->path));
  });
  connect(field->wave, &WaveformView::clicked, this,
          [this, raw](double seconds) { playFrom(*raw, seconds); });
  fields_.push_back(std::move(field));
  return *fields_.back();
}

QToolButton* EffectDialog::makePreferencesButton() {
  auto* button = new QToolButton(this);
  button->setObjectName(QStringLiteral("Preferences"));
  button->setIcon(preferencesIcon());
  button->setToolTip(tr("Preferences"));
  connect(button, &QToolButton::clicked, this, &EffectDialog::openPreferences);
  return button;
}

QCheckBox* EffectDialog::makePlayWhenDone() {
  auto* box = new QCheckBox(QStringLiteral("&Play When Done"), this);
  return box;
}

QLabel* EffectDialog::label(const char* text, QWidget* parent) {
  return new QLabel(QString::fromLatin1(text), parent);
}

SpinEdit* EffectDialog::spin(int characters, QWidget* parent) {
  auto* edit = new SpinEdit(parent);
  edit->setWidthInCharacters(characters);
  return edit;
}

namespace {

// A checkable push button whose on state shows: drawn in the palette's
// selection colours, which light and dark palettes alike keep well apart from
// a button's own (a plain style tells on from off by a slightly darker grey).
// Off, it is drawn exactly as any push button; the colours are read at each
// paint, so a palette changed later is followed.
class ToggleButton final : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  // The style option is filled as for any push button; when checked, Button and ButtonText are
  // replaced by Highlight and HighlightedText in all three colour groups, so the on state also
  // shows in an inactive window and on a disabled button.
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    if (isChecked()) {
      for (const QPalette::ColorGroup group :
           {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        option.palette.setColor(group, QPalette::Button,
                                option.palette.color(group, QPalette::Highlight));
        option.palette.setColor(group, QPalette::ButtonText,
                                option.palette.color(group, QPalette::HighlightedText));
      }
    }
    painter.drawControl(QStyle::CE_PushButton, option);
  }
};

}  // namespace

QPushButton* EffectDialog::toggle(const char* text, QWidget* parent) {
  QPushButton* button = new ToggleButton(QString::fromLatin1(text), parent);
  button->setCheckable(true);
  button->setAutoDefault(false);
  return button;
}

QComboBox* EffectDialog::typedCombo(int characters, QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->setEditable(true);
  // The typed text is the number: completing "6" to "64" from the list would
  // run the effect with a value nobody asked for.
  combo->setCompleter(nullptr);
  // Typed text is never added to the list, so the entries stay those the dialog put there.
  combo->setInsertPolicy(QComboBox::NoInsert);
  combo->setMinimumContentsLength(characters);
  // The width follows setMinimumContentsLength, not the longest entry.
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  return combo;
}

QHBoxLayout* EffectDialog::gainRow(SpinEdit* gain, QAbstractButton* normalize,
                                   QToolButton* preferences) {
  auto* row = new QHBoxLayout;
  row->addWidget(label("Gain Adjust:", this));
  row->addWidget(gain);
  row->addWidget(label("dB", this));
  row->addStretch(1);
  row->addWidget(normalize);
  row->addWidget(preferences);
  return row;
}

QHBoxLayout* EffectDialog::actionsRow(QCheckBox* play) {
  auto* row = new QHBoxLayout;
  if (play) row->addWidget(play);
  row->addStretch(1);
  row->addWidget(compare_);
  row->addWidget(copyCommand_);
  row->addWidget(preview_);
  row->addWidget(ab_);
  row->addWidget(process_);
  row->addWidget(done_);
  return row;
}

// Rows are added top to bottom; SetFixedSize keeps the dialog at its layout's size hint, so
// showing or hiding a waveform grows or shrinks the dialog.
void EffectDialog::setRows(std::initializer_list<Row> rows) {
  auto* layout = new QVBoxLayout(this);
  for (const Row& row : rows) {
    if (row.layout)
      layout->addLayout(row.layout);
    else
      layout->addWidget(row.widget);
  }
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Consecutive pairs are chained: {a, b, c} sets a before b and b before c.
void EffectDialog::tabThrough(std::initializer_list<QWidget*> order) {
  QWidget* previous = nullptr;
  for (QWidget* widget : order) {
    if (previous) QWidget::setTabOrder(previous, widget);
    previous = widget;
  }
}

// The dialog's lists are prepared before toControls so a choice can find its entry, and the
// controls show the members before updateEnableStates reads them back: reading blank controls
// would overwrite the loaded members.
void EffectDialog::initialise() {
  if (keepsSettings()) {
    values_.load(services_.settings);
  } else {
    const MemorySettingsStore none;  // every key reads as its default
    values_.load(none);
  }
  prepareControls();
  exchange_.toControls();
  updateEnableStates();
  // Each row with a file on disk shows its waveform; none is reread.
  for (const auto& field : fields_) showWaveform(*field, false);
}

// When a number is refused the enable rules stay as they were (its prompt is already shown);
// Compare is updated either way.
void EffectDialog::updateEnableStates() {
  if (exchange_.toMembers()) applyEnableRules();
  updateCompare();
}

// A row is left out when its short name is empty, its edit is disabled, or its full path is not a
// regular file.
std::vector<EffectDialog::CompareFile> EffectDialog::compareFiles() const {
  std::vector<CompareFile> files;
  for (const auto& field : fields_) {
    const QString path = values_.text(*field->path);
    if (values_.text(*field->name).isEmpty() || !field->edit->isEnabled() ||
        !QFileInfo(path).isFile())
      continue;
    // The row's name is its chooser button's text without mnemonic markers, e.g. "&Input" becomes
    // "Input".
    QString name = field->choose->text();
    name.remove(u'&');
    files.push_back({name, path, field->kind == ChooserKind::Save});
  }
  return files;
}

void EffectDialog::addCompareLayers(CompareView& view) {
  for (const CompareFile& file : compareFiles()) view.addSpectrum(file.name, file.path);
}

// Compare turns on when any Save row has a short name and a regular file at its full path.
void EffectDialog::updateCompare() {
  bool output = false;
  for (const auto& field : fields_) {
    if (field->kind == ChooserKind::Save && !values_.text(*field->name).isEmpty() &&
        QFileInfo(values_.text(*field->path)).isFile())
      output = true;
  }
  compare_->setEnabled(output);
}

// compareView_ is a QPointer, so it reads null once the view has been deleted elsewhere and
// deleting it is then harmless.
void EffectDialog::showCompare() {
  // A fresh view each time: the files may have changed since the last one.
  delete compareView_.data();
  auto* view = new CompareView(this);
  view->setWindowTitle(QString::fromLatin1(kCompareTitle) + QStringLiteral(" - ") + windowTitle());
  // Waveform lanes first, then the layers, which the default adds as one spectrum per file.
  for (const CompareFile& file : compareFiles()) view->addLane(file.name, file.path);
  addCompareLayers(*view);
  compareView_ = view;
  view->show();
}

QString EffectDialog::tempPath() const {
  return pathFromNative(resolveTempPath(nativePath(storedTempPath(services_.settings))));
}

std::string EffectDialog::pathOf(const Parameter& path) const {
  return nativePath(values_.text(path));
}

namespace {

// Forwards everything to the progress window and keeps the notices.
class NoticeKeeper final : public Progress {
 public:
  // Status, position, cancel and questions go to the shown window; notices and level factors go to
  // the dialog's vectors for process() to use after the run.
  NoticeKeeper(std::unique_ptr<Progress> shown, std::vector<std::string>& notices,
               std::vector<double>& gains, bool& cancelled)
      : shown_(std::move(shown)), notices_(notices), gains_(gains), cancelled_(cancelled) {}
  void setStatus(const std::string& text) override { shown_->setStatus(text); }
  void setPos(int percent) override { shown_->setPos(percent); }
  bool checkCancel() override { return shown_->checkCancel(); }
  bool confirm(const std::string& question) override {
    const bool yes = shown_->confirm(question);
    // Only a yes to the cancel question marks the run cancelled, which keeps process() from
    // storing its level factors.
    if (yes && question == kConfirmCancel) cancelled_ = true;
    return yes;
  }
  void notice(const std::string& text) override { notices_.push_back(text); }
  void levelGain(double factor) override { gains_.push_back(factor); }

 private:
  std::unique_ptr<Progress> shown_;
  std::vector<std::string>& notices_;
  std::vector<double>& gains_;
  bool& cancelled_;
};

}  // namespace

// The keeper writes into notices_, runGains_ and runCancelled_ by reference, so the progress must
// not outlive the dialog.
std::unique_ptr<Progress> EffectDialog::makeProgress() {
  return std::make_unique<NoticeKeeper>(services_.makeProgress(this), notices_, runGains_,
                                        runCancelled_);
}

RunOptions EffectDialog::runOptions() const {
  return storedRunOptions(services_.settings);
}

void EffectDialog::choose(const FileField& field) {
  // A range prompt may show; the choice goes on regardless.
  const bool taken = exchange_.toMembers();
  FileChooser chooser(values_.text(*field.name), values_.text(*field.path));
  if (field.kind == ChooserKind::Open)
    chooser.ChooseOpen(services_.choosers, this, field.title);
  else
    chooser.ChooseSave(services_.choosers, this, field.title);
  // Both members take whatever the chooser holds once it closes.
  values_.setText(*field.name, chooser.shortName);
  values_.setText(*field.path, chooser.fullPath);
  updateCompare();
  // After a refused number the members behind it were never read: showing
  // them would wipe what the user typed there.
  if (taken)
    exchange_.toControls();
  else
    exchange_.toControl(*field.name);
  // The new file's waveform shows; one already showing the same path is not read again.
  showWaveform(field, false);
}

std::optional<std::pair<double, double>> EffectDialog::inputSelection() const {
  for (const auto& field : fields_) {
    // Only the first Open row counts, selection or not.
    if (field->kind == ChooserKind::Open) return field->wave->selection();
  }
  return std::nullopt;
}

void EffectDialog::showWaveform(const FileField& field, bool reread) {
  const QString path = values_.text(*field.path);
  if (path.isEmpty() || !QFileInfo(path).isFile()) {
    // If the row being played loses its file or is reloaded, following stops so the marker is not
    // moved on a different waveform; the player itself keeps going.
    if (&field == playing_) stopFollowing();
    field.wave->setFile(QString());
    field.wave->hide();
    return;
  }
  if (reread || field.wave->file() != path) {
    if (&field == playing_) stopFollowing();
    field.wave->setFile(path);
  }
  field.wave->show();
}

void EffectDialog::playFrom(const FileField& field, double seconds) {
  stopFollowing();
  const QString path = values_.text(*field.path);
  // startAt returns an error text on failure; an empty one is shown as kUnknownPlaybackError.
  if (const std::optional<QString> error = services_.player.startAt(path, seconds)) {
    services_.messages.show(this, QString::fromLatin1(kPlaybackErrorCaption),
                            error->isEmpty() ? QString::fromLatin1(kUnknownPlaybackError) : *error);
    return;
  }
  playing_ = &field;
  field.wave->setPlayPosition(seconds);
  // playing_ and the poll start only after the player accepted the file.
  playPoll_->start();
}

void EffectDialog::followPlayPosition() {
  if (!playing_) return playPoll_->stop();
  const double seconds = services_.player.positionSeconds();
  // A negative position means the player has stopped, so the marker is cleared and polling ends.
  if (seconds < 0) return stopFollowing();
  playing_->wave->setPlayPosition(seconds);
}

void EffectDialog::stopFollowing() {
  playPoll_->stop();
  // -1 is the position passed to clear the marker.
  if (playing_) playing_->wave->setPlayPosition(-1);
  playing_ = nullptr;
}

namespace {

// A preview's progress: nothing shown, cancelled by the dialog's flag.
class CancelFlag final : public Progress {
 public:
  explicit CancelFlag(const std::atomic<bool>& cancel) : cancel_(cancel) {}
  void setStatus(const std::string&) override {}
  void setPos(int) override {}
  // The dialog sets this flag from the GUI thread; the job polls it on its own thread.
  bool checkCancel() override { return cancel_.load(); }
  // No window is shown, so every question a preview job asks is answered yes.
  bool confirm(const std::string&) override { return true; }

 private:
  const std::atomic<bool>& cancel_;
};

}  // namespace

bool EffectDialog::previewRunning() const {
  // A cancelled task still winding down is not counted as running.
  return std::any_of(previewTasks_.begin(), previewTasks_.end(),
                     [](const auto& task) { return !task->ended.load() && !task->cancel.load(); });
}

// A stretch kept as (start, length): a selection (2.0, 5.5) gives {2.0, 3.5}; no selection, or an
// empty or reversed one such as (3.0, 3.0), gives {0, kPreviewSeconds}. The reference input is
// matched by comparing native path strings exactly.
PreviewStretch EffectDialog::previewStretch(const std::string& reference) const {
  // The stretch dragged on the reference input's waveform; else one dragged on
  // another input's, whose time axis is the same; else the first seconds.
  std::optional<std::pair<double, double>> selected;
  for (const auto& field : fields_) {
    if (field->kind != ChooserKind::Open || !field->wave) continue;
    const std::optional<std::pair<double, double>> here = field->wave->selection();
    if (!here) continue;
    if (pathOf(*field->path) == reference) {
      selected = here;
      break;
    }
    if (!selected) selected = here;
  }
  if (!selected || selected->second <= selected->first) return {0.0, kPreviewSeconds};
  return {selected->first, selected->second - selected->first};
}

// Play When Done and the output rows' members are left out, so renaming only the output reuses the
// factors. Reals use 17 significant digits so distinct doubles give distinct parts; a path adds
// the file's size and its modification time in ms, so a rewritten input gives a new key. A missing
// level target is written "-".
QString EffectDialog::levelKey() const {
  QStringList parts;
  for (const Parameter& parameter : values_.schema()) {
    if (parameter.key == kPlayWhenDone.key) continue;
    const bool output = std::any_of(fields_.begin(), fields_.end(), [&](const auto& field) {
      return field->kind == ChooserKind::Save &&
             (field->name->key == parameter.key || field->path->key == parameter.key);
    });
    if (output) continue;
    switch (parameter.kind) {
      case ParamKind::Int:
        parts << QString::number(values_.integer(parameter));
        break;
      case ParamKind::Real:
        parts << QString::number(values_.real(parameter), 'g', 17);
        break;
      case ParamKind::Path: {
        const QFileInfo info(values_.text(parameter));
        parts << values_.text(parameter) << QString::number(info.size())
              << QString::number(info.lastModified().toMSecsSinceEpoch());
        break;
      }
      default:
        parts << values_.text(parameter);
        break;
    }
  }
  const RunOptions options = runOptions();
  const auto number = [](const std::optional<double>& value) {
    return value ? QString::number(*value, 'g', 17) : QStringLiteral("-");
  };
  parts << number(options.target.peakDbfs) << number(options.target.truePeakDbtp)
        << number(options.target.loudnessLufs);
  // The parts are joined by the ASCII unit separator, a character the values are unlikely to hold,
  // so two adjacent parts cannot merge into the same key.
  return parts.join(u'\x1f');
}

// Jobs still running are not waited for: they stop at their next cancel check and post their
// result, which the caller's generation bump makes previewFinished drop.
void EffectDialog::cancelPreviews() {
  for (const auto& task : previewTasks_) task->cancel = true;
  joinEndedPreviews();
}

void EffectDialog::joinEndedPreviews() {
  // Only ended tasks are joined and removed; their join returns as soon as the worker leaves its
  // lambda.
  std::erase_if(previewTasks_, [](const std::unique_ptr<PreviewTask>& task) {
    if (!task->ended.load()) return false;
    task->thread.join();
    return true;
  });
}

void EffectDialog::startPreview() {
  if (running_) return;
  // Values outside the section are taken first, as PROCESS takes them; a refused value ends the
  // preview before any job starts.
  if (!takeUnstoredValues() || !exchange_.toMembers()) return;
  for (const RequiredFile& required : requiredFiles()) {
    // A preview writes no output: only the files it reads must be named.
    if (required.field->kind == ChooserKind::Save) continue;
    if (values_.text(*required.field->name).isEmpty()) {
      services_.messages.show(this, QString::fromLatin1(kMessageCaption),
                              QString::fromLatin1(required.message));
      required.field->choose->setFocus(Qt::OtherFocusReason);
      return;
    }
  }
  PreviewPlan plan;
  PreviewRequest request;
  double rate = 0.0;
  try {
    plan = previewPlan();
    // An empty job means the dialog has nothing to preview.
    if (!plan.run) return;
    // An unreadable rate becomes 0, which makes the delay 0 below.
    rate = readableRate(plan.reference).value_or(0);
  } catch (const BaseError& error) {
    services_.messages.show(this, QString::fromLatin1(kMessageCaption), messageText(error.what()));
    return;
  }
  cancelPreviews();
  request.stretch = previewStretch(plan.reference);
  // Factors from an earlier full run with the same levelKey are passed on, so the preview can
  // reuse that run's level instead of measuring the stretch.
  const auto known = levelGains_.find(levelKey());
  if (known != levelGains_.end()) request.knownGains = known->second;
  previewReference_ = plan.reference;
  previewStretch_ = request.stretch;
  // The delay in seconds: 2205 frames at 44100 Hz gives 0.05 s, used by switchAB to line the two
  // sounds up.
  previewDelaySeconds_ = rate > 0 ? static_cast<double>(plan.delayFrames) / rate : 0.0;

  // Each preview gets a new generation; previewFinished acts only on the newest.
  const int generation = ++previewGeneration_;
  auto task = std::make_unique<PreviewTask>();
  PreviewTask* raw = task.get();
  const QString catchAll = QString::fromLatin1(catchAllText_);
  // The job gets copies of the plan's function, the request and the catch-all text; raw stays
  // valid because the task stays in previewTasks_ until its thread is joined.
  task->thread = std::thread([this, raw, run = plan.run, request, generation, catchAll] {
    CancelFlag progress(raw->cancel);
    std::optional<Preview> result;
    QString error;
    try {
      result = run(request, progress);
    } catch (const BaseError& failure) {
      error = messageText(failure.what());
    } catch (...) {
      error = catchAll;
    }
    // ended is set before the result is posted, so the joinEndedPreviews in previewFinished can
    // join this very thread.
    raw->ended = true;
    // Queued: the dialog joins every thread before it goes, so `this` is alive.
    QMetaObject::invokeMethod(
        this, [this, generation, result, error] { previewFinished(generation, result, error); },
        Qt::QueuedConnection);
  });
  previewTasks_.push_back(std::move(task));
}

void EffectDialog::previewFinished(int generation, const std::optional<Preview>& result,
                                   const QString& error) {
  // The thread that posted this call has set ended, so it is joined here.
  joinEndedPreviews();
  // A preview replaced or cancelled since it started is dropped, its files with it.
  if (generation != previewGeneration_) return;
  if (!error.isEmpty()) {
    services_.messages.show(this, QString::fromLatin1(kMessageCaption), error);
  } else if (result && !result->cancelled) {
    lastPreview_ = result;
    ab_->setEnabled(true);
    // Checked means B, matching the preview that starts playing next.
    ab_->setChecked(true);
    if (const std::optional<QString> failure =
            services_.player.startAt(pathFromNative(result->path), 0.0))
      services_.messages.show(this, QString::fromLatin1(kMessageCaption), *failure);
  }
  emit previewEnded();
}

void EffectDialog::switchAB(bool toPreview) {
  if (!lastPreview_) return;
  const double at = services_.player.positionSeconds();
  // A negative position means nothing plays; the new sound then starts at the beginning of its
  // stretch.
  const bool playing = at >= 0;
  // Input p seconds is preview (p - start) + delay.
  double seconds = 0.0;
  QString path;
  if (toPreview) {
    path = pathFromNative(lastPreview_->path);
    // With the stretch at 10 s and a delay of 0.05 s, input at 12.0 s becomes preview 2.05 s, and
    // preview 2.05 s becomes input 12.0 s below.
    seconds = playing ? at - previewStretch_.start + previewDelaySeconds_ : 0.0;
  } else {
    path = pathFromNative(previewReference_);
    seconds = playing ? previewStretch_.start + at - previewDelaySeconds_ : previewStretch_.start;
  }
  // Clamped so a point before the stretch's start plays from 0.
  services_.player.startAt(path, std::max(0.0, seconds));
}

void EffectDialog::playFile(const QString& fullPath) {
  // Playback from a waveform click is stopped first, so its marker does not run on while the file
  // plays.
  if (playing_) {
    services_.player.stop();
    stopFollowing();
  }
  PlaybackDialog playback(services_.player, services_.messages, this);
  playback.play(fullPath);
}

void EffectDialog::openPreferences() {
  PreferencesDialog preferences(services_, this);
  preferences.exec();
}

// Unlike Preview, every required row is checked, outputs included, in the order requiredFiles
// gives them.
bool EffectDialog::takeRunValues() {
  if (!takeUnstoredValues() || !exchange_.toMembers()) return false;
  for (const RequiredFile& required : requiredFiles()) {
    if (values_.text(*required.field->name).isEmpty()) {
      services_.messages.show(this, QString::fromLatin1(kMessageCaption),
                              QString::fromLatin1(required.message));
      required.field->choose->setFocus(Qt::OtherFocusReason);
      return false;
    }
  }
  return true;
}

void EffectDialog::copyAsCommand() {
  if (running_ || !takeRunValues()) return;
  try {
    const std::vector<std::string> words = runCommandWords();
    // A dialog without a command returns no words and nothing is copied.
    if (words.empty()) return;
    // The words are quoted and joined into one command line for the clipboard.
    QGuiApplication::clipboard()->setText(QString::fromStdString(quoteShellWords(words)));
  } catch (const BaseError& error) {
    services_.messages.show(this, QString::fromLatin1(kMessageCaption), messageText(error.what()));
  }
}

void EffectDialog::process() {
  if (running_) return;
  if (!takeRunValues()) return;
  if (!checkBeforeRun()) return;
  // Previews are cancelled and the generation bumped so no preview result plays during or after
  // the run.
  cancelPreviews();
  ++previewGeneration_;
  // running_ stays set while run pumps events beneath the progress window, turning away a second
  // PROCESS, Preview, Copy as Command and DONE.
  running_ = true;
  notices_.clear();
  runGains_.clear();
  runCancelled_ = false;
  try {
    run();
  } catch (const BaseError& error) {
    // running_ is cleared in each failure path before the message, so the user can run again
    // afterwards.
    running_ = false;
    services_.messages.show(this, QString::fromLatin1(kMessageCaption), messageText(error.what()));
    return;
  } catch (...) {
    running_ = false;
    services_.messages.show(this, QString::fromLatin1(kMessageCaption),
                            QString::fromLatin1(catchAllText_));
    return;
  }
  running_ = false;
  // A cancelled run's factors were measured on part of the sound.
  if (!runCancelled_ && !runGains_.empty()) levelGains_[levelKey()] = runGains_;
  if (!notices_.empty()) {
    QStringList lines;
    for (const std::string& notice : notices_) lines << QString::fromStdString(notice);
    services_.messages.show(this, QString::fromLatin1(kMessageCaption), lines.join(u'\n'));
  }
  if (keepsSettings()) values_.save(services_.settings);
  // The outputs were just written: their waveforms are read again.
  for (const auto& field : fields_) showWaveform(*field, field->kind == ChooserKind::Save);
  updateCompare();
  if (compare_->isEnabled() && storedCompareAfterRun(services_.settings)) showCompare();
  // The output played is always kOutputPath's full path.
  if (hasPlayWhenDone_ && values_.integer(kPlayWhenDone) != 0) playFile(values_.text(kOutputPath));
}

// Unlike process(), level factors and the cancel flag are not reset or stored, and nothing is
// saved, played or refreshed afterwards.
bool EffectDialog::runGuarded(const std::function<void()>& work) {
  if (running_) return false;
  running_ = true;
  notices_.clear();
  try {
    work();
  } catch (const BaseError& error) {
    running_ = false;
    services_.messages.show(this, QString::fromLatin1(kMessageCaption), messageText(error.what()));
    return false;
  } catch (...) {
    running_ = false;
    services_.messages.show(this, QString::fromLatin1(kMessageCaption),
                            QString::fromLatin1(catchAllText_));
    return false;
  }
  running_ = false;
  if (!notices_.empty()) {
    QStringList lines;
    for (const std::string& notice : notices_) lines << QString::fromStdString(notice);
    services_.messages.show(this, QString::fromLatin1(kMessageCaption), lines.join(u'\n'));
  }
  return true;
}

void EffectDialog::reject() {
  // Not while a run pumps events beneath the progress window.
  if (running_) return;
  cancelPreviews();
  // The bump drops any preview result that arrives after the dialog has closed, so it does not
  // start playing.
  ++previewGeneration_;
  QDialog::reject();
}
