/*
 * The desktop form for Convolve. The constructor lays out three file fields, option boxes, a value
 * field, a window list and an impulse-length field, then binds each control to its schema key
 * through exchange_ before initialise(). The overrides then read the stored values_, not the
 * widgets. applyEnableRules ties enablement and the value label to the check boxes, and
 * checkBeforeRun refuses a run with a bad setting. currentParams turns values_ into a
 * ConvolveParams, and run, runCommandWords and previewPlan all start from it, so the run, the
 * shown command and the preview agree.
 */
#include "effects/convolve/ConvolveDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include "base/BaseError.h"
#include "effects/convolve/ConvolvePreview.h"
#include "effects/convolve/ConvolveRun.h"
#include "effects/convolve/ConvolveSchema.h"
#include "ui/CompareView.h"
#include "ui/MessageBoxes.h"
#include "ui/SettingsStore.h"
#include "ui/SpectralLists.h"
#include "ui/SpinEdit.h"

// The base receives the caption, settings section, schema and the fallback message for unexpected
// errors.
ConvolveDialog::ConvolveDialog(Services& services, QWidget* parent)
    : EffectDialog(services, kConvolveCaption, kConvolveSection, kConvolveSchema, kAUnhandledError,
                   parent) {
  auto* files = new QGridLayout;
  input_ = &addFileField(files, 0, QStringLiteral("I&nput"), kInputName, kInputPath,
                         kChooseInputTitle, ChooserKind::Open);
  impulse_ = &addFileField(files, 1, QStringLiteral("I&mpulse"), kConvolveImpulseName,
                           kConvolveImpulsePath, kChooseImpulseTitle, ChooserKind::Open);
  output_ = &addFileField(files, 2, QStringLiteral("&Output"), kOutputName, kOutputPath,
                          kChooseOutputTitle, ChooserKind::Save);

  auto* moving = new QCheckBox(QStringLiteral("Mo&ving"), this);
  scale_ = new QCheckBox(QStringLiteral("S&cale Impulse"), this);
  auto* brighten = new QCheckBox(QStringLiteral("&Brighten"), this);
  auto* options = new QHBoxLayout;
  options->addWidget(moving);
  options->addWidget(scale_);
  options->addWidget(brighten);
  options->addStretch(1);

  auto* normalize = new QCheckBox(QStringLiteral("32-bit No&rmalize"), this);
  mixBack_ = new QCheckBox(QStringLiteral("Mi&x Back Input"), this);
  preferences_ = makePreferencesButton();
  auto* normalizing = new QHBoxLayout;
  normalizing->addWidget(normalize);
  normalizing->addWidget(mixBack_);
  normalizing->addStretch(1);
  normalizing->addWidget(preferences_);

  // Wide enough for the longer of its two texts, so the field does not move.
  valueLabel_ = new QLabel(QStringLiteral("Output Gain Adjust Percentage:"), this);
  valueLabel_->setObjectName(QStringLiteral("ValueLabel"));
  valueLabel_->setMinimumWidth(valueLabel_->sizeHint().width());
  value_ = spin(6, this);
  auto* valueRow = new QHBoxLayout;
  valueRow->addWidget(valueLabel_);
  valueRow->addStretch(1);
  valueRow->addWidget(value_);

  window_ = new QComboBox(this);
  auto* windowRow = new QHBoxLayout;
  windowRow->addWidget(label(" Window:", this));
  windowRow->addWidget(window_, 1);

  length_ = spin(10, this);
  // Fills the length from the impulse file; applyEnableRules decides when it may be used.
  lengthFromFile_ = new QToolButton(this);
  lengthFromFile_->setObjectName(QStringLiteral("ImpulseLengthFromFile"));
  lengthFromFile_->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
  lengthFromFile_->setToolTip(QStringLiteral("Impulse length from the impulse file"));
  auto* lengthRow = new QHBoxLayout;
  lengthRow->addWidget(label("Impulse Length:", this));
  lengthRow->addWidget(length_, 1);
  lengthRow->addWidget(lengthFromFile_);

  QCheckBox* play = makePlayWhenDone();
  // Rows appear top to bottom in this order, the play box sharing the action row.
  setRows({files, options, normalizing, valueRow, windowRow, lengthRow, actionsRow(play)});

  // Taken in this order: a failing range names the first culprit.
  exchange_.check(kConvolveNormalize, normalize);
  exchange_.check(kConvolveMoving, moving);
  exchange_.check(kConvolveMixBack, mixBack_);
  exchange_.check(kConvolveBrighten, brighten);
  exchange_.number(kConvolveValue, value_);
  exchange_.check(kPlayWhenDone, play);
  exchange_.choice(kConvolveWindow, window_);
  exchange_.check(kConvolveScaleImpulse, scale_);
  exchange_.number(kConvolveImpulseLength, length_);

  // Only these three boxes change what applyEnableRules shows; Scale Impulse and Brighten do not.
  for (QCheckBox* box : {normalize, moving, mixBack_})
    connect(box, &QCheckBox::clicked, this, [this] { updateEnableStates(); });
  // After a chooser has stored its file (connected after the framework's own
  // handler): the impulse-length button follows the file names.
  for (const FileField* field : {input_, impulse_})
    connect(field->choose, &QPushButton::clicked, this, [this] { applyEnableRules(); });
  connect(lengthFromFile_, &QToolButton::clicked, this, &ConvolveDialog::takeImpulseLength);
  // Called last, once every control is bound and connected.
  initialise();
}

