/*
 * Builds the Decimate dialog from file fields, a row of stage toggles, each stage's controls and
 * the run buttons, then binds every control to its schema parameter through exchange_. Clicking a
 * stage toggle asks for updateEnableStates, and applyEnableRules enables only the controls of
 * stages switched on. currentParams reads the stored values_ rather than the widgets. run,
 * runCommandWords and previewPlan all start from currentParams, so processing, the copied command
 * line and the preview describe the same settings.
 */
#include "effects/decimate/DecimateDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "dsp/ButterworthFilter.h"
#include "effects/decimate/DecimatePreview.h"
#include "effects/decimate/DecimateRun.h"
#include "effects/decimate/DecimateSchema.h"
#include "ui/SpinEdit.h"

DecimateDialog::DecimateDialog(Services& services, QWidget* parent)
    : EffectDialog(services, kDecimateCaption, kDecimateSection, kDecimateSchema, kAnUnhandledError,
                   parent) {
  auto* files = new QGridLayout;
  // Rows 0 and 1 of the grid. The returned FileField references are kept so that requiredFiles can
  // report a missing input or output.
  input_ = &addFileField(files, 0, QStringLiteral("&Input"), kInputName, kInputPath,
                         kChooseInputTitle, ChooserKind::Open);
  output_ = &addFileField(files, 1, QStringLiteral("&Output"), kOutputName, kOutputPath,
                          kChooseOutputTitle, ChooserKind::Save);

  // Each toggle is bound with exchange_.check below, so its checked state is the 0/1 value of that
  // stage's switch parameter.
  QPushButton* bitReduction = toggle("&Bit Reduction", this);
  QPushButton* justify = toggle("&Justify", this);
  QPushButton* filter1 = toggle("P&re-Filter", this);
  QPushButton* downsample = toggle("&Downsample", this);
  QPushButton* filter2 = toggle("Po&st-Filter", this);
  auto* toggles = new QHBoxLayout;
  for (QPushButton* b : {bitReduction, justify, filter1, downsample, filter2})
    toggles->addWidget(b);

  // Bit Reduction, Justify, Gain Adj.
  auto* bitsBox = new QGroupBox(QStringLiteral("Bit Reduction"), this);
  // The range and starting position come from prepareControls, not from here.
  bits_ = spin(3, bitsBox);
  auto* bitsLayout = new QHBoxLayout(bitsBox);
  bitsLayout->addWidget(label("# Bits:", bitsBox));
  bitsLayout->addWidget(bits_);
  bitsLayout->addStretch(1);

  auto* justifyBox = new QGroupBox(QStringLiteral("Justify"), this);
  positive_ = toggle("Positive", justifyBox);
  positive_->setObjectName(QStringLiteral("JustifyPositive"));
  negative_ = toggle("Negative", justifyBox);
  negative_->setObjectName(QStringLiteral("JustifyNegative"));
  // The button ids are kJustifyPositive and kJustifyNegative, 0 and 1. These match the range of
  // kDecimateJustifyMode and the constants that justifySample compares against.
  auto* justifyMode = new QButtonGroup(this);
  justifyMode->addButton(positive_, kJustifyPositive);
  justifyMode->addButton(negative_, kJustifyNegative);
  auto* justifyLayout = new QHBoxLayout(justifyBox);
  justifyLayout->addWidget(positive_);
  justifyLayout->addWidget(negative_);

  auto* gain1Box = new QGroupBox(QStringLiteral("Gain Adj."), this);
  gain1_ = spin(5, gain1Box);
  auto* gain1Layout = new QHBoxLayout(gain1Box);
  gain1Layout->addWidget(gain1_);
  gain1Layout->addWidget(label("dB", gain1Box));

  auto* stages = new QHBoxLayout;
  stages->addWidget(bitsBox);
  stages->addWidget(justifyBox);
  stages->addWidget(gain1Box);

  // Pre-Filter, Post-Filter. The buttons are named after their group's parameter.
  auto filterBox = [this](const char* title, const Parameter& mode, QAbstractButton*& hpf,
                          QAbstractButton*& lpf, QComboBox*& cutoff, QButtonGroup*& group) {
    // The parameter key becomes the prefix of the buttons' object names. For example,
    // kDecimateFilterMode1 gives FilterMode1HPF and FilterMode1LPF.
    const QString name =
        QString::fromLatin1(mode.key.data(), static_cast<qsizetype>(mode.key.size()));
    auto* box = new QGroupBox(QString::fromLatin1(title), this);
    hpf = toggle("HPF", box);
    hpf->setObjectName(name + QStringLiteral("HPF"));
    lpf = toggle("LPF", box);
    lpf->setObjectName(name + QStringLiteral("LPF"));
    // The button ids are the ButterworthFilter mode values, so the radio value passes through
    // currentParams unchanged as the mode handed to FilterCascade.
    group = new QButtonGroup(this);
    group->addButton(hpf, ButterworthFilter::HighPass);
    group->addButton(lpf, ButterworthFilter::LowPass);
    cutoff = typedCombo(6, box);
    auto* layout = new QHBoxLayout(box);
    layout->addWidget(hpf);
    layout->addWidget(lpf);
    layout->addWidget(cutoff);
    layout->addWidget(label("Hz", box));
    return box;
  };
  // filterBox fills these through its reference parameters. They must be set before
  // exchange_.radio uses them further down.
  QButtonGroup* filterMode1 = nullptr;
  QButtonGroup* filterMode2 = nullptr;
  QGroupBox* preBox =
      filterBox("Pre-Filter", kDecimateFilterMode1, hpf1_, lpf1_, cutoff1_, filterMode1);
  QGroupBox* postBox =
      filterBox("Post-Filter", kDecimateFilterMode2, hpf2_, lpf2_, cutoff2_, filterMode2);
  auto* filters = new QHBoxLayout;
  filters->addWidget(preBox);
  filters->addWidget(postBox);

  // Downsample, Gain Adj., and the run's buttons.
  auto* downsampleBox = new QGroupBox(QStringLiteral("Downsample"), this);
  target_ = typedCombo(6, downsampleBox);
  auto* downsampleLayout = new QHBoxLayout(downsampleBox);
  downsampleLayout->addWidget(target_);
  downsampleLayout->addWidget(label("Hz", downsampleBox));

  auto* gain2Box = new QGroupBox(QStringLiteral("Gain Adj."), this);
  gain2_ = spin(5, gain2Box);
  auto* gain2Layout = new QHBoxLayout(gain2Box);
  gain2Layout->addWidget(gain2_);
  gain2Layout->addWidget(label("dB", gain2Box));

  QCheckBox* play = makePlayWhenDone();
  auto* runButtons = new QHBoxLayout;
  runButtons->addWidget(compareButton());
  runButtons->addWidget(copyCommandButton());
  runButtons->addWidget(previewButton());
  runButtons->addWidget(abButton());
  runButtons->addWidget(processButton());
  runButtons->addWidget(doneButton());
  auto* run = new QVBoxLayout;
  run->addStretch(1);
  run->addWidget(play, 0, Qt::AlignRight);
  run->addLayout(runButtons);

  auto* last = new QHBoxLayout;
  last->addWidget(downsampleBox);
  last->addWidget(gain2Box);
  last->addStretch(1);
  last->addLayout(run);

  setRows({files, toggles, stages, filters, last});

  // Taken in this order: a failing range names the first culprit.
  exchange_.check(kDecimateBitReduction, bitReduction);
  exchange_.number(kDecimateBits, bits_);
  exchange_.check(kDecimateJustify, justify);
  exchange_.radio(kDecimateJustifyMode, justifyMode);
  exchange_.check(kDecimateDownsample, downsample);
  exchange_.check(kDecimateFilter1, filter1);
  exchange_.radio(kDecimateFilterMode1, filterMode1);
  exchange_.check(kDecimateFilter2, filter2);
  exchange_.radio(kDecimateFilterMode2, filterMode2);
  exchange_.comboText(kDecimateTargetRate, target_);
  exchange_.comboText(kDecimateCutoff1, cutoff1_);
  exchange_.comboText(kDecimateCutoff2, cutoff2_);
  exchange_.check(kPlayWhenDone, play);
  exchange_.number(kDecimateGain1, gain1_);
  exchange_.number(kDecimateGain2, gain2_);

  // Every stage toggle re-evaluates the enable states on each click, so a stage's controls follow
  // its switch at once.
  for (QPushButton* b : {bitReduction, justify, filter1, downsample, filter2})
    connect(b, &QPushButton::clicked, this, [this] { updateEnableStates(); });
  // Comes after all the bindings above, so every control is already known to exchange_.
  initialise();
}

