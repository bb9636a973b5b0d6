/*
 * Builds the Ring Modulate dialog: three file rows, a three-way mode group, oscillator, offset and
 * gain rows, and binds each control to a schema parameter through exchange_. The base class drives
 * it through the overrides. prepareControls sets ranges and defaults. applyEnableRules greys out
 * what the chosen mode does not use and tightens the frequency's top. requiredFiles lists the
 * files a run needs. currentParams turns the taken values into RingModulateParams for run,
 * runCommandWords and previewPlan. The frequency is bound to frequencyRange_, a copy of
 * kRingFrequency whose maximum limitFrequency rewrites before the values are taken again.
 */
#include "effects/ringmod/RingModulateDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <optional>

#include "dsp/FunctionTable.h"
#include "effects/ringmod/RingModulatePreview.h"
#include "effects/ringmod/RingModulateRun.h"
#include "effects/ringmod/RingModulateSchema.h"
#include "sound/Resampling.h"
#include "ui/SpectralLists.h"
#include "ui/SpinEdit.h"

RingModulateDialog::RingModulateDialog(Services& services, QWidget* parent)
    : EffectDialog(services, kRingModulateCaption, kRingModulateSection, kRingModulateSchema,
                   kAnUnhandledError, parent) {
  auto* files = new QGridLayout;
  input1_ = &addFileField(files, 0, QStringLiteral("Input &1"), kRingInput1Name, kRingInput1Path,
                          kChooseInput1Title, ChooserKind::Open);
  input2_ = &addFileField(files, 1, QStringLiteral("Input &2"), kRingInput2Name, kRingInput2Path,
                          kChooseInput2Title, ChooserKind::Open);
  output_ = &addFileField(files, 2, QStringLiteral("&Output"), kOutputName, kOutputPath,
                          kChooseOutputTitle, ChooserKind::Save);

  mode_ = new QButtonGroup(this);
  auto* modes = new QHBoxLayout;
  // Each id is what the radio exchange stores under kRingMode, so the three ids are the schema's
  // mode constants, not the buttons' positions.
  const struct {
    const char* text;
    const char* name;
    int id;
  } modeButtons[] = {{"1 &* 2", "ModeFiles", kRingModeFiles},
                     {"1 * OS&CILATOR", "ModeOscillator", kRingModeOscillator},
                     {"1* (1+&n)", "ModeOffset", kRingModeOffset}};
  for (const auto& m : modeButtons) {
    QPushButton* button = toggle(m.text, this);
    button->setObjectName(QString::fromLatin1(m.name));
    mode_->addButton(button, m.id);
    modes->addWidget(button);
  }

  waveform_ = new QComboBox(this);
  frequency_ = spin(8, this);
  auto* oscillator = new QHBoxLayout;
  oscillator->addWidget(label(" Wave:", this));
  oscillator->addWidget(waveform_);
  oscillator->addSpacing(8);
  oscillator->addWidget(label("Freq:", this));
  oscillator->addWidget(frequency_);
  oscillator->addStretch(1);

  n_ = spin(10, this);
  auto* offsetLabel = new QLabel(QStringLiteral("mod. offset in samples (n):"), this);
  offsetLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto* offset = new QHBoxLayout;
  offset->addWidget(offsetLabel, 1);
  offset->addWidget(n_);

  gain_ = spin(5, this);
  QPushButton* normalize = toggle("32-bit Normalize", this);
  preferences_ = makePreferencesButton();
  QHBoxLayout* gain = gainRow(gain_, normalize, preferences_);

  QCheckBox* play = makePlayWhenDone();
  play->setLayoutDirection(Qt::RightToLeft);  // the text on the left
  setRows({files, modes, oscillator, offset, gain, actionsRow(play)});

  // Taken in this order: a failing range names the first culprit.
  exchange_.number(frequencyRange_, frequency_);
  exchange_.number(kRingOffset, n_);
  exchange_.check(kPlayWhenDone, play);
  exchange_.choice(kRingWaveform, waveform_);
  exchange_.radio(kRingMode, mode_);
  exchange_.number(kRingGain, gain_);
  exchange_.check(kRingNormalize, normalize);

  connect(mode_, &QButtonGroup::idClicked, this, [this] { updateEnableStates(); });
  connect(normalize, &QPushButton::clicked, this, [this] { updateEnableStates(); });
  initialise();
}