// Length spans 1 to 240 starting at 1; the value spans −120 to 120 starting at 0.
void ConvolveDialog::prepareControls() {
  length_->setSpinRange(1, 240);
  length_->setSpinPosition(1);
  value_->setSpinRange(-120, 120);
  value_->setSpinPosition(0);
  fillWindowList(window_);
}

// Three cases for the value field: not normalizing it is the gain in dB; normalizing with Mix Back
// it is the wet percentage; normalizing alone it has no effect, so its label is cleared and the
// field disabled.
void ConvolveDialog::applyEnableRules() {
  const bool moving = values_.integer(kConvolveMoving) != 0;
  scale_->setEnabled(moving);
  const bool normalize = values_.integer(kConvolveNormalize) != 0;
  mixBack_->setEnabled(normalize);
  // Only normalizing uses the temp file, which is what the preferences button leads to.
  preferences_->setEnabled(normalize);
  if (!normalize) {
    valueLabel_->setText(QString::fromLatin1(kGainLabel));
    value_->setEnabled(true);
  } else if (values_.integer(kConvolveMixBack) != 0) {
    valueLabel_->setText(QString::fromLatin1(kWetDryLabel));
    value_->setEnabled(true);
  } else {
    valueLabel_->clear();
    value_->setEnabled(false);
  }
  // Moving reads the impulse block by block: a length from the file means nothing then.
  lengthFromFile_->setEnabled(!moving && !values_.text(kInputName).isEmpty() &&
                              !values_.text(kConvolveImpulseName).isEmpty());
}

// Each file field paired with the message shown when it is left empty.
std::vector<EffectDialog::RequiredFile> ConvolveDialog::requiredFiles() const {
  return {{input_, kNoInputName}, {impulse_, kConvolveNoImpulse}, {output_, kNoOutputName}};
}

// Checks run in order (temp path, too short, large length, window name); the first failure shows
// its message, focuses the culprit and returns false.
bool ConvolveDialog::checkBeforeRun() {
  const QString caption = QString::fromLatin1(kMessageCaption);
  const bool normalize = values_.integer(kConvolveNormalize) != 0;
  // The stored text itself: an empty setting is refused, not resolved to the directory.
  if (normalize && storedTempPath(services_.settings).isEmpty()) {
    services_.messages.show(this, caption, QString::fromLatin1(kConvolveNoTemp));
    preferences_->setFocus(Qt::OtherFocusReason);
    return false;
  }
  const double seconds = values_.real(kConvolveImpulseLength);
  if (impulseTooShort(seconds)) {
    services_.messages.show(this, caption, QString::fromLatin1(kImpulseTooShort));
    length_->setFocus(Qt::OtherFocusReason);
    return false;
  }
  // A declined question refuses the run, unlike the command line, which only warns.
  if (seconds > kLargeImpulseSeconds &&
      !services_.messages.askYesNo(
          this, caption, QString::fromStdString(formatText(kLargeImpulseQuestion, seconds)))) {
    length_->setFocus(Qt::OtherFocusReason);
    return false;
  }
  // The stored window text must prefix one of the list's entries; a negative index means none
  // does.
  if (findEntryByPrefix(window_, values_.text(kConvolveWindow)) < 0) {
    services_.messages.show(this, caption, QString::fromLatin1(kNoSuchWindow));
    window_->setFocus(Qt::OtherFocusReason);
    return false;
  }
  return true;
}