void DecimateDialog::prepareControls() {
  // The range 1 to 32 matches kDecimateBits. Starting at 32 keeps every bit, because the engine's
  // shift of 32 − nBits is then 0.
  bits_->setSpinRange(1, 32);
  bits_->setSpinPosition(32);
  for (SpinEdit* gain : {gain1_, gain2_}) {
    // The range −120 to 120 dB matches the Gain parameters. At 0 dB, gainFactor gives 10^0 = 1,
    // which leaves the level unchanged.
    gain->setSpinRange(-120, 120);
    gain->setSpinPosition(0);
  }
  QStringList choices;
  for (const char* choice : kCutoffChoices) choices << QString::fromLatin1(choice);
  for (QComboBox* cutoff : {cutoff1_, cutoff2_}) {
    // Clearing first means a repeated prepareControls does not add the kCutoffChoices entries a
    // second time.
    cutoff->clear();
    cutoff->addItems(choices);
  }
  target_->clear();
  // 44100 is the kDecimateTargetRate default and is not among kCutoffChoices, so it is added ahead
  // of them.
  target_->addItem(QStringLiteral("44100"));
  target_->addItems(choices);
}

void DecimateDialog::applyEnableRules() {
  // Each stage's enable state follows the stored 0/1 switch in values_, not the button itself.
  bits_->setEnabled(values_.integer(kDecimateBitReduction) != 0);
  const bool justify = values_.integer(kDecimateJustify) != 0;
  positive_->setEnabled(justify);
  negative_->setEnabled(justify);
  const bool filter1 = values_.integer(kDecimateFilter1) != 0;
  // The element type is spelled out because the list mixes button and combo-box pointers, and a
  // braced list cannot deduce one common type.
  for (QWidget* w : std::initializer_list<QWidget*>{hpf1_, lpf1_, cutoff1_}) w->setEnabled(filter1);
  const bool filter2 = values_.integer(kDecimateFilter2) != 0;
  for (QWidget* w : std::initializer_list<QWidget*>{hpf2_, lpf2_, cutoff2_}) w->setEnabled(filter2);
  target_->setEnabled(values_.integer(kDecimateDownsample) != 0);
  // Runs after the enable changes, so the widgets are refreshed from values_ as the final step.
  exchange_.toControls();
}

