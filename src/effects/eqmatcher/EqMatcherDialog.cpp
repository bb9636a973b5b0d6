#include "effects/eqmatcher/EqMatcherDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "dsp/SpectralFrame.h"
#include "effects/eqmatcher/EqMatcherPreview.h"
#include "effects/eqmatcher/EqMatcherRun.h"
#include "effects/eqmatcher/EqMatcherSchema.h"
#include "ui/LeadingInteger.h"
#include "ui/MessageBoxes.h"
#include "ui/SpectralLists.h"
#include "ui/SpinEdit.h"

EqMatcherDialog::EqMatcherDialog(Services& services, QWidget* parent)
    : EffectDialog(services, kEqMatcherCaption, kEqMatcherSection, kEqMatcherSchema,
                   kAUnhandledError, parent) {
  auto* files = new QGridLayout;
  model_ = &addFileField(files, 0, QStringLiteral("&Model"), kEqModelName, kEqModelPath,
                         kChooseModelTitle, ChooserKind::Open);
  input_ = &addFileField(files, 1, QStringLiteral("&Input"), kInputName, kInputPath,
                         kChooseInputTitle, ChooserKind::Open);
  output_ = &addFileField(files, 2, QStringLiteral("&Output"), kOutputName, kOutputPath,
                          kChooseAnOutputTitle, ChooserKind::Save);

  bands_ = new QComboBox(this);
  window_ = new QComboBox(this);
  overlap_ = typedCombo(4, this);
  smear_ = spin(4, this);
  strength_ = spin(6, this);
  gain_ = spin(6, this);

  auto* analysis = new QGridLayout;
  addSpectralLists(analysis, bands_, window_, 2, overlap_, this);
  analysis->addWidget(label("Smearing %:", this), 1, 2, Qt::AlignRight);
  analysis->addWidget(smear_, 1, 3);
  analysis->addWidget(label("Strength%:", this), 2, 2, Qt::AlignRight);
  analysis->addWidget(strength_, 2, 3);
  analysis->addWidget(label("Gain Adjust:", this), 3, 2, Qt::AlignRight);
  analysis->addWidget(gain_, 3, 3);
  analysis->addWidget(label("dB", this), 3, 4);
  analysis->setColumnStretch(5, 1);

  auto* gates = new QGroupBox(QStringLiteral("Spectral Gate Threshold (dB)"), this);
  modelGate_ = spin(5, gates);
  sourceGate_ = spin(5, gates);
  auto* gateLayout = new QHBoxLayout(gates);
  gateLayout->addWidget(label("Model:", gates));
  gateLayout->addWidget(modelGate_);
  gateLayout->addSpacing(8);
  gateLayout->addWidget(label("Input:", gates));
  gateLayout->addWidget(sourceGate_);
  gateLayout->addStretch(1);

  QPushButton* normalize = toggle("32-bit Normalize", this);
  preferences_ = makePreferencesButton();
  auto* normalizing = new QHBoxLayout;
  normalizing->addWidget(gates, 1);
  normalizing->addWidget(normalize);
  normalizing->addWidget(preferences_);

  QCheckBox* play = makePlayWhenDone();
  setRows({files, analysis, normalizing, actionsRow(play)});

  // Taken in this order: a failing range names the first culprit.
  exchange_.number(kEqSmear, smear_);
  exchange_.number(kEqModelGate, modelGate_);
  exchange_.number(kEqSourceGate, sourceGate_);
  exchange_.number(kEqGain, gain_);
  exchange_.number(kEqStrength, strength_);
  exchange_.check(kEqNormalize, normalize);
  exchange_.check(kPlayWhenDone, play);
  exchange_.choice(kEqWindow, window_);
  exchange_.choice(kEqBands, bands_);
  exchange_.comboText(kEqOverlap, overlap_);

  connect(normalize, &QPushButton::clicked, this, [this] { updateEnableStates(); });
  initialise();
}

void EqMatcherDialog::prepareControls() {
  smear_->setSpinRange(0, 100);
  smear_->setSpinPosition(80);
  gain_->setSpinRange(-120, 120);
  gain_->setSpinPosition(0);
  for (SpinEdit* gate : {modelGate_, sourceGate_}) {
    gate->setSpinRange(-120, 0);
    gate->setSpinPosition(0);
  }
  strength_->setSpinRange(0, 100);
  strength_->setSpinPosition(0);
  fillWindowList(window_);
  fillBandsList(bands_);
  fillOverlapList(overlap_);
}

void EqMatcherDialog::applyEnableRules() {
  preferences_->setEnabled(values_.integer(kEqNormalize) != 0);
}

std::vector<EffectDialog::RequiredFile> EqMatcherDialog::requiredFiles() const {
  return {{model_, kEqNoModel}, {input_, kNoInputName}, {output_, kNoOutputName}};
}

bool EqMatcherDialog::checkBeforeRun() {
  const auto refuse = [this](QWidget* control, const char* text) {
    services_.messages.show(this, QString::fromLatin1(kMessageCaption), QString::fromLatin1(text));
    control->setFocus(Qt::OtherFocusReason);
    return false;
  };
  if (findEntryByPrefix(window_, values_.text(kEqWindow)) < 0)
    return refuse(window_, kNoSuchWindow);
  if (findEntryByPrefix(bands_, values_.text(kEqBands)) < 0) return refuse(bands_, kNoSuchBands);
  // The engine divides by the overlap; refused here, before any file is touched.
  if (leadingInteger(values_.text(kEqOverlap)) < 1) return refuse(overlap_, kOverlapBelowOne);
  return true;
}

EqMatcherParams EqMatcherDialog::currentParams() const {
  EqMatcherParams params;
  params.options = runOptions();
  params.model = pathOf(kEqModelPath);
  params.input = pathOf(kInputPath);
  params.output = pathOf(kOutputPath);
  params.temp = nativePath(tempPath());
  params.overlap = leadingInteger(values_.text(kEqOverlap));
  params.frameSize = bands_->itemData(findEntryByPrefix(bands_, values_.text(kEqBands))).toInt();
  params.windowCode =
      window_->itemData(findEntryByPrefix(window_, values_.text(kEqWindow))).toInt();
  params.smearPercent = values_.integer(kEqSmear);
  params.gainDb = static_cast<float>(values_.real(kEqGain));
  params.modelGateDb = values_.integer(kEqModelGate);
  params.sourceGateDb = values_.integer(kEqSourceGate);
  params.strengthPercent = static_cast<float>(values_.real(kEqStrength));
  params.normalize = values_.integer(kEqNormalize) != 0;
  return params;
}

void EqMatcherDialog::run() {
  const EqMatcherParams params = currentParams();
  const std::unique_ptr<Progress> progress = makeProgress();
  runEqMatcher(params, *progress, TempName::Pattern);
}

EffectDialog::PreviewPlan EqMatcherDialog::previewPlan() const {
  const auto params = currentParams();
  // Aligned, the run drops the delay itself.
  const int64_t delay = params.options.align ? 0 : outputDelay(params);
  return {params.input, delay, [params](const PreviewRequest& request, Progress& progress) {
            return previewEqMatcher(params, request, progress);
          }};
}