// Every value comes from values_, so the result reflects the last exchange into members, not
// unsaved widget edits.
ConvolveParams ConvolveDialog::currentParams() const {
  ConvolveParams params;
  params.options = runOptions();
  params.input = pathOf(kInputPath);
  params.impulse = pathOf(kConvolveImpulsePath);
  params.output = pathOf(kOutputPath);
  params.temp = nativePath(tempPath());
  params.impulseSeconds = static_cast<float>(values_.real(kConvolveImpulseLength));
  // The window code is the item data of the entry the stored text matches.
  params.windowCode =
      window_->itemData(findEntryByPrefix(window_, values_.text(kConvolveWindow))).toInt();
  params.moving = values_.integer(kConvolveMoving) != 0;
  params.scaleImpulse = values_.integer(kConvolveScaleImpulse) != 0;
  params.brighten = values_.integer(kConvolveBrighten) != 0;
  params.normalize = values_.integer(kConvolveNormalize) != 0;
  params.mixBack = values_.integer(kConvolveMixBack) != 0;
  params.value = static_cast<float>(values_.real(kConvolveValue));
  return params;
}

// The progress object lives until runConvolve returns; only the dialog passes TempName::Pattern.
void ConvolveDialog::run() {
  const ConvolveParams params = currentParams();
  const std::unique_ptr<Progress> progress = makeProgress();
  runConvolve(params, *progress, TempName::Pattern);
}

void ConvolveDialog::takeImpulseLength() {
  // A range prompt may show; the length is replaced regardless.
  const bool taken = exchange_.toMembers();
  // Nothing is looked up unless both names are set, the same condition that enables the button.
  if (values_.text(kConvolveImpulseName).isEmpty() || values_.text(kInputName).isEmpty()) return;
  const QString caption = QString::fromLatin1(kMessageCaption);
  try {
    // The impulse file's duration, measured at the input's sample rate, which is why both paths
    // are passed.
    const double seconds = impulseFileSeconds(pathOf(kConvolveImpulsePath), pathOf(kInputPath));
    // Stored as float, matching the narrowing currentParams applies.
    values_.setReal(kConvolveImpulseLength, static_cast<float>(seconds));
    // Only the length when a number was refused: the rest stays as typed.
    if (taken)
      exchange_.toControls();
    else
      exchange_.toControl(kConvolveImpulseLength);
  } catch (const BaseError& error) {
    services_.messages.show(this, caption, messageText(error.what()));
  } catch (...) {
    services_.messages.show(this, caption, QString::fromLatin1(kAUnhandledError));
  }
}

// Each compare file adds a spectrum, flagged when it is the impulse file and not an output; the
// envelope is added only if some compare file is the impulse.
void ConvolveDialog::addCompareLayers(CompareView& view) {
  const QString impulse = values_.text(*impulse_->path);
  for (const CompareFile& file : compareFiles())
    view.addSpectrum(file.name, file.path, file.path == impulse && !file.output);
  bool hasImpulse = false;
  for (const CompareFile& file : compareFiles()) hasImpulse |= file.path == impulse;
  if (hasImpulse)
    view.addEnvelope(QString::fromLatin1(kImpulseEnvelopeTitle), QStringLiteral("Impulse"),
                     impulse);
}

// Built from currentParams, so the listed command matches what run would start.
std::vector<std::string> ConvolveDialog::runCommandWords() const {
  return commandWords(currentParams());
}

EffectDialog::PreviewPlan ConvolveDialog::previewPlan() const {
  const auto params = currentParams();
  // Aligned, the run drops the delay itself.
  const int64_t delay = params.options.align ? 0 : outputDelay(params);
  // The lambda copies params, so a preview uses the settings taken when the plan was made.
  return {params.input, delay, [params](const PreviewRequest& request, Progress& progress) {
            return previewConvolve(params, request, progress);
          }};
}