void RingModulateDialog::prepareControls() {
  // The starting spin ranges; 22050 is half of 44100, and limitFrequency resets the frequency's
  // range once oscillator mode and Input 1's rate are known.
  frequency_->setSpinRange(1, 22050);
  frequency_->setSpinPosition(440);
  n_->setSpinRange(1, 22050);
  n_->setSpinPosition(1);
  gain_->setSpinRange(-120, 120);
  gain_->setSpinPosition(0);
  fillFunctionList(waveform_, kWaveformListOrder);
}

void RingModulateDialog::applyEnableRules() {
  const int mode = values_.integer(kRingMode);
  // A stored mode outside 0 to 2 leaves these controls' enable states as they were.
  if (mode >= kRingModeFiles && mode <= kRingModeOffset) {
    const bool files = mode == kRingModeFiles;
    input2_->choose->setEnabled(files);
    input2_->edit->setEnabled(files);
    input2_->play->setEnabled(files);
    frequency_->setEnabled(mode == kRingModeOscillator);
    waveform_->setEnabled(mode == kRingModeOscillator);
    n_->setEnabled(mode == kRingModeOffset);
  }
  // Normalizing ignores the gain, so the gain spin is greyed and the preferences button enabled in
  // its place.
  const bool norm = values_.integer(kRingNormalize) != 0;
  preferences_->setEnabled(norm);
  gain_->setEnabled(!norm);
  // The values are taken again on the next click, within this mode's range.
  limitFrequency(mode);
}

std::vector<EffectDialog::RequiredFile> RingModulateDialog::requiredFiles() const {
  std::vector<RequiredFile> required = {{input1_, kRingNoInput1}};
  // Input 2 is demanded only when multiplying two files; the order is Input 1, Input 2, then the
  // output.
  if (values_.integer(kRingMode) == kRingModeFiles) required.push_back({input2_, kRingNoInput2});
  required.push_back({output_, kNoOutputName});
  return required;
}

void RingModulateDialog::limitFrequency(int mode) {
  // The oscillator runs up to half Input 1's rate, so the range prompt names
  // that; the other modes do not use the frequency. An input that cannot be
  // read is left to the run, which says why: until then the top is that of
  // the usual 44.1 kHz.
  frequencyRange_.maximum = kHighestFrequency;
  // Every mode but the oscillator keeps the wide kHighestFrequency top.
  if (mode != kRingModeOscillator) return;
  const std::optional<int> rate = readableRate(pathOf(kRingInput1Path));
  // For example, a readable 48000 Hz input gives a top of 24000, and an unreadable one gives
  // 22050.
  frequencyRange_.maximum = highestFrequencyAt(rate.value_or(44100));
  // The arrows reach as far as a typed value may.
  frequency_->setSpinRange(1, static_cast<int>(frequencyRange_.maximum));
}

bool RingModulateDialog::takeUnstoredValues() {
  // Uses the checked button rather than values_, whose mode may not be taken yet; it always
  // returns true.
  limitFrequency(mode_->checkedId());
  return true;
}

RingModulateParams RingModulateDialog::currentParams() const {
  RingModulateParams params;
  params.options = runOptions();
  params.mode = values_.integer(kRingMode);
  params.input1 = pathOf(kRingInput1Path);
  params.input2 = pathOf(kRingInput2Path);
  params.output = pathOf(kOutputPath);
  params.temp = nativePath(tempPath());
  params.frequency = static_cast<float>(values_.real(kRingFrequency));
  // Maps the stored waveform name back to the item's data by finding its text; a name missing from
  // the list gives index -1, whose item data is an invalid QVariant and so converts to 0.
  params.waveform = waveform_->itemData(waveform_->findText(values_.text(kRingWaveform))).toInt();
  params.offset = values_.integer(kRingOffset);
  params.gainDb = static_cast<float>(values_.real(kRingGain));
  params.normalize = values_.integer(kRingNormalize) != 0;
  return params;
}

void RingModulateDialog::run() {
  const RingModulateParams params = currentParams();
  const std::unique_ptr<Progress> progress = makeProgress();
  // Passes TempName::Pattern, where the run's default is TempName::Exact, for how params.temp is
  // read.
  runRingModulate(params, *progress, TempName::Pattern);
}

std::vector<std::string> RingModulateDialog::runCommandWords() const {
  return commandWords(currentParams());
}

EffectDialog::PreviewPlan RingModulateDialog::previewPlan() const {
  const auto params = currentParams();
  // Aligned, the run drops the delay itself.
  const int64_t delay = params.options.align ? 0 : outputDelay(params);
  // In offset mode without align the delay is -offset, for example -10 for n = 10; the lambda
  // holds its own copy of params.
  return {params.input1, delay, [params](const PreviewRequest& request, Progress& progress) {
            return previewRingModulate(params, request, progress);
          }};
}