std::vector<EffectDialog::RequiredFile> DecimateDialog::requiredFiles() const {
  // Both files are required. Each field is paired with its own kNo…Name message.
  return {{input_, kNoInputName}, {output_, kNoOutputName}};
}

DecimateParams DecimateDialog::currentParams() const {
  DecimateParams params;
  params.options = runOptions();
  params.input = pathOf(kInputPath);
  params.output = pathOf(kOutputPath);
  // Each 0/1 switch becomes a bool by comparison with 0. The mode integers are copied as stored.
  params.bitReduction = values_.integer(kDecimateBitReduction) != 0;
  params.nBits = values_.integer(kDecimateBits);
  params.justify = values_.integer(kDecimateJustify) != 0;
  params.justifyMode = values_.integer(kDecimateJustifyMode);
  params.downsample = values_.integer(kDecimateDownsample) != 0;
  params.filter1 = values_.integer(kDecimateFilter1) != 0;
  params.filterMode1 = values_.integer(kDecimateFilterMode1);
  params.filter2 = values_.integer(kDecimateFilter2) != 0;
  params.filterMode2 = values_.integer(kDecimateFilterMode2);
  // Typed text that does not start with a number reads as 0.
  params.targetSR =
      static_cast<float>(textToNumber(values_.text(kDecimateTargetRate).toStdString()));
  // A target of 0 gets through here, and DecimateEngine refuses it with kBadDownsampleRate when
  // downsampling is on. A cutoff of 0 is raised to 1 Hz by limitCutoff. A cutoff above half the
  // rate comes down to half the rate less 1 Hz; for example, at 22050 Hz, 32000 becomes 11024.
  params.filterCutoff1 =
      static_cast<float>(textToNumber(values_.text(kDecimateCutoff1).toStdString()));
  params.filterCutoff2 =
      static_cast<float>(textToNumber(values_.text(kDecimateCutoff2).toStdString()));
  // The gains stay in dB here. The engine turns them into factors with gainFactor.
  params.gain1 = static_cast<float>(values_.real(kDecimateGain1));
  params.gain2 = static_cast<float>(values_.real(kDecimateGain2));
  return params;
}

void DecimateDialog::run() {
  const DecimateParams params = currentParams();
  // Held for the whole of runDecimate and released when run returns.
  const std::unique_ptr<Progress> progress = makeProgress();
  runDecimate(params, *progress);
}

std::vector<std::string> DecimateDialog::runCommandWords() const {
  // Uses the same currentParams as run, so the copied command matches what PROCESS would start.
  return commandWords(currentParams());
}

EffectDialog::PreviewPlan DecimateDialog::previewPlan() const {
  const auto params = currentParams();
  // Aligned, the run drops the delay itself.
  const int64_t delay = params.options.align ? 0 : outputDelay(params);
  // params is captured by value, so the preview keeps the settings of this moment even if the
  // controls change later.
  return {params.input, delay, [params](const PreviewRequest& request, Progress& progress) {
            return previewDecimate(params, request, progress);
          }};
}
